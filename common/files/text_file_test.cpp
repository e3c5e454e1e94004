#include "common/files/text_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/signals/ctrl_break.h"
#include "common/signals/ctrl_break.h"
#include "common/host/dos_error.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// Every line of the file as ReadLine gives it, reading while not IsEof. The
// other two readers, into a reused string and as a view, must give the same.
std::vector<std::string> ReadAllLines(const std::string& name) {
  TextFile file = OpenForReading(name);
  std::vector<std::string> lines;
  while (!IsEof(file)) lines.push_back(ReadLine(file));
  // At the end every further read gives an empty line and the end stays.
  EXPECT_EQ(ReadLine(file), "");
  EXPECT_TRUE(IsEof(file));
  Close(file);

  TextFile again = OpenForReading(name);
  std::vector<std::string> into;
  std::string line = "left over from before";
  while (!IsEof(again)) {
    ReadLine(again, line);
    into.push_back(line);
  }
  EXPECT_TRUE(into == lines) << "ReadLine into a string differs";

  TextFile viewed = OpenForReading(name);
  std::vector<std::string> views;
  std::string spill = "left over";
  while (!IsEof(viewed)) views.emplace_back(ReadLineView(viewed, spill));
  EXPECT_EQ(ReadLineView(viewed, spill), "");
  EXPECT_TRUE(views == lines) << "ReadLineView differs";
  return lines;
}

using Lines = std::vector<std::string>;

TEST(TextFileReadTest, LineEndsAndCtrlZ) {
  struct Case {
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      {"lone\nLF\r\n", {"lone\nLF"}},
      {"a\r\n\nb\r\n", {"a", "\nb"}},  // only one LF belongs to the CR
      {"a\r\r\nb", {"a", "", "b"}},
      {"last line without end", {"last line without end"}},
      {"a\r\nlast", {"a", "last"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\r\n", {""}},
      {"\n", {"\n"}},
      {"mid\r\nfile\x1A"
       "after\r\n",
       {"mid", "file"}},
      {"at end\r\n\x1A", {"at end"}},
      {"\x1A"
       "hidden\r\n",
       {}},
      {"x\x1A\r\nz", {"x"}},
      {"tab\tand\x01"
       "ctl\r\n",
       {"tab\tand\x01"
        "ctl"}},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    WriteFileBytes("t.txt", c.bytes);
    EXPECT_EQ(ReadAllLines("t.txt"), c.lines) << "bytes: " << testing::PrintToString(c.bytes);
  }
}

TEST(TextFileReadTest, EofIsTrueBeforeCtrlZAndThePhysicalEnd) {
  ScopedTempDir dir;
  WriteFileBytes("t.txt", "a\r\n\x1A");
  TextFile file = OpenForReading("t.txt");
  EXPECT_FALSE(IsEof(file));
  EXPECT_EQ(ReadLine(file), "a");
  EXPECT_TRUE(IsEof(file));

  WriteFileBytes("e.txt", "");
  TextFile empty = OpenForReading("e.txt");
  EXPECT_TRUE(IsEof(empty));
  EXPECT_EQ(ReadLine(empty), "");
}

TEST(TextFileReadTest, LongLinesSurviveWhole) {
  ScopedTempDir dir;
  const std::string long_line(100000, 'x');
  const std::string other = std::string(70000, 'y') + "\n" + std::string(70000, 'z');
  WriteFileBytes("t.txt", long_line + "\r\n" + other + "\r\nshort\r\n" + long_line);
  EXPECT_EQ(ReadAllLines("t.txt"), (Lines{long_line, other, "short", long_line}));
}

TEST(TextFileReadTest, LineEndsAndCtrlZAtTheBufferBoundary) {
  // 64 KiB blocks: a CR as the last byte of one, its LF the first of the next.
  const std::size_t block = 65536;
  struct Case {
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {std::string(block - 1, 'a') + "\r\nnext\r\n", {std::string(block - 1, 'a'), "next"}},
      {std::string(block - 1, 'a') + "\r\n\nnext", {std::string(block - 1, 'a'), "\nnext"}},
      {std::string(block - 1, 'a') + "\r", {std::string(block - 1, 'a')}},
      {std::string(block, 'b') + "\x1A"
                                 "gone",
       {std::string(block, 'b')}},
      {std::string(block, 'c') + "\r\n", {std::string(block, 'c')}},
      {std::string(block - 2, 'd') + "\r\n\x1A"
                                     "x\r\n",
       {std::string(block - 2, 'd')}},
      {std::string(block - 3, 'e') + "\r\nf\x1A"
                                     "x\r\n",
       {std::string(block - 3, 'e'), "f"}},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    WriteFileBytes("t.txt", c.bytes);
    EXPECT_EQ(ReadAllLines("t.txt"), c.lines) << "file of " << c.bytes.size() << " bytes";
  }
}

// Short lines over several blocks: some line crosses each boundary at some
// offset, its CR or its LF on either side.
TEST(TextFileReadTest, ShortLinesAcrossManyBlocks) {
  ScopedTempDir dir;
  Lines lines;
  std::string bytes;
  for (int i = 0; bytes.size() < 4 * 65536; ++i) {
    lines.push_back(std::string(static_cast<std::size_t>(i % 13), static_cast<char>('a' + i % 26)));
    bytes += lines.back() + (i % 5 == 0 ? "\r" : "\r\n");
  }
  WriteFileBytes("t.txt", bytes);
  EXPECT_TRUE(ReadAllLines("t.txt") == lines);
}

// A line longer than the memory allows (here the file's line limit, which
// fails the read as an allocation would) is DOS error 8 from every reader,
// never a line cut short, and the reason names the limit; a line at the
// limit is read whole. Limits below and above a buffer: the line in one
// block or across blocks.
TEST(TextFileReadTest, ALineBeyondTheMemoryIsError8) {
  ScopedTempDir dir;
  for (const std::size_t limit : {std::size_t{1000}, std::size_t{100000}}) {
    struct Case {
      std::string bytes;
      bool fits;
    };
    const Case cases[] = {
        {std::string(limit, 'a') + "\r\nnext\r\n", true},   {std::string(limit, 'a'), true},
        {std::string(limit + 1, 'b') + "\r\n", false},      {std::string(limit + 1, 'c'), false},
        {"short\r\n" + std::string(3 * limit, 'd'), false},
    };
    ScopedEnv setting("SYSOPKIT_MAX_LINE", std::to_string(limit).c_str());
    const std::string reason =
        "not enough memory for a line of more than " + std::to_string(limit) + " bytes";
    for (const Case& c : cases) {
      WriteFileBytes("t.txt", c.bytes);
      for (int reader = 0; reader < 3; ++reader) {
        TextFile file = OpenForReading("t.txt");
        std::string line;
        std::string spill;
        std::string raised = "none";
        try {
          while (!IsEof(file)) {
            if (reader == 0) line = ReadLine(file);
            if (reader == 1) ReadLine(file, line);
            if (reader == 2) line = ReadLineView(file, spill);
            ASSERT_LE(line.size(), limit);
          }
        } catch (const DosError& e) {
          raised = std::to_string(e.code) + ": " + e.reason;
        }
        EXPECT_EQ(raised, c.fits ? "none" : "8: " + reason)
            << "limit " << limit << ", reader " << reader << ", " << c.bytes.size() << " bytes";
      }
    }
  }
}

// A line of many blocks ends at Ctrl-Break before it is read to its end;
// lines in one block read as ever, the break left for the next check.
TEST(TextFileReadTest, CtrlBreakEndsTheReadingOfALongLine) {
  ScopedTempDir dir;
  WriteFileBytes("t.txt", "short\r\n" + std::string(5 * 65536, 'x') + "\r\n");
  InstallBreakHandler();
  TextFile file = OpenForReading("t.txt");
  raise(SIGINT);
  EXPECT_EQ(ReadLine(file), "short");
  EXPECT_THROW(ReadLine(file), CtrlBreak);
  EXPECT_FALSE(BreakPending());
  ResetBreak();
}

TEST(TextFileReadTest, ReadLineCutKeepsTheFirstBytesAndSkipsTheRest) {
  ScopedTempDir dir;
  const std::string long_line = std::string(255, 'k') + std::string(100000, 'd');
  WriteFileBytes("t.txt", "abcdef\r\nxy\r\n" + long_line +
                              "\r\nafter\x1A"
                              "zzz");
  TextFile file = OpenForReading("t.txt");
  EXPECT_EQ(ReadLineCut(file, 3), "abc");
  EXPECT_EQ(ReadLineCut(file, 3), "xy");
  EXPECT_EQ(ReadLineCut(file, 255), std::string(255, 'k'));
  EXPECT_FALSE(IsEof(file));
  EXPECT_EQ(ReadLineCut(file, 0), "");
  EXPECT_TRUE(IsEof(file));
  EXPECT_EQ(ReadLineCut(file, 10), "");
}

TEST(TextFileReadTest, EmptyNameReadsTheStandardInput) {
  ScopedTempDir dir;
  WriteFileBytes("keys", "first\r\nsecond");
  int saved = dup(STDIN_FILENO);
  int fd = open("keys", O_RDONLY);
  dup2(fd, STDIN_FILENO);
  close(fd);
  Lines lines;
  {
    TextFile in = OpenForReading("");
    while (!IsEof(in)) lines.push_back(ReadLine(in));
    Close(in);
  }
  bool still_open = fcntl(STDIN_FILENO, F_GETFD) != -1;
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_EQ(lines, (Lines{"first", "second"}));
  EXPECT_TRUE(still_open) << "closing the standard input file closed descriptor 0";
}

TEST(TextFileReadTest, OpenErrors) {
  ScopedTempDir dir;
  mkdir("sub", 0755);
  WriteFileBytes("file", "x");
  EXPECT_EQ(DosCodeOf([] { OpenForReading("missing.txt"); }), 2);
  EXPECT_EQ(DosCodeOf([] { OpenForReading("nodir\\missing.txt"); }), 3);
  EXPECT_EQ(DosCodeOf([] { OpenForReading("file\\x"); }), 3);
  EXPECT_EQ(DosCodeOf([] { OpenForReading("sub"); }), 5);
  try {
    OpenForReading("MISSING.TXT");
    FAIL();
  } catch (const DosError& e) {
    EXPECT_EQ(e.operation, "open");
    EXPECT_EQ(e.file, "MISSING.TXT");
    EXPECT_FALSE(e.reason.empty());
  }
}

// An open of a host path tells a regular file from a FIFO or device,
// refuses a directory and raises the open errors.
TEST(TextFileReadTest, OpenForReadingHostTellsTheKindAndRaisesTheOpenErrors) {
  ScopedTempDir dir;
  mkdir("sub", 0755);
  WriteFileBytes("file", "abc");
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  const int writer = open("fifo", O_RDWR);  // a writer, so the open does not wait
  ASSERT_GE(writer, 0);
  struct Case {
    const char* host_path;
    int code;  // 0: opens
    bool regular;
  };
  const Case cases[] = {
      {"file", 0, true},     {"fifo", 0, false},          {"/dev/null", 0, false},
      {"missing", 2, false}, {"nodir/missing", 3, false}, {"file/x", 3, false},
      {"sub", 5, false},
  };
  for (const Case& c : cases) {
    if (c.code != 0) {
      EXPECT_EQ(DosCodeOf([&] { OpenForReadingHost(c.host_path, "LOG"); }), c.code) << c.host_path;
      continue;
    }
    TextFile opened = OpenForReadingHost(c.host_path, "LOG");
    EXPECT_GE(DescriptorOf(opened), 0) << c.host_path;
    EXPECT_EQ(IsDevice(opened), !c.regular) << c.host_path;
  }
  TextFile opened = OpenForReadingHost("file", "LOG");
  EXPECT_EQ(ReadLine(opened), "abc");
  try {
    OpenForReadingHost("missing", "MISSING.LOG");
    FAIL();
  } catch (const DosError& e) {
    EXPECT_EQ(e.operation, "open");
    EXPECT_EQ(e.file, "MISSING.LOG");
  }
  close(writer);
}

// An open that never waits: a FIFO with no writer opens at once and shows as
// no regular file; a regular file reads as ever.
TEST(TextFileReadTest, AnOpenThatNeverWaitsOpensAFifoWithoutAWriterAtOnce) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  WriteFileBytes("file", "line\r\n");
  TextFile fifo = OpenForReadingHost("fifo", "FIFO", OpenWait::kNever);
  EXPECT_TRUE(IsDevice(fifo));
  TextFile file = OpenForReadingHost("file", "FILE", OpenWait::kNever);
  EXPECT_FALSE(IsDevice(file));
  EXPECT_EQ(ReadLine(file), "line");
  EXPECT_EQ(DosCodeOf([] { OpenForReadingHost("missing", "MISSING", OpenWait::kNever); }), 2);
}

// What follows the Ctrl-Z that ends the text: only more Ctrl-Z, or text,
// also beyond the first buffer; the same for the text of a gzip file, whose
// rest is read through when its Ctrl-Z is met.
TEST(TextFileReadTest, HasTextAfterCtrlZReadsToThePhysicalEnd) {
  struct Case {
    std::string bytes;
    bool text_after;
  };
  const std::string far(200000, '\x1A');
  const Case cases[] = {
      {"a\r\n", false},
      {"a\r\n\x1A", false},
      {"a\r\n\x1A\x1A\x1A", false},
      {"a\r\n\x1A"
       "b",
       true},
      {"a\r\n\x1A\x1A\r\n", true},
      {"\x1A", false},
      {"a\r\n" + far, false},
      {"a\r\n" + far + "x", true},  // far beyond the first buffer
  };
  for (const bool compressed : {false, true}) {
    for (const Case& c : cases) {
      ScopedTempDir dir;
      WriteFileBytes("f", compressed ? Gzipped(c.bytes) : c.bytes);
      TextFile file = OpenForReadingHost("f", "F");
      if (compressed) ReadGzipAsText(file);
      while (!IsEof(file)) ReadLine(file);
      EXPECT_EQ(HasTextAfterCtrlZ(file), c.text_after)
          << c.bytes.size() << (compressed ? " bytes compressed" : " bytes");
    }
  }
}

// A pass over whole blocks: the buffered text from the next line on, and the
// lines that end before an offset of it passed over (with the LF after their
// last CR, also when the LF begins the next block); a Ctrl-Z ends the text.
// The three ways of writing keep the order of the bytes: through the
// buffer, built in its room, and from where the bytes stand (after the held
// ones).
TEST(TextFileWriteTest, RoomAndInPlaceWritesKeepTheOrder) {
  ScopedTempDir dir;
  TextFile out = CreateForWriting("f.txt");
  const std::string long_text(kTextBufferSize + 10, 'L');
  WriteText(out, "one ");
  WriteRoomSpan room = WriteRoom(out, 4);
  std::memcpy(room.begin, "two ", 4);
  HoldWritten(out, 4);
  WriteTextInPlace(out, "three ");
  room = WriteRoom(out, kTextBufferSize);  // all of it: the held bytes go first
  ASSERT_EQ(static_cast<std::size_t>(room.end - room.begin), kTextBufferSize);
  std::memcpy(room.begin, "four ", 5);
  HoldWritten(out, 5);
  WriteTextInPlace(out, long_text);
  WriteLine(out, "five");
  Close(out);
  EXPECT_TRUE(ReadFileBytes("f.txt") == "one two three four " + long_text + "five\r\n");
}

TEST(TextFileReadTest, BufferedTextAndSkippingLinesBeforeAnOffset) {
  ScopedTempDir dir;
  struct Case {
    std::string bytes;
    std::size_t buffer_size;
    std::string buffered;  // what BufferedText gives first
    std::size_t offset;    // SkipLinesBefore's
    Lines then;            // the lines read after the skip
  };
  const Case cases[] = {
      {"ab\r\ncd\r\nef", 64, "ab\r\ncd\r\nef", 5, {"cd", "ef"}},
      {"ab\r\ncd\r\nef", 64, "ab\r\ncd\r\nef", 4, {"cd", "ef"}},  // just past the LF
      {"ab\r\ncd\r\nef", 64, "ab\r\ncd\r\nef", 3, {"cd", "ef"}},  // at the LF: its CR is before
      {"ab\r\ncd\r\nef", 64, "ab\r\ncd\r\nef", 2, {"ab", "cd", "ef"}},
      {"ab\r\ncd\r\nef", 64, "ab\r\ncd\r\nef", 0, {"ab", "cd", "ef"}},
      {"ab\r\ncd\r\nef", 64, "ab\r\ncd\r\nef", 100, {"ef"}},
      {"a\r\nb", 2, "a\r", 2, {"b"}},        // the LF begins the next block
      {"a\r\n\nb", 3, "a\r\n", 3, {"\nb"}},  // one LF only belongs to the CR
      {"a\r\nb\x1a c\r\n", 64, "a\r\nb", 100, {"b"}},
      {"\x1a a\r\n", 64, "", 100, {}},
      {"", 64, "", 100, {}},
  };
  for (const Case& c : cases) {
    WriteFileBytes("t.txt", c.bytes);
    TextFile file = OpenForReading("t.txt", c.buffer_size);
    EXPECT_EQ(BufferedText(file), c.buffered) << testing::PrintToString(c.bytes);
    SkipLinesBefore(file, c.offset);
    Lines lines;
    while (!IsEof(file)) lines.push_back(ReadLine(file));
    EXPECT_EQ(lines, c.then) << testing::PrintToString(c.bytes) << " skipped before " << c.offset;
  }
}

TEST(TextFileReadTest, OpensWithoutRegardToCase) {
  ScopedTempDir dir;
  ScopedEnv root("SYSOPKIT_ROOT", dir.path.c_str());
  mkdir("bbs", 0755);
  WriteFileBytes("bbs/bbs.log", "log line\r\n");
  TextFile file = OpenForReading("\\BBS\\BBS.LOG");
  EXPECT_EQ(ReadLine(file), "log line");
  EXPECT_EQ(file.host_path, dir.path + "/bbs/bbs.log");
}

TEST(TextFileWriteTest, LinesEndInCrLfAndAnExistingFileIsEmptied) {
  ScopedTempDir dir;
  WriteFileBytes("out.txt", "old contents that must go\r\n");
  TextFile file = CreateForWriting("out.txt");
  WriteLine(file, "first");
  WriteText(file, "part ");
  WriteText(file, "two");
  WriteLine(file, "");
  WriteLine(file, "\nlone LF and \x1A kept");
  Close(file);
  EXPECT_EQ(ReadFileBytes("out.txt"), "first\r\npart two\r\n\nlone LF and \x1A kept\r\n");
}

TEST(TextFileWriteTest, WritesAreHeldUntilFlushOrClose) {
  ScopedTempDir dir;
  TextFile file = CreateForWriting("out.txt");
  WriteLine(file, "held");
  EXPECT_EQ(ReadFileBytes("out.txt"), "");
  FlushAndSync(file);
  EXPECT_EQ(ReadFileBytes("out.txt"), "held\r\n");
  WriteLine(file, "more");
  Close(file);
  EXPECT_EQ(ReadFileBytes("out.txt"), "held\r\nmore\r\n");
}

TEST(TextFileWriteTest, ManyAndLongLinesRoundTrip) {
  ScopedTempDir dir;
  Lines lines;
  for (int i = 0; i < 30000; ++i) lines.push_back("line " + std::to_string(i));
  lines.push_back(std::string(200000, 'L'));  // larger than the buffer
  lines.push_back("end");
  TextFile file = CreateForWriting("out.txt");
  for (const std::string& line : lines) WriteLine(file, line);
  Close(file);
  EXPECT_EQ(ReadAllLines("out.txt"), lines);
}

TEST(TextFileWriteTest, DestructionWritesWhatIsHeld) {
  ScopedTempDir dir;
  {
    TextFile file = CreateForWriting("out.txt");
    WriteLine(file, "kept");
  }
  EXPECT_EQ(ReadFileBytes("out.txt"), "kept\r\n");
}

// A copy being abandoned: the held bytes are dropped, the file is closed.
TEST(TextFileWriteTest, CloseUnwrittenDropsWhatIsHeld) {
  ScopedTempDir dir;
  TextFile file = CreateForWriting("out.txt");
  WriteLine(file, "written");
  Flush(file);
  WriteLine(file, "held");
  EXPECT_EQ(HeldBytes(file), 6u);
  CloseUnwritten(file);
  EXPECT_EQ(DosCodeOf([&] { Close(file); }), 103);
  EXPECT_EQ(ReadFileBytes("out.txt"), "written\r\n");
}

TEST(TextFileWriteTest, CreateErrors) {
  ScopedTempDir dir;
  mkdir("sub", 0755);
  WriteFileBytes("readonly.txt", "keep me", 0444);
  // As root the kernel would let the file be opened: the owner bit decides.
  EXPECT_EQ(DosCodeOf([] { CreateForWriting("readonly.txt"); }), 5);
  EXPECT_EQ(DosCodeOf([] { CreateForWriting("READONLY.TXT"); }), 5);
  EXPECT_EQ(ReadFileBytes("readonly.txt"), "keep me");
  EXPECT_EQ(DosCodeOf([] { CreateForWriting("sub"); }), 5);
  EXPECT_EQ(DosCodeOf([] { CreateForWriting("nodir\\new.txt"); }), 3);
  EXPECT_FALSE(FileExists("nodir"));
}

TEST(TextFileWriteTest, DiskFullIs101) {
  struct stat st {};
  if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
  TextFile file = CreateForWriting("/dev/full");
  EXPECT_EQ(DosCodeOf([&] { WriteLine(file, "no room"); }), 101);
}

// A failed write to the standard output names it in the message.
TEST(TextFileWriteTest, AFullStandardOutputIs101AndNamed) {
  struct stat st {};
  if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int full = open("/dev/full", O_WRONLY);
  dup2(full, STDOUT_FILENO);
  close(full);
  int code = -1;
  std::string file;
  try {
    TextFile out = CreateForWriting("");
    WriteLine(out, "no room");
  } catch (const DosError& e) {
    code = e.code;
    file = e.file;
  }
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(code, 101);
  EXPECT_EQ(file, "standard output");
}

TEST(TextFileWriteTest, EmptyNameWritesEachLineToTheStandardOutputWithLf) {
  ScopedTempDir dir;
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int fd = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, STDOUT_FILENO);
  close(fd);
  std::string after_first;
  bool still_open = false;
  {
    TextFile out = CreateForWriting("");
    WriteLine(out, "first");
    after_first = ReadFileBytes("stdout.txt");
    WriteText(out, "no end");
    WriteLine(out, "");
    Close(out);
    still_open = fcntl(STDOUT_FILENO, F_GETFD) != -1;
  }
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(after_first, "first\n");
  EXPECT_EQ(ReadFileBytes("stdout.txt"), "first\nno end\n");
  EXPECT_TRUE(still_open) << "closing the standard output file closed descriptor 1";
}

// Bytes from the air as a log line holds them: ESC and BEL, a NUL, a lone LF,
// box drawing and FFh.
constexpr std::string_view kHostileLine{"A\x1b[2J\x07\x00\x0a\xc9\xffZ", 11};

// What the standard output receives of kHostileLine written by WriteText and
// again by WriteLine, when it is a terminal (a pty, whose line discipline
// turns the line end into CR LF) or a pipe, under the locale lang.
std::string StandardOutputReceives(bool terminal, const char* lang) {
  ScopedEnv lc_all("LC_ALL", nullptr);
  ScopedEnv lc_ctype("LC_CTYPE", nullptr);
  ScopedEnv language("LANG", lang);
  PtyPair pty;
  int pipe_fds[2] = {-1, -1};
  if (!terminal && pipe(pipe_fds) != 0) return "no pipe";
  const int write_end = terminal ? pty.slave : pipe_fds[1];
  const int read_end = terminal ? pty.master : pipe_fds[0];
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(write_end, STDOUT_FILENO);
  {
    TextFile out = CreateForWriting("");
    WriteText(out, kHostileLine);
    WriteLine(out, kHostileLine);
    Close(out);
  }
  dup2(saved, STDOUT_FILENO);
  close(saved);
  if (terminal) {
    close(pty.slave);
    pty.slave = -1;
  } else {
    close(pipe_fds[1]);
  }
  std::string received = ReadAllFrom(read_end);
  if (!terminal) close(pipe_fds[0]);
  return received;
}

TEST(TextFileWriteTest, TheStandardOutputOnATerminalGetsGlyphsAndAPipeTheBytes) {
  const std::string utf8_glyphs = "A\u2190[2J\u2022 \u25d9\u2554\u00a0Z";
  const std::string ascii_glyphs = "A?[2J? ?? Z";
  const std::string bytes(kHostileLine);
  struct {
    bool terminal;
    const char* lang;
    std::string expected;
  } const kCases[] = {
      {true, "C.UTF-8", utf8_glyphs + utf8_glyphs + "\r\n"},
      {true, "C", ascii_glyphs + ascii_glyphs + "\r\n"},
      {false, "C.UTF-8", bytes + bytes + "\n"},
      {false, "C", bytes + bytes + "\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(StandardOutputReceives(c.terminal, c.lang), c.expected)
        << (c.terminal ? "terminal" : "pipe") << " " << c.lang;
  }
}

// Runs read in a child that says when its break handler is in place; Ctrl-C
// is sent until the child ends (a SIGINT that lands just before a blocking
// call only marks the break, the next one cuts the call short). Gives the
// child's exit code: 42 when read raised CtrlBreak.
int ExitCodeAfterCtrlC(void (*read_it)(), int signals_at_most) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    InstallBreakHandler();
    [[maybe_unused]] ssize_t n = write(ready[1], "r", 1);
    try {
      read_it();
    } catch (const CtrlBreak&) {
      _exit(42);
    } catch (...) {
      _exit(2);
    }
    _exit(1);
  }
  char byte;
  [[maybe_unused]] ssize_t n = read(ready[0], &byte, 1);
  close(ready[0]);
  close(ready[1]);
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int status = 0;
  for (int sent = 0; sent < signals_at_most; ++sent) {
    kill(pid, SIGINT);
    pollfd pfd{pidfd, POLLIN, 0};
    if (poll(&pfd, 1, 200) == 1) break;  // the child has ended
  }
  if (waitpid(pid, &status, WNOHANG) != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(pidfd);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TextFileBreakTest, CtrlBreakEndsAWaitForAFifoOrAPipe) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  // The open of a FIFO waits for its writer, which never comes.
  EXPECT_EQ(ExitCodeAfterCtrlC([] { OpenForReading("fifo"); }, 50), 42);
  EXPECT_EQ(ExitCodeAfterCtrlC([] { OpenForReadingHost("fifo", "FIFO"); }, 50), 42);
  // A read of a pipe waits for bytes; one Ctrl-C ends the wait, also when it
  // comes before the wait begins.
  int silent[2];
  ASSERT_EQ(pipe(silent), 0);
  static int silent_fd = silent[0];
  silent_fd = silent[0];
  EXPECT_EQ(ExitCodeAfterCtrlC(
                [] {
                  dup2(silent_fd, STDIN_FILENO);
                  TextFile in = OpenForReading("");
                  ReadLine(in);
                },
                1),
            42);
  close(silent[0]);
  close(silent[1]);
}

// A file closed by its destructor while its last bytes wait for a full pipe:
// Ctrl-Break ends the wait, the close does not raise, and the break is
// still there for the next check.
TEST(TextFileBreakTest, CtrlBreakDuringACloseIsKeptForTheNextCheck) {
  EXPECT_EQ(ExitCodeAfterCtrlC(
                [] {
                  int full[2];
                  if (pipe(full) != 0) _exit(3);
                  fcntl(full[1], F_SETPIPE_SZ, 4096);
                  {
                    TextFile out =
                        TextFileOnDescriptor(Descriptor(full[1]), "pipe", "", FileMode::kWrite);
                    WriteText(out, std::string(20000, 'x'));  // held, more than the pipe takes
                  }
                  if (BreakPending()) throw CtrlBreak{};
                },
                50),
            42);
}

TEST(TextFileModeTest, WrongUseRaises103To105) {
  ScopedTempDir dir;
  WriteFileBytes("in.txt", "line\r\n");
  TextFile in = OpenForReading("in.txt");
  TextFile out = CreateForWriting("out.txt");
  TextFile never;
  struct Case {
    const char* what;
    std::function<void()> f;
    int code;
  };
  const Case cases[] = {
      {"write to a read file", [&] { WriteLine(in, "x"); }, 105},
      {"text to a read file", [&] { WriteText(in, "x"); }, 105},
      {"read from a write file", [&] { ReadLine(out); }, 104},
      {"cut read from a write file", [&] { ReadLineCut(out, 5); }, 104},
      {"eof of a write file", [&] { IsEof(out); }, 104},
      {"read never opened", [&] { ReadLine(never); }, 103},
      {"write never opened", [&] { WriteLine(never, "x"); }, 103},
      {"close never opened", [&] { Close(never); }, 103},
      {"time never opened", [&] { FileTimeStamp(never); }, 103},
  };
  for (const Case& c : cases) EXPECT_EQ(DosCodeOf(c.f), c.code) << c.what;
  Close(in);
  Close(out);
  EXPECT_EQ(DosCodeOf([&] { Close(in); }), 103);
  EXPECT_EQ(DosCodeOf([&] { ReadLine(in); }), 103);
  EXPECT_EQ(DosCodeOf([&] { IsEof(in); }), 103);
  EXPECT_EQ(DosCodeOf([&] { WriteLine(out, "x"); }), 103);
  EXPECT_EQ(DosCodeOf([&] { FlushAndSync(out); }), 103);
}

TEST(TextFileModeTest, MovedFromFileIsClosed) {
  ScopedTempDir dir;
  TextFile first = CreateForWriting("a.txt");
  WriteLine(first, "a");
  TextFile second = std::move(first);
  EXPECT_EQ(DosCodeOf([&] { Close(first); }), 103);
  WriteLine(second, "b");
  TextFile third = CreateForWriting("c.txt");
  third = std::move(second);  // c.txt is closed first
  Close(third);
  EXPECT_EQ(ReadFileBytes("a.txt"), "a\r\nb\r\n");
  EXPECT_TRUE(FileExists("c.txt"));
}

TEST(TextFileTimeTest, TimeStampOfTheOpenFile) {
  ScopedTempDir dir;
  WriteFileBytes("t.txt", "x");
  SetFileTime("t.txt", LocalTime(1996, 8, 20, 18, 30, 10));
  TextFile file = OpenForReading("t.txt");
  EXPECT_EQ(FileTimeStamp(file),
            (16u << 25) | (8u << 21) | (20u << 16) | (18u << 11) | (30u << 5) | 5u);
}

}  // namespace
}  // namespace sysopkit
