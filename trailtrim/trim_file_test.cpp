#include "trailtrim/trim_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/screen/console.h"
#include "common/host/dos_error.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

TEST(TrimFile, CleansTheLinesAndNothingElse) {
  const std::string long_line(5000, 'x');
  struct {
    // Lines are given without their ends, which Crlf adds. Only 20h counts as a blank: "\tx\t \t
    // " loses its last two bytes, and the tab before them stops the strip, so the blank between
    // the tabs stays.
    std::vector<std::string> in, out;
  } const cases[] = {
      {{"abc   ", "def", "ghi "}, {"abc", "def", "ghi"}},
      {{"     ", "", "x"}, {"", "", "x"}},
      {{"  lead  and  inner  "}, {"  lead  and  inner"}},
      {{"\tx\t \t  ", "\t"}, {"\tx\t \t", "\t"}},
      {{"\xb0\xb1\xdb\xff  ", "\xa0"}, {"\xb0\xb1\xdb\xff", "\xa0"}},
      {{long_line + "   ", "next"}, {long_line, "next"}},
      {{long_line + " " + long_line + "  "}, {long_line + " " + long_line}},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    WriteFileBytes("f.txt", Crlf(c.in));
    TrimFile("f.txt");
    EXPECT_EQ(ReadFileBytes("f.txt"), Crlf(c.out)) << "input " << testing::PrintToString(c.in);
    EXPECT_FALSE(FileExists("temp##_.@@@"));
  }
}

TEST(TrimFile, ReadsAndWritesTheBytesAsTextFilesAre) {
  struct {
    // Whole file contents, line ends included. In the fourth case the text stops at the Ctrl-Z, so
    // "b  " is a last line without CR: it is stripped and given a CR LF. The blank after that \x1a
    // also ends the hex escape, which would otherwise take in the "a" of "after".
    std::string in, out;
  } const cases[] = {
      {"", ""},
      {"\r\n", "\r\n"},
      {"last line without an end   ", "last line without an end\r\n"},
      {"a \r\nb  \x1a after the end \r\n", "a\r\nb\r\n"},
      {"a\r\n\x1a", "a\r\n"},
      {"\x1a text", ""},
      {"a  \nb  \r\n", "a  \nb\r\n"},  // a lone LF is part of the line
      {"a \rb \r\n", "a\r\nb\r\n"},    // a CR alone ends a line
      {"a  \r\n\n", "a\r\n\n\r\n"},    // an LF after the CR LF begins a line
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    WriteFileBytes("f.txt", c.in);
    TrimFile("f.txt");
    EXPECT_EQ(ReadFileBytes("f.txt"), c.out) << "input " << testing::PrintToString(c.in);
  }
}

// The cleaning line by line, the plain way: what TrimFile must give.
std::string CleanedPlainly(std::string_view bytes) {
  // Without a Ctrl-Z find gives npos, and substr then keeps the whole text.
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::string out;
  while (!bytes.empty()) {
    const std::size_t cr = bytes.find('\r');
    std::string_view line = bytes.substr(0, cr);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    out.append(line).append("\r\n");
    // The npos case needs its own branch: npos + 1 wraps to 0, nothing would be removed and the
    // loop would never end.
    bytes.remove_prefix(cr == std::string_view::npos ? bytes.size() : cr + 1);
    // Takes one LF at most, so in "a\r\n\n" the second LF is left to begin a line of its own.
    if (!bytes.empty() && bytes.front() == '\n') bytes.remove_prefix(1);
  }
  return out;
}

// Texts of many blocks made of few kinds of byte, so that blanks, CRs and
// LFs fall at every place of a block and across its ends.
TEST(TrimFile, AgreesWithThePlainCleaningOverManyBlocks) {
  // The fixed seed gives the same texts on every run with the same library, so a failing round can
  // be repeated.
  std::mt19937 random(1988);
  const std::string_view pieces[] = {" ", "  ", "\r", "\n", "\r\n", "x", "xy ", " \r\n", "\n\r"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  for (int round = 0; round < 4; ++round) {
    // The target grows by 7 a round and a piece has at most 3 bytes, so round 0 stops at 300000 to
    // 300002 bytes and round 3 at 300021 to 300023.
    std::string text;
    while (text.size() < 300000u + 7u * static_cast<unsigned>(round)) text += pieces[pick(random)];
    // Nothing from the Ctrl-Z on may reach the output, while a line left open before it must still
    // get its CR LF.
    if (round == 3) text += "\x1a tail  \r\n";
    ScopedTempDir dir;
    WriteFileBytes("f.txt", text);
    TrimFile("f.txt");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, some 300000 bytes
    // each, on a mismatch.
    EXPECT_TRUE(ReadFileBytes("f.txt") == CleanedPlainly(text)) << "round " << round;
  }
}

// The copy block by block, at read buffers of many sizes: a CR, its LF, a
// run of blanks or a Ctrl-Z at either end of a block or of a 64-byte step,
// and clean spans short and long (one longer than the output buffer's free
// room goes out from the read buffer, between lines built in the buffer).
TEST(TrimFile, CopiesAsThePlainCleaningAtEveryBufferSize) {
  std::string steps;  // line ends at every place of a 64-byte step
  for (std::size_t n = 0; n < 140; ++n)
    steps += std::string(n, 'x') + std::string(n % 5, ' ') + "\r\n";
  std::string clean_run;  // a clean span of many blocks between two lines to mend
  while (clean_run.size() < 70000) clean_run += "a clean line, nothing to mend\r\n";
  struct {
    const char* what;
    std::string text;
    std::vector<std::size_t> sizes;  // read buffer sizes besides 1 to 80
  } const cases[] = {
      {"a CR at the end of a block", "abc  \r\ndef\r\nghi \r\n", {}},
      {"a lone CR", "a \rb\r\rc  \r \r\n\r", {}},
      {"blanks across blocks",
       "x" + std::string(100, ' ') + "\r\ny" + std::string(33, ' ') + "\r\n",
       {}},
      {"a line of blanks only", std::string(70, ' ') + "\r\n\r\n   \r\n", {}},
      {"a Ctrl-Z in a clean span", "one\r\ntwo\r\nthree\x1a four  \r\n", {}},
      {"a Ctrl-Z after blanks", "one  \r\ntwo   \x1a\r\n", {}},
      {"lone LFs", "\n\n a \n\r\n\n\r\r\n", {}},
      {"no line end", "the last line  ", {}},
      {"line ends at every place of a step", steps, {100, 1000, 4096, 5000, kTextBufferSize}},
      {"a long clean span",
       "first  \r\n" + clean_run + "last  \r\n" + clean_run,
       {4096, 20000, kTextBufferSize}},
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> sizes = c.sizes;
    for (std::size_t size = 1; size <= 80; ++size) sizes.push_back(size);
    for (std::size_t size : sizes) {
      ScopedTempDir dir;
      WriteFileBytes("in.txt", c.text);
      TextFile in = OpenForReading("in.txt", size);
      TextFile out = CreateForWriting("out.txt");
      CopyTrimmed(in, out);
      Close(out);
      EXPECT_TRUE(ReadFileBytes("out.txt") == CleanedPlainly(c.text))
          << c.what << ", buffer of " << size;
    }
  }
}

TEST(TrimFile, WorksInTheDirectoryOfTheFile) {
  // The names differ from sub/F.TXT on disk in separator and case, as DOS names may, and must
  // still lead to it.
  const char* const names[] = {"sub/F.TXT", "sub\\F.TXT", "SUB\\f.txt", "./sub/F.TXT"};
  for (const char* name : names) {
    ScopedTempDir dir;
    ASSERT_EQ(mkdir("sub", 0755), 0);
    WriteFileBytes("sub/F.TXT", "one  \r\ntwo \r\n", 0640);
    TrimFile(name);
    EXPECT_EQ(ReadFileBytes("sub/F.TXT"), "one\r\ntwo\r\n") << name;
    EXPECT_EQ(ModeOf("sub/F.TXT"), 0640u) << name;
    // Looked for in both directories: the copy belongs beside the file, and must not be left in
    // the current directory either.
    EXPECT_FALSE(FileExists("sub/temp##_.@@@")) << name;
    EXPECT_FALSE(FileExists("temp##_.@@@")) << name;
  }
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("sub", 0755), 0);
  WriteFileBytes("sub/g.txt", "x \r\n", 0600);
  TrimFile(dir.path + "/sub/g.txt");
  EXPECT_EQ(ReadFileBytes("sub/g.txt"), "x\r\n");
  EXPECT_EQ(ModeOf("sub/g.txt"), 0600u);
}

TEST(TrimFile, ASymbolicLinkStaysAndItsFileIsCleaned) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("real", 0755), 0);
  WriteFileBytes("real/f.txt", "a  \r\n", 0600);
  ASSERT_EQ(symlink("real/f.txt", "link.txt"), 0);
  TrimFile("link.txt");
  struct stat st {};
  // lstat describes the link itself; stat would follow it and could not tell whether the link had
  // been replaced by a file.
  ASSERT_EQ(lstat("link.txt", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes("real/f.txt"), "a\r\n");
  EXPECT_EQ(ModeOf("real/f.txt"), 0600u);
  EXPECT_FALSE(FileExists("temp##_.@@@"));
  EXPECT_FALSE(FileExists("real/temp##_.@@@"));
}

// A temporary file from an earlier run makes way, and one that is a link
// never lets the cleaned copy reach the file it leads to.
TEST(TrimFile, ALeftoverTemporaryFileOrLinkMakesWay) {
  struct Case {
    const char* what;
    // A plain function pointer is enough since the lambdas capture nothing. A failed ASSERT_EQ
    // inside one returns from the lambda only, not from the test.
    void (*make)();
  };
  const Case cases[] = {
      {"a file", [] { WriteFileBytes("temp##_.@@@", "left over, longer than the file\r\n"); }},
      {"a symbolic link", [] { ASSERT_EQ(symlink("precious", "temp##_.@@@"), 0); }},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    WriteFileBytes("precious", "precious data\r\n");
    c.make();
    WriteFileBytes("f.txt", "a \r\n", 0640);
    TrimFile("f.txt");
    struct stat st {};
    ASSERT_EQ(lstat("f.txt", &st), 0) << c.what;
    // Had the leftover link itself been moved into place, f.txt would now be a link; had the copy
    // been written through it, the bytes of "precious" checked below would differ.
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
    EXPECT_EQ(ReadFileBytes("f.txt"), "a\r\n") << c.what;
    EXPECT_EQ(ModeOf("f.txt"), 0640u) << c.what;
    EXPECT_EQ(ReadFileBytes("precious"), "precious data\r\n") << c.what;
    EXPECT_FALSE(FileExists("temp##_.@@@")) << c.what;
  }
}

TEST(TrimFile, AMissingFileCreatesNothing) {
  struct {
    const char* name;
    int code;
  } const cases[] = {{"missing.txt", 2}, {"nodir/missing.txt", 3}, {"", 2}};
  for (const auto& c : cases) {
    ScopedTempDir dir;
    EXPECT_EQ(DosCodeOf([&] { TrimFile(c.name); }), c.code) << c.name;
    EXPECT_FALSE(FileExists("temp##_.@@@")) << c.name;
    EXPECT_FALSE(FileExists("missing.txt")) << c.name;
  }
}

TEST(TrimFile, RefusesTheTemporaryFilesOwnName) {
  const char* const names[] = {"temp##_.@@@", "TEMP##_.@@@", "Temp##_.@@@", "sub/temp##_.@@@",
                               "sub\\TEMP##_.@@@"};
  for (const char* name : names) {
    ScopedTempDir dir;
    ASSERT_EQ(mkdir("sub", 0755), 0);
    WriteFileBytes("temp##_.@@@", "keep  \r\n");
    WriteFileBytes("sub/temp##_.@@@", "keep too  \r\n");
    // Caught by hand rather than through DosCodeOf because the reason text is checked as well as
    // the code.
    try {
      TrimFile(name);
      ADD_FAILURE() << name << " was not refused";
    } catch (const DosError& error) {
      EXPECT_EQ(error.code, kErrAccessDenied) << name;
      EXPECT_NE(error.reason.find("temporary file"), std::string::npos) << error.reason;
    }
    EXPECT_EQ(ReadFileBytes("temp##_.@@@"), "keep  \r\n") << name;
    EXPECT_EQ(ReadFileBytes("sub/temp##_.@@@"), "keep too  \r\n") << name;
  }
}

TEST(TrimFile, RefusesAFileThatIsTheTemporaryFileByAnotherName) {
  for (bool symbolic : {false, true}) {
    ScopedTempDir dir;
    WriteFileBytes("temp##_.@@@", "keep  \r\n");
    // The hard link is the harder case: "f.txt" is then a regular file whose name and type give no
    // hint, and only its identity shows that it is the temporary file.
    ASSERT_EQ(symbolic ? symlink("temp##_.@@@", "f.txt") : link("temp##_.@@@", "f.txt"), 0);
    EXPECT_EQ(DosCodeOf([&] { TrimFile("f.txt"); }), kErrAccessDenied) << "symbolic " << symbolic;
    EXPECT_EQ(ReadFileBytes("f.txt"), "keep  \r\n") << "symbolic " << symbolic;
  }
}

TEST(TrimFile, AReadOnlyFileStaysAndTheTemporaryFileHoldsTheCopy) {
  ScopedTempDir dir;
  // POSIX lets a rename replace a file of mode 0444 when the directory is writable, so the mode
  // alone would not protect it; the refusal has to come from a check.
  WriteFileBytes("f.txt", "a  \r\nb\r\n", 0444);
  try {
    TrimFile("f.txt");
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const DosError& error) {
    EXPECT_EQ(error.code, kErrAccessDenied);
    EXPECT_NE(error.reason.find("new copy is in temp##_.@@@"), std::string::npos) << error.reason;
  }
  EXPECT_EQ(ReadFileBytes("f.txt"), "a  \r\nb\r\n");
  EXPECT_EQ(ModeOf("f.txt"), 0444u);
  EXPECT_EQ(ReadFileBytes("temp##_.@@@"), "a\r\nb\r\n");
}

TEST(TrimFile, AReadOnlyTemporaryFileLeavesBothAsTheyWere) {
  ScopedTempDir dir;
  // Mode 0444 is what sets this apart from the leftover that makes way above: a read-only
  // temporary file is kept and the run refused.
  WriteFileBytes("temp##_.@@@", "someone's\r\n", 0444);
  WriteFileBytes("f.txt", "a  \r\n");
  EXPECT_EQ(DosCodeOf([&] { TrimFile("f.txt"); }), kErrAccessDenied);
  EXPECT_EQ(ReadFileBytes("f.txt"), "a  \r\n");
  EXPECT_EQ(ReadFileBytes("temp##_.@@@"), "someone's\r\n");
}

// A file-size limit stands in for a full disk: the copy fails part way.
TEST(TrimFile, AFailedWriteLeavesTheFileAsItWas) {
  ScopedTempDir dir;
  std::string text;
  while (text.size() < 400000) text += "a line with blanks at its end     \r\n";
  // Written before the limit is lowered, since this file is itself larger than the limit. Each
  // line shrinks from 36 to 31 bytes, so the copy would still need over 340000 bytes and must hit
  // the limit of 100000.
  WriteFileBytes("f.txt", text);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered, so the old value can be put back without privileges.
  small.rlim_cur = 100000;
  // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with an
  // error that can be reported.
  sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int code = DosCodeOf([&] { TrimFile("f.txt"); });
  // Limit and handler are restored before the checks, so later tests run under the usual ones
  // whatever the checks find.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(code, kErrDiskWrite);
  EXPECT_TRUE(ReadFileBytes("f.txt") == text);
  EXPECT_FALSE(FileExists("temp##_.@@@"));
}

// A line too long for the memory (the line limit stands in for it) ends the
// cleaning with DOS error 8: the file stays whole, no partial copy stays.
TEST(TrimFile, ALineBeyondTheMemoryLeavesTheFileAsItWas) {
  ScopedTempDir dir;
  // The short first line comes before the 300000 x's, so the copy has already begun when the line
  // passes the limit of 200000 and there is partial work to clear away.
  const std::string text = "first   \r\n" + std::string(300000, 'x') + "   \r\nlast  \r\n";
  WriteFileBytes("f.txt", text, 0640);
  ScopedEnv setting("SYSOPKIT_MAX_LINE", "200000");
  EXPECT_EQ(DosCodeOf([] { TrimFile("f.txt"); }), kErrNotEnoughMemory);
  EXPECT_TRUE(ReadFileBytes("f.txt") == text);
  EXPECT_EQ(ModeOf("f.txt"), 0640u);
  EXPECT_FALSE(FileExists("temp##_.@@@"));
}

TEST(TrimFile, CtrlBreakDuringTheCopyLeavesTheFileAsItWas) {
  ScopedTempDir dir;
  WriteFileBytes("f.txt", "a  \r\nb  \r\n");
  InstallBreakHandler();
  // The handler must be in place first, or SIGINT would end the test program. The break is thus
  // pending before TrimFile starts, and the check that opens each round of CopyTrimmed comes
  // before any line is copied.
  raise(SIGINT);
  EXPECT_THROW(TrimFile("f.txt"), CtrlBreak);
  // Clears the pending break, which would otherwise reach the next code in this process that
  // checks for one.
  ResetBreak();
  EXPECT_EQ(ReadFileBytes("f.txt"), "a  \r\nb  \r\n");
  EXPECT_FALSE(FileExists("temp##_.@@@"));
}

}  // namespace
}  // namespace sysopkit
