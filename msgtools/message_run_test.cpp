#include "msgtools/message_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/signals/ctrl_break.h"
#include "common/host/dos_error.h"
#include "common/replace/rewrite.h"
#include "common/host/sys_calls.h"
#include "common/testing/power_cut.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// Two messages for msgsplit, where a line with "/EX" ends a message wherever it comes. The first
// is one body line long and the second has four, and msgsplit gives them the names TA1 and TB2.
const std::string kTwo =
    "[A1] To: W1XYZ\r\nbody a\r\n/EX\r\n[B2] To: K0ZZZ\r\nx\r\nFrom: W1XYZ\r\ny\r\nbody "
    "b\r\n/EX\r\n";
// Both messages have the four head lines msgsort takes before it looks for an end line. With the
// call W1XYZ both go to M files: A1 through its first line (To) and B2 through its third (From).
const std::string kSortTwo =
    "[A1] To: W1XYZ\r\nd\r\nFrom: K0ZZZ\r\ns\r\nbody a\r\n/EX\r\n"
    "[B2] To: K0ZZZ\r\nd\r\nFrom: W1XYZ\r\ns\r\n/EX\r\n";
// Names W1XYZ in neither To nor From, so msgsort puts it in UC3 for that call.
const std::string kOther = "[C3] To: N0XYZ\r\nd\r\nFrom: K0ZZZ\r\ns\r\n/EX\r\n";

// What a run gave: exit code (-1: raised), the DOS error raised, whether
// Ctrl-Break ended it, stdout and stderr.
struct Result {
  // Stays -1 when the run raises, so a test that expects 0 also fails on an exception, and error
  // then tells which one.
  int code = -1;
  int error = 0;
  bool broke = false;  // ended by CtrlBreak
  std::string out, err;
};

// Runs one program's logic with its output and error captured.
Result Run(int (*run)(const std::vector<std::string>&, std::FILE*, std::FILE*),
           const std::vector<std::string>& params) {
  Result result;
  Captured out, err;
  try {
    result.code = run(params, out.file, err.file);
  } catch (const DosError& error) {
    result.error = error.code;
  } catch (const CtrlBreak&) {
    result.broke = true;
  }
  result.out = out.Text();
  result.err = err.Text();
  return result;
}

// The output directory out/ holds exactly the files of files (name, then
// bytes, in turn) and nothing else.
void ExpectOutputFiles(const std::vector<std::string>& files, const std::string& what) {
  // Collects the expected names so that the directory can be compared as a whole. A leftover
  // partial file or an output under another name fails there, even when the bytes of each expected
  // file are right.
  std::vector<std::string> names;
  for (std::size_t i = 0; i + 1 < files.size(); i += 2) {
    names.push_back(files[i]);
    EXPECT_EQ(ReadFileBytes("out/" + files[i]), files[i + 1]) << what << ": " << files[i];
  }
  // The cases list their files in whatever order reads well, while the vectors are compared
  // element by element.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(DirectoryNames("out"), names) << what;
}

// Two output names of 16 bytes, both of capitals, digits and signs that
// stay as they are in a file name, that libstdc++'s std::hash gives one
// value: its mixing of each 8-byte block can be undone, so the second block
// of the second name is worked out from the first blocks of both. Anyone can
// do this and send the two names over the air.
std::pair<std::string, std::string> NamesOfOneHash(char letter) {
  constexpr std::uint64_t mul = 0xc6a4a7935bd1e995u;
  std::uint64_t inverse = mul;  // Newton's steps give mul's inverse mod 2^64
  for (int i = 0; i < 6; ++i) inverse *= 2 - mul * inverse;
  const auto shift_mix = [](std::uint64_t v) { return v ^ (v >> 47); };
  const auto mix = [&](std::uint64_t k) { return shift_mix(k * mul) * mul; };
  const auto unmix = [&](std::uint64_t d) { return shift_mix(d * inverse) * inverse; };
  const auto load = [](const std::string& s, std::size_t at) {
    std::uint64_t v = 0;
    std::memcpy(&v, s.data() + at, 8);
    return v;
  };
  const auto usable = [](char c) {
    return c > ' ' && c < 0x7f && !(c >= 'a' && c <= 'z') && c != '/' && c != '\\' && c != ']' &&
           c != '.';
  };
  const std::string first = std::string(1, letter) + "COLLIDEAAAAAAA1";
  const std::uint64_t start = 0xc70f6907u ^ (16 * mul);  // the seed and the length
  for (std::uint32_t n = 0;; ++n) {
    std::string second = std::string(1, letter) + "XXXXXXX";
    for (int i = 0; i < 7; ++i) second[1 + i] = static_cast<char>('0' + (n >> (3 * i)) % 8 * 5);
    // After the first block the two states differ by d; the second block
    // of the second name takes d away.
    const std::uint64_t d =
        ((start ^ mix(load(first, 0))) * mul) ^ ((start ^ mix(load(second, 0))) * mul);
    const std::uint64_t block = unmix(mix(load(first, 8)) ^ d);
    second.resize(16);
    std::memcpy(second.data() + 8, &block, 8);
    if (std::all_of(second.begin(), second.end(), usable)) return {first, second};
  }
}

Result Split(const std::vector<std::string>& params) { return Run(RunMsgsplit, params); }
Result Sort(const std::vector<std::string>& params) { return Run(RunMsgsort, params); }

// The member temp is built before SetUp runs, so out is created inside the temporary directory. A
// test that makes its own ScopedTempDir has to create out again there.
struct MessageRun : testing::Test {
  ScopedTempDir temp;
  void SetUp() override { ASSERT_EQ(mkdir("out", 0755), 0); }
};

TEST_F(MessageRun, MsgsplitWritesEachMessageAndErasesTheFile) {
  // Each case ends with the message file erased and nothing on the standard error. The names show
  // the mending: "[../../m.msg]" gives "T.._.._m.msg", with each slash turned into an underscore,
  // and an empty header line gives the bare prefix "T". A last line without a line end, such as
  // "last", is written as "last\r\n".
  struct {
    const char* what;
    // Literals are broken after \x9b because a hex escape takes in each hex digit that follows it:
    // in "\x9b2J" the 2 would become part of the escape.
    std::string bytes;
    std::vector<std::string> params;
    // The directory appears as it was typed, separator included: "out/" gives "out//TA1" and "OUT"
    // stays "OUT", although the file lands in out.
    std::string out;
    std::vector<std::string> files;  // name, bytes, name, bytes...
  } const cases[] = {
      {"two messages",
       kTwo,
       {"m.msg", "out"},
       "out/TA1\nout/TB2\n",
       {"TA1", "[A1] To: W1XYZ\r\nbody a\r\n", "TB2",
        "[B2] To: K0ZZZ\r\nx\r\nFrom: W1XYZ\r\ny\r\nbody b\r\n"}},
      {"a directory written with backslashes",
       "[A1]\r\n/EX\r\n",
       {"m.msg", ".\\out"},
       ".\\out\\TA1\n",
       {"TA1", "[A1]\r\n"}},
      {"a directory ending in its separator",
       "[A1]\r\n/EX\r\n",
       {"m.msg", "out/"},
       "out//TA1\n",
       {"TA1", "[A1]\r\n"}},
      {"the names of the message file and directory in another case",
       "[A1]\r\n/EX\r\n",
       {"M.MSG", "OUT"},
       "OUT/TA1\n",
       {"TA1", "[A1]\r\n"}},
      {"an empty message file", "", {"m.msg", "out"}, "", {}},
      {"only a Ctrl-Z", "\x1a", {"m.msg", "out"}, "", {}},
      {"a last message without an end line",
       "[A1]\r\n/EX\r\n[B2]\r\nlast",
       {"m.msg", "out"},
       "out/TA1\nout/TB2\n",
       {"TA1", "[A1]\r\n", "TB2", "[B2]\r\nlast\r\n"}},
      {"an empty line as a header",
       "[A1]\r\n/EX\r\n\r\nbody\r\n/EX\r\n",
       {"m.msg", "out"},
       "out/TA1\nout/T\n",
       {"T", "\r\nbody\r\n", "TA1", "[A1]\r\n"}},
      {"hostile names",
       "[../../m.msg]\r\n/EX\r\n[/etc/x]\r\n/EX\r\n[\x1b[2J]\r\n/EX\r\n",
       {"m.msg", "out"},
       "out/T.._.._m.msg\nout/T_etc_x\nout/T_[2J\n",
       {"T.._.._m.msg", "[../../m.msg]\r\n", "T_[2J", "[\x1b[2J]\r\n", "T_etc_x", "[/etc/x]\r\n"}},
      {"a lone trailing Ctrl-Z",
       "[A1]\r\n/EX\r\n\x1a\x1a",
       {"m.msg", "out"},
       "out/TA1\n",
       {"TA1", "[A1]\r\n"}},
      // No directory: the names start at the root (here the directory out).
      {"an empty directory parameter",
       "[A1]\r\n/EX\r\n",
       {"m.msg", ""},
       "\\TA1\n",
       {"TA1", "[A1]\r\n"}},
      // A byte above 7Fh stays in the file's name but is shown escaped, as a
      // C1 code (9Bh is CSI) would act on a terminal that is not UTF-8.
      {"bytes above 7Fh in a name",
       "[\x9b"
       "2J\xe9]\r\n/EX\r\n",
       {"m.msg", "out"},
       "out/T\\x9b2J\\xe9\n",
       {"T\x9b"
        "2J\xe9",
        "[\x9b"
        "2J\xe9]\r\n"}},
  };
  for (const auto& c : cases) {
    ScopedTempDir fresh;
    ASSERT_EQ(mkdir("out", 0755), 0);
    // Makes out the root for the case with an empty directory parameter: it prints "\TA1", and the
    // file must then be found in out like those of the other cases.
    ScopedEnv root("SYSOPKIT_ROOT", (fresh.path + "/out").c_str());
    WriteFileBytes("m.msg", c.bytes);
    Result result = Split(c.params);
    EXPECT_EQ(result.code, 0) << c.what << " raised " << result.error;
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.err, "") << c.what;
    EXPECT_FALSE(FileExists("m.msg")) << c.what;
    ExpectOutputFiles(c.files, c.what);
  }
}

TEST_F(MessageRun, WrongParameterCountsGiveTheUsageLineAndTouchNothing) {
  WriteFileBytes("m.msg", kTwo);
  // Counts on both sides of the right one, which is 2 here and 4 for msgsort. Most of the lists
  // name the existing m.msg, so a run that went ahead despite the count would change it or fill
  // out.
  const std::vector<std::string> split_params[] = {{}, {"m.msg"}, {"m.msg", "out", "x"}};
  for (const auto& params : split_params) {
    Result result = Split(params);
    // A wrong count is not reported through the exit code: the run gives 0, and the usage line
    // goes to the standard output.
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out, std::string(kMsgsplitUsage) + "\n") << params.size();
  }
  const std::vector<std::string> sort_params[] = {
      {}, {"m.msg"}, {"m.msg", "m.msg", "W1XYZ"}, {"m.msg", "m.msg", "W1XYZ", "out", "x"}};
  for (const auto& params : sort_params) {
    Result result = Sort(params);
    EXPECT_EQ(result.code, 0);
    // Spelled out instead of taken from kMsgsortUsage, so that a change to the constant, its
    // spelling included, fails here.
    EXPECT_EQ(result.out, "Program terminated...need 4 paramaters\n") << params.size();
  }
  EXPECT_EQ(ReadFileBytes("m.msg"), kTwo);
  EXPECT_EQ(DirectoryNames("out"), std::vector<std::string>{});
}

// A usage line that cannot be written is a failed write, never an end
// reported as done.
TEST_F(MessageRun, AUsageLineThatCannotBeWrittenIsError101) {
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  Captured err;
  EXPECT_EQ(DosCodeOf([&] { RunMsgsplit({"m.msg"}, full, err.file); }), 101);
  std::clearerr(full);
  EXPECT_EQ(DosCodeOf([&] { RunMsgsort({"m.msg"}, full, err.file); }), 101);
  std::fclose(full);
}

TEST_F(MessageRun, AMissingMessageFileEndsTheRunSilently) {
  // A regular file used as a directory: "plain/m.msg" fails because a part of the path is no
  // directory, a different error from a missing name, yet it must count as missing too.
  WriteFileBytes("plain", "x");
  for (const char* name : {"missing.msg", "nodir/m.msg", "plain/m.msg"}) {
    Result result = Split({name, "out"});
    EXPECT_EQ(result.code, 0) << name << " raised " << result.error;
    EXPECT_EQ(result.out, "") << name;
    EXPECT_EQ(result.err, "") << name;
  }
  EXPECT_EQ(DirectoryNames("out"), std::vector<std::string>{});
}

// Only a missing message file ends the run silently: one that is there but
// cannot be read is the run-time error, before anything is written.
TEST_F(MessageRun, AMessageFileThatIsThereButCannotBeReadIsARuntimeError) {
  ASSERT_EQ(mkdir("adir", 0755), 0);
  // A plain open of a fifo for reading waits until a writer comes, and none does here. The run has
  // to refuse it with an error and not hang.
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  WriteFileBytes("unreadable.msg", kTwo, 0200);  // as root too: the mode bits decide
  WriteFileBytes("eio.msg", kTwo);
  WriteFileBytes("enospc.msg", kTwo);
  // Starts from the host's calls and replaces open alone, so the rest of the run works on real
  // files.
  SysCalls failing = HostSysCalls();
  failing.open = [](const char* path, int flags, mode_t mode) {
    const std::string_view name = path;
    // Compared by ending, since the path that reaches open may carry a directory in front of the
    // name.
    const bool eio = name.ends_with("eio.msg"), enospc = name.ends_with("enospc.msg");
    if (eio || enospc) {
      errno = eio ? EIO : ENOSPC;
      return -1;
    }
    return HostSysCalls().open(path, flags, mode);
  };
  // What is there but is no regular file, or lacks the owner's read bit, gives access denied. The
  // two injected errors keep codes of their own: EIO becomes 160 and ENOSPC becomes kErrDiskWrite.
  struct {
    const char* name;
    int error;
  } const cases[] = {
      {"adir", kErrAccessDenied},
      {"fifo", kErrAccessDenied},
      {"/dev/null", kErrAccessDenied},
      {"unreadable.msg", kErrAccessDenied},
      {"eio.msg", 160},
      {"enospc.msg", kErrDiskWrite},
  };
  ScopedSysCalls calls(failing);
  for (const auto& c : cases) {
    Result split = Split({c.name, "out"});
    EXPECT_EQ(split.error, c.error) << c.name;
    EXPECT_EQ(split.out, "") << c.name;
    // msgsort: as the first file, and as the second after a first that is
    // missing; the first is never split when the second fails so.
    WriteFileBytes("a.msg", kSortTwo);
    // In the last of the three orders a.msg is readable and comes first, yet the run must print
    // nothing and leave out empty. That holds only while both message files are opened before the
    // first message is written.
    for (const std::vector<std::string>& params :
         {std::vector<std::string>{c.name, "a.msg", "W1XYZ", "out"},
          std::vector<std::string>{"missing.msg", c.name, "W1XYZ", "out"},
          std::vector<std::string>{"a.msg", c.name, "W1XYZ", "out"}}) {
      Result sort = Sort(params);
      EXPECT_EQ(sort.error, c.error) << c.name;
      EXPECT_EQ(sort.out, "") << c.name;
    }
    EXPECT_EQ(ReadFileBytes("a.msg"), kSortTwo) << c.name;
    EXPECT_EQ(DirectoryNames("out"), std::vector<std::string>{}) << c.name;
  }
  EXPECT_TRUE(FileExists("adir"));
  EXPECT_TRUE(FileExists("fifo"));
  for (const char* name : {"unreadable.msg", "eio.msg", "enospc.msg"})
    EXPECT_EQ(ReadFileBytes(name), kTwo) << name;
}

// A second run while one is at work on a message file's directory (or a
// rewrite in place there) is refused before it writes anything.
TEST_F(MessageRun, ASecondRunOnTheMessageFilesDirectoryIsRefusedAtItsStart) {
  ASSERT_EQ(mkdir("msgs", 0755), 0);
  WriteFileBytes("msgs/m.msg", kTwo);
  WriteFileBytes("a.msg", kSortTwo);
  // Takes the same lock a run takes and holds it in this process, which stands in for a run at
  // work in msgs. The directory of a.msg stays free.
  Descriptor lock = LockDirectoryHost("msgs", "msgs/m.msg");
  ASSERT_GE(lock.fd, 0);
  // The locked directory comes once as the first file and once as the second. In the second order
  // a.msg could be locked and split, but the refusal has to come before its first name is printed.
  const std::vector<std::string> sort_params[] = {{"msgs/m.msg", "a.msg", "W1XYZ", "out"},
                                                  {"a.msg", "msgs/m.msg", "W1XYZ", "out"}};
  Result split = Split({"msgs/m.msg", "out"});
  EXPECT_EQ(split.error, kErrAccessDenied);
  EXPECT_EQ(split.out, "");
  for (const auto& params : sort_params) {
    Result sort = Sort(params);
    EXPECT_EQ(sort.error, kErrAccessDenied) << params[0];
    EXPECT_EQ(sort.out, "") << params[0];
  }
  EXPECT_EQ(ReadFileBytes("msgs/m.msg"), kTwo);
  EXPECT_EQ(ReadFileBytes("a.msg"), kSortTwo);
  EXPECT_EQ(DirectoryNames("out"), std::vector<std::string>{});
  // The same command succeeds once the lock is released, which shows that the lock alone caused
  // the refusals above.
  Close(lock);
  EXPECT_EQ(Split({"msgs/m.msg", "out"}).code, 0);
  EXPECT_FALSE(FileExists("msgs/m.msg"));
}

// The message file is erased only when everything it held, but its end
// lines of "/EX" and blanks, stands in the output files the run leaves; else it
// stays, with one line on the standard error, and the run goes on.
TEST_F(MessageRun, MsgsplitKeepsTheMessageFileWhenSomethingOfItIsInNoFile) {
  const std::string cut(55, 'n');  // "out/" and "T" leave 55 bytes of a name
  struct {
    const char* what;
    std::vector<std::string> before;  // files in out before the run: name, bytes...
    std::string bytes;
    std::string out;
    std::string err;                 // "": the message file is erased
    std::vector<std::string> files;  // name, bytes, name, bytes...
  } const cases[] = {
      {"lines ended by LF alone",
       {},
       "[1] To: N0XYZ\nbody\n/EX\n[2] To: K0ZZZ\nx\n/EX\n",
       "out/T1\n",
       "msgsplit: kept m.msg: message 1 (line 1, out/T1) ends at line 1, which holds more than "
       "\"/EX\" and is in no file; the file's lines end in LF without CR\n",
       {"T1", ""}},
      {"/EX inside the text of a header",
       {},
       "[1230] To: N0XYZ Subj: /EXAM\r\nbody\r\n/EX\r\n",
       "out/T1230\nout/T\n",
       "msgsplit: kept m.msg: message 1 (line 1, out/T1230) ends at line 1, which holds more than "
       "\"/EX\" and is in no file\n",
       {"T", "body\r\n", "T1230", ""}},
      {"/EX inside a body line",
       {},
       "[A1]\r\nok\r\nsee /EX here\r\n[B2]\r\n/EX\r\n",
       "out/TA1\nout/TB2\n",
       "msgsplit: kept m.msg: message 1 (line 1, out/TA1) ends at line 3, which holds more than "
       "\"/EX\" and is in no file\n",
       {"TA1", "[A1]\r\nok\r\n", "TB2", "[B2]\r\n"}},
      {"two messages of one name",
       {},
       "[A1]\r\none\r\n/EX\r\n[A1]\r\ntwo\r\n/EX\r\n",
       "out/TA1\nout/TA1\n",
       "msgsplit: kept m.msg: message 2 (line 4, out/TA1) replaced the file of an earlier message, "
       "which is in no file now\n",
       {"TA1", "[A1]\r\ntwo\r\n"}},
      {"names that differ only in case",
       {},
       "[abc]\r\n/EX\r\n[ABC]\r\n/EX\r\n",
       "out/Tabc\nout/Tabc\n",
       "msgsplit: kept m.msg: message 2 (line 3, out/Tabc) replaced the file of an earlier "
       "message, "
       "which is in no file now\n",
       {"Tabc", "[ABC]\r\n"}},
      {"names equal once mended",
       {},
       "[a/b]\r\n/EX\r\n[a\\b]\r\n/EX\r\n",
       "out/Ta_b\nout/Ta_b\n",
       "msgsplit: kept m.msg: message 2 (line 3, out/Ta_b) replaced the file of an earlier "
       "message, "
       "which is in no file now\n",
       {"Ta_b", "[a\\b]\r\n"}},
      {"names equal up to the cut",
       {},
       "[" + cut + "1]\r\n/EX\r\n[" + cut + "2]\r\n/EX\r\n",
       "out/T" + cut + "\nout/T" + cut + "\n",
       "msgsplit: kept m.msg: message 2 (line 3, out/T" + cut +
           ") replaced the file of an earlier message, which is in no file now\n",
       {"T" + cut, "[" + cut + "2]\r\n"}},
      {"several losses: the first is named",
       {},
       "[A1] one\r\nx /EX\r\n[A1] two\r\n/EX\r\n[A1] three\r\n/EX\r\n",
       "out/TA1\nout/TA1\nout/TA1\n",
       "msgsplit: kept m.msg: message 1 (line 1, out/TA1) ends at line 2, which holds more than "
       "\"/EX\" and is in no file (3 losses in all)\n",
       {"TA1", "[A1] three\r\n"}},
      // A file that was there before the run is replaced as ever: nothing
      // of the message file is lost. Its name is shown as it is on disk.
      {"a file of the name from before the run",
       {"TA1", "old\r\n", "tb2", "old\r\n"},
       "[A1]\r\n/EX\r\n[B2]\r\n/EX\r\n",
       "out/TA1\nout/tb2\n",
       "",
       {"TA1", "[A1]\r\n", "tb2", "[B2]\r\n"}},
      {"one message twice, byte for byte",
       {},
       "[A1]\r\nsame\r\n/EX\r\n[A1]\r\nsame\r\n/EX\r\n",
       "out/TA1\nout/TA1\n",
       "",
       {"TA1", "[A1]\r\nsame\r\n"}},
      {"/EX with blanks around it loses nothing",
       {},
       "[A1]\r\nx\r\n/EX \r\n[B2]\r\n\t/EX\r\n[C3]\r\n \t/EX\t \r\n",
       "out/TA1\nout/TB2\nout/TC3\n",
       "",
       {"TA1", "[A1]\r\nx\r\n", "TB2", "[B2]\r\n", "TC3", "[C3]\r\n"}},
      {"/EX with other bytes than blanks around it",
       {},
       "[A1]\r\n/EX\f\r\n",
       "out/TA1\n",
       "msgsplit: kept m.msg: message 1 (line 1, out/TA1) ends at line 2, which holds more than "
       "\"/EX\" and is in no file\n",
       {"TA1", "[A1]\r\n"}},
      {"/EX alone and /ex in small letters lose nothing",
       {},
       "[A1]\r\nend with /ex\r\n/ex\r\n/EX\r\n",
       "out/TA1\n",
       "",
       {"TA1", "[A1]\r\nend with /ex\r\n/ex\r\n"}},
  };
  for (const auto& c : cases) {
    ScopedTempDir fresh;
    ASSERT_EQ(mkdir("out", 0755), 0);
    for (std::size_t i = 0; i < c.before.size(); i += 2)
      WriteFileBytes("out/" + c.before[i], c.before[i + 1]);
    WriteFileBytes("m.msg", c.bytes);
    Result result = Split({"m.msg", "out"});
    EXPECT_EQ(result.code, 0) << c.what << " raised " << result.error;
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
    if (c.err.empty()) {
      EXPECT_FALSE(FileExists("m.msg")) << c.what;
    } else {
      EXPECT_EQ(ReadFileBytes("m.msg"), c.bytes) << c.what;
    }
    ExpectOutputFiles(c.files, c.what);
  }
}

// msgsort erases neither file before both are split, since a message of the
// second may take the file of one of the first.
TEST_F(MessageRun, MsgsortKeepsEachMessageFileOfWhichSomethingIsInNoFile) {
  const std::string head = "To: N0XYZ\r\nd\r\nFrom: K0ZZZ\r\ns\r\n";
  struct {
    const char* what;
    std::string first, second;  // second "": no second file
    std::string out;
    std::string err;
    std::vector<std::string> left;   // message files still there
    std::vector<std::string> files;  // name, bytes...
  } const cases[] = {
      {"a message of the second on the file of one of the first",
       "[1] " + head + "/EX\r\n[2] " + head + "/EX\r\n",
       "[1] " + head + "body\r\n/EX\r\n",
       "out/U1\nout/U2\nout/U1\n",
       "msgsort: kept a.msg: message 1 of b.msg (line 1, out/U1) replaced the file of a message of "
       "a.msg, which is in no file now\n",
       {"a.msg"},
       {"U1", "[1] " + head + "body\r\n", "U2", "[2] " + head}},
      // The first file stays open to the end: were it erased first, the
      // second's U2 could get its inode on ext4 and then be refused as "a
      // message file being split" when the second U2 replaces it.
      {"two messages of one name in the second",
       "[1] " + head + "/EX\r\n",
       "[2] " + head + "/EX\r\n[2] " + head + "again\r\n/EX\r\n",
       "out/U1\nout/U2\nout/U2\n",
       "msgsort: kept b.msg: message 2 (line 6, out/U2) replaced the file of an earlier message, "
       "which is in no file now\n",
       {"b.msg"},
       {"U1", "[1] " + head, "U2", "[2] " + head + "again\r\n"}},
      // The same message in both files (a bulletin that came twice).
      {"one message in both files, byte for byte",
       "[1] " + head + "/EX\r\n",
       "[1] " + head + "/EX\r\n",
       "out/U1\nout/U1\n",
       "",
       {},
       {"U1", "[1] " + head}},
      // The second's copy stands for the first's message too: when a later
      // message of the name replaces it, both have lost theirs.
      {"one message in both files, then other bytes of its name",
       "[1] " + head + "/EX\r\n",
       "[1] " + head + "/EX\r\n[1] " + head + "other\r\n/EX\r\n",
       "out/U1\nout/U1\nout/U1\n",
       "msgsort: kept a.msg: message 2 of b.msg (line 6, out/U1) replaced the file of a message of "
       "a.msg, which is in no file now\n"
       "msgsort: kept b.msg: message 2 (line 6, out/U1) replaced the file of an earlier message, "
       "which is in no file now\n",
       {"a.msg", "b.msg"},
       {"U1", "[1] " + head + "other\r\n"}},
      {"an end line of /EX and blanks",
       "[1] " + head + "body\r\n /EX\t\r\n",
       "",
       "out/U1\n",
       "",
       {},
       {"U1", "[1] " + head + "body\r\n"}},
      {"an end line that holds more than /EX",
       "[1] " + head + "body\r\nno more /EX\r\n",
       "",
       "out/U1\n",
       "msgsort: kept a.msg: message 1 (line 1, out/U1) ends at line 6, which holds more than "
       "\"/EX\" and is in no file\n",
       {"a.msg"},
       {"U1", "[1] " + head + "body\r\n"}},
      // The head lines are taken whatever they hold: the bytes of a file of
      // LF line ends all stand in its message's file.
      {"lines ended by LF alone",
       "[1] To: N0XYZ\nd\n/EX\n",
       "",
       "out/U1\n",
       "",
       {},
       {"U1", "[1] To: N0XYZ\nd\n/EX\n\r\n\r\n\r\n\r\n"}},
  };
  for (const auto& c : cases) {
    ScopedTempDir fresh;
    ASSERT_EQ(mkdir("out", 0755), 0);
    WriteFileBytes("a.msg", c.first);
    if (!c.second.empty()) WriteFileBytes("b.msg", c.second);
    Result result = Sort({"a.msg", "b.msg", "W1XYZ", "out"});
    EXPECT_EQ(result.code, 0) << c.what << " raised " << result.error;
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
    std::vector<std::string> left;
    for (const char* name : {"a.msg", "b.msg"}) {
      if (FileExists(name)) left.push_back(name);
    }
    EXPECT_EQ(left, c.left) << c.what;
    if (FileExists("a.msg")) {
      EXPECT_EQ(ReadFileBytes("a.msg"), c.first) << c.what;
    }
    ExpectOutputFiles(c.files, c.what);
  }
}

// Two names of one hash are two files: the mark of one is never taken for
// the other, neither to blame a message file nor to clear one.
TEST_F(MessageRun, NamesOfOneHashAreNeverTakenForEachOther) {
  for (const char letter : {'U', 'T'}) {
    const auto [one, two] = NamesOfOneHash(letter);
    ASSERT_NE(one, two);
    if (std::hash<std::string_view>{}(one) != std::hash<std::string_view>{}(two))
      GTEST_SKIP() << "this library's std::hash is another one";
  }
  const std::string head = " To: N0XYZ\r\nd\r\nFrom: K0ZZZ\r\ns\r\n";
  {
    // msgsort: a message of the second file takes the first's file.
    const auto [one, two] = NamesOfOneHash('U');
    WriteFileBytes("a.msg", "[" + one.substr(1) + "]" + head + "/EX\r\n");
    const std::string second = "[" + two.substr(1) + "]" + head + "/EX\r\n[" + one.substr(1) + "]" +
                               head + "other\r\n/EX\r\n";
    WriteFileBytes("b.msg", second);
    Result result = Sort({"a.msg", "b.msg", "W1XYZ", "out"});
    EXPECT_EQ(result.code, 0) << result.error;
    EXPECT_EQ(result.out, "out/" + one + "\nout/" + two + "\nout/" + one + "\n");
    EXPECT_EQ(result.err,
              "msgsort: kept a.msg: message 2 of b.msg (line 6, out/" + one +
                  ") replaced the file of a message of a.msg, which is in no file now\n");
    EXPECT_TRUE(FileExists("a.msg"));
    EXPECT_FALSE(FileExists("b.msg"));
    ExpectOutputFiles({one, "[" + one.substr(1) + "]" + head + "other\r\n", two,
                       "[" + two.substr(1) + "]" + head},
                      "msgsort");
  }
  {
    // msgsplit: a file from before the run is replaced as ever, after a
    // message of the other name.
    ScopedTempDir fresh;
    ASSERT_EQ(mkdir("out", 0755), 0);
    const auto [one, two] = NamesOfOneHash('T');
    WriteFileBytes("out/" + one, "old\r\n");
    WriteFileBytes("m.msg", "[" + two.substr(1) + "]\r\n/EX\r\n[" + one.substr(1) + "]\r\n/EX\r\n");
    Result result = Split({"m.msg", "out"});
    EXPECT_EQ(result.code, 0) << result.error;
    EXPECT_EQ(result.out, "out/" + two + "\nout/" + one + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(FileExists("m.msg"));
    ExpectOutputFiles({one, "[" + one.substr(1) + "]\r\n", two, "[" + two.substr(1) + "]\r\n"},
                      "msgsplit");
  }
}

// A run while another is at work in the output directory (a run from
// message files elsewhere, or a rewrite in place there) is refused before it
// writes anything. A directory that holds a message file and the output
// files too is locked once.
TEST_F(MessageRun, ASecondRunIntoTheOutputDirectoryIsRefusedAtItsStart) {
  WriteFileBytes("m.msg", kTwo);
  WriteFileBytes("a.msg", kSortTwo);
  Descriptor lock = LockDirectoryHost("out", "out");
  ASSERT_GE(lock.fd, 0);
  Result split = Split({"m.msg", "out"});
  EXPECT_EQ(split.error, kErrAccessDenied);
  EXPECT_EQ(split.out, "");
  Result sort = Sort({"a.msg", "m.msg", "W1XYZ", "out"});
  EXPECT_EQ(sort.error, kErrAccessDenied);
  EXPECT_EQ(sort.out, "");
  EXPECT_EQ(ReadFileBytes("m.msg"), kTwo);
  EXPECT_EQ(ReadFileBytes("a.msg"), kSortTwo);
  EXPECT_EQ(DirectoryNames("out"), std::vector<std::string>{});
  Close(lock);
  WriteFileBytes("out/m.msg", kTwo);
  Result inside = Split({"out/m.msg", "out"});
  EXPECT_EQ(inside.code, 0) << inside.error;
  WriteFileBytes("out/a.msg", kSortTwo);
  WriteFileBytes("out/b.msg", kOther);
  Result both_inside = Sort({"out/a.msg", "out/b.msg", "W1XYZ", "out"});
  EXPECT_EQ(both_inside.code, 0) << both_inside.error;
  EXPECT_EQ(DirectoryNames("out"), (std::vector<std::string>{"MA1", "MB2", "TA1", "TB2", "UC3"}));
}

// The copies that killed runs left in the output directory (a replaced
// file's, half written) go at the next run there; a live run's stays.
TEST_F(MessageRun, TheCopiesOfKilledRunsInTheOutputDirectoryGo) {
  const std::string ended = ".sysopkit-" + std::to_string(EndedProcessId()) + "-1.tmp";
  const std::string live = ".sysopkit-" + std::to_string(getpid()) + "-1.tmp";
  for (const bool sort : {false, true}) {
    SCOPED_TRACE(sort ? "msgsort" : "msgsplit");
    WriteFileBytes("m.msg", kTwo);
    WriteFileBytes("out/" + ended, "[A1] half of a mess", 0600);
    WriteFileBytes("out/" + live, "being written", 0600);
    Result run = sort ? Sort({"m.msg", "none.msg", "W1XYZ", "out"}) : Split({"m.msg", "out"});
    EXPECT_EQ(run.code, 0) << run.error;
    const std::vector<std::string> names = DirectoryNames("out");
    EXPECT_EQ(std::count(names.begin(), names.end(), ended), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), live), 1);
  }
}

// A message file written over in place while it was split, to the same size
// and with its time of change put back, is not erased.
TEST_F(MessageRun, AMessageFileWrittenOverWhileItWasSplitIsKept) {
  WriteFileBytes("m.msg", kTwo);
  WaitForTheStampClockToPass("m.msg");
  SysCalls editing = HostSysCalls();
  // Between the last output file and the erase, as the sync is made.
  editing.syncfs = [](int fd) {
    struct stat before {};
    const int file = open("m.msg", O_WRONLY);
    if (file < 0 || fstat(file, &before) != 0 || pwrite(file, "[Z9", 3, 0) != 3) std::abort();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    if (futimens(file, times) != 0) std::abort();
    close(file);
    return HostSysCalls().syncfs(fd);
  };
  ScopedSysCalls calls(editing);
  Result result = Split({"m.msg", "out"});
  EXPECT_EQ(result.error, kErrAccessDenied);
  EXPECT_EQ(result.out, "out/TA1\nout/TB2\n");
  EXPECT_EQ(ReadFileBytes("m.msg"), "[Z9" + kTwo.substr(3));
}

// A run that ends with 0 has its work on disk: every replacing copy synced
// before its rename, every output file synced before a message file is
// erased, and each erased file's directory synced once after its erase, so
// that a power cut after the run brings no message file back to be split
// again.
TEST_F(MessageRun, WhatARunReportsDoneIsOnDiskWhenItEnds) {
  ASSERT_EQ(mkdir("in", 0755), 0);
  WriteFileBytes("out/TA1", "old\r\n");
  WriteFileBytes("out/MA1", "old\r\n");
  WriteFileBytes("m.msg", kTwo);
  WriteFileBytes("a.msg", kSortTwo);
  WriteFileBytes("in/b.msg", kOther);
  struct {
    const char* what;
    std::function<Result()> run;
    std::vector<std::string> erased;  // in order
    long dir_syncs;                   // after the last erase
  } const cases[] = {
      {"msgsplit",
       [] {
         return Split({"m.msg", "out"});
       },
       {"m.msg"},
       1},
      {"msgsort of files in two directories",
       [] {
         return Sort({"a.msg", "in/b.msg", "W1XYZ", "out"});
       },
       {"a.msg", "in/b.msg"},
       2},
  };
  for (const auto& c : cases) {
    Result result;
    // The calls that decide what a power cut leaves, in order, as the
    // power-cut recorder names them: each write, sync, rename and erase
    // (with the name erased) of a file in the tree.
    const PowerCutRun run = RecordPowerCut(".", [&] {
      result = c.run();
      return result.code;
    });
    EXPECT_EQ(result.code, 0) << c.what << ": " << result.error;
    std::vector<std::string> trace;
    for (std::size_t i = 1; i < run.steps.size(); ++i) trace.push_back(run.steps[i].op);
    const auto is = [](const std::string& call, const char* kind) {
      return call.starts_with(std::string(kind) + "(");
    };
    bool synced = false;  // since the last write
    std::vector<std::string> erased;
    for (const std::string& call : trace) {
      if (is(call, "write")) synced = false;
      if (call == "syncfs") synced = true;
      if (is(call, "rename")) {
        EXPECT_TRUE(synced) << c.what << ": " << call << " before its data's sync";
      }
      if (is(call, "unlink")) {
        EXPECT_TRUE(synced) << c.what << ": " << call << " before the output's sync";
        erased.push_back(call.substr(7, call.size() - 8));
      }
    }
    EXPECT_EQ(erased, c.erased) << c.what;
    const auto last_erase =
        std::find(trace.rbegin(), trace.rend(), "unlink(" + c.erased.back() + ")");
    const auto fsync = [&](const std::string& call) { return is(call, "fsync"); };
    EXPECT_EQ(std::count_if(trace.rbegin(), last_erase, fsync), c.dir_syncs) << c.what;
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(), fsync), c.dir_syncs) << c.what;
  }
  EXPECT_EQ(ReadFileBytes("out/TA1"), "[A1] To: W1XYZ\r\nbody a\r\n");
  EXPECT_EQ(ReadFileBytes("out/MA1"), "[A1] To: W1XYZ\r\nd\r\nFrom: K0ZZZ\r\ns\r\nbody a\r\n");
}

// A failure before every message is out leaves the message file in place,
// the files written before it stay and no partial file is left.
TEST_F(MessageRun, AFailureBeforeTheEraseLeavesTheMessageFile) {
  struct {
    const char* what;
    std::vector<std::string> params;
    std::function<void()> prepare;
    int error;
    std::string out;
    std::vector<std::string> names;
  } const cases[] = {
      {"a missing output directory",
       {"m.msg", "nodir"},
       [] {},
       kErrPathNotFound,
       "nodir/TA1\n",
       {}},
      {"an output name that is a directory",
       {"m.msg", "out"},
       [] { mkdir("out/TB2", 0755); },
       kErrAccessDenied,
       "out/TA1\nout/TB2\n",
       {"TA1", "TB2"}},
      {"a read-only output file",
       {"m.msg", "out"},
       [] { WriteFileBytes("out/tb2", "old", 0444); },
       kErrAccessDenied,
       "out/TA1\nout/tb2\n",
       {"TA1", "tb2"}},
      {"the message file itself as an output name",
       {"out/TB2", "out"},
       [] { WriteFileBytes("out/TB2", kTwo); },
       kErrAccessDenied,
       "out/TA1\nout/TB2\n",
       {"TA1", "TB2"}},
      {"an output name that is a directory after a file replaced",
       {"m.msg", "out"},
       [] {
         WriteFileBytes("out/TA1", "old\r\n");
         mkdir("out/TB2", 0755);
       },
       kErrAccessDenied,
       "out/TA1\nout/TB2\n",
       {"TA1", "TB2"}},
  };
  for (const auto& c : cases) {
    ScopedTempDir fresh;
    ASSERT_EQ(mkdir("out", 0755), 0);
    WriteFileBytes("m.msg", kTwo);
    c.prepare();
    Result result = Split(c.params);
    EXPECT_EQ(result.error, c.error) << c.what;
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(ReadFileBytes(c.params[0]), kTwo) << c.what;
    EXPECT_EQ(DirectoryNames("out"), c.names) << c.what;
    if (!c.names.empty() && c.names[0] == "TA1") {
      EXPECT_EQ(ReadFileBytes("out/TA1"), "[A1] To: W1XYZ\r\nbody a\r\n") << c.what;
    }
  }
}

TEST_F(MessageRun, AReadOnlyMessageFileIsError5AfterEveryMessageIsOut) {
  // Mode 0444 leaves the file readable, so the split runs to its end and the refusal comes at the
  // erase: both names are printed, both files stay, and so does the message file.
  WriteFileBytes("m.msg", kTwo, 0444);
  Result result = Split({"m.msg", "out"});
  EXPECT_EQ(result.error, kErrAccessDenied);
  EXPECT_EQ(result.out, "out/TA1\nout/TB2\n");
  EXPECT_EQ(DirectoryNames("out"), (std::vector<std::string>{"TA1", "TB2"}));
  EXPECT_EQ(ReadFileBytes("m.msg"), kTwo);
}

TEST_F(MessageRun, AMessageFileWithTextAfterItsCtrlZIsKept) {
  // The text ends at the Ctrl-Z, so B2 is never split and would be lost with the file. Ctrl-Z
  // bytes with nothing else after them do not keep a file, as the case of a lone trailing Ctrl-Z
  // shows.
  const std::string bytes = "[A1]\r\n/EX\r\n\x1a[B2] more\r\n/EX\r\n";
  struct {
    // The notice shows the escape byte of the second name as the four characters \x1b, so a file
    // name cannot send control codes to the terminal.
    std::string name;
    std::string notice;
  } const cases[] = {
      {"m.msg", "msgsplit: kept m.msg: it holds text after the Ctrl-Z that ends its messages\n"},
      {"m\x1b[2J.msg",
       "msgsplit: kept m\\x1b[2J.msg: it holds text after the Ctrl-Z that ends its messages\n"},
  };
  // Both cases share one out. The second run replaces the TA1 of the first, which counts as a file
  // from before the run and adds no notice.
  for (const auto& c : cases) {
    WriteFileBytes(c.name, bytes);
    Result result = Split({c.name, "out"});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out, "out/TA1\n");
    EXPECT_EQ(result.err, c.notice);
    EXPECT_EQ(ReadFileBytes(c.name), bytes);
    EXPECT_EQ(DirectoryNames("out"), (std::vector<std::string>{"TA1"}));
  }
}

// A message file reached by a link: the name given is erased, the file it
// led to stays.
TEST_F(MessageRun, AMessageFileThatIsALinkLosesTheLink) {
  WriteFileBytes("real.msg", kTwo);
  ASSERT_EQ(symlink("real.msg", "link.msg"), 0);
  Result result = Split({"link.msg", "out"});
  EXPECT_EQ(result.code, 0) << result.error;
  EXPECT_EQ(result.out, "out/TA1\nout/TB2\n");
  struct stat st {};
  // lstat looks at the link itself. With stat, a link left behind after its target was erased
  // would also fail and pass for a removed link.
  EXPECT_NE(lstat("link.msg", &st), 0);
  EXPECT_EQ(ReadFileBytes("real.msg"), kTwo);
}

TEST_F(MessageRun, CtrlBreakLeavesTheMessageFileAndNoPartialFile) {
  // Has to come before the raise, since the default action of SIGINT would end the test process.
  InstallBreakHandler();
  WriteFileBytes("m.msg", kTwo);
  // The break is already pending when the run starts. It must end the run as CtrlBreak, with no
  // file left in out.
  std::raise(SIGINT);
  EXPECT_TRUE(Split({"m.msg", "out"}).broke);
  // Clears the pending break, which would otherwise also end the runs of later tests in this
  // process.
  ResetBreak();
  EXPECT_EQ(ReadFileBytes("m.msg"), kTwo);
  EXPECT_EQ(DirectoryNames("out"), std::vector<std::string>{});
}

TEST_F(MessageRun, MsgsortEmptiesTheFirstFileAndThenTheSecond) {
  // The call is compared with its case: "w1xyz" matches nothing, so all three messages go to U
  // files. When a.msg is given twice, the second time as "A.MSG", its messages come out once and
  // the run still ends with 0; b.msg stays because no parameter names it.
  struct {
    const char* what;
    std::vector<std::string> params;
    bool first, second;  // which files there are
    std::string out;
    std::vector<std::string> names;
    std::vector<std::string> left;  // message files still there
  } const cases[] = {
      {"both files",
       {"a.msg", "b.msg", "W1XYZ", "out"},
       true,
       true,
       "out/MA1\nout/MB2\nout/UC3\n",
       {"MA1", "MB2", "UC3"},
       {}},
      {"the first missing",
       {"a.msg", "b.msg", "W1XYZ", "out"},
       false,
       true,
       "out/UC3\n",
       {"UC3"},
       {}},
      {"the second missing",
       {"a.msg", "b.msg", "W1XYZ", "out"},
       true,
       false,
       "out/MA1\nout/MB2\n",
       {"MA1", "MB2"},
       {}},
      {"both missing", {"a.msg", "b.msg", "W1XYZ", "out"}, false, false, "", {}, {}},
      {"the same file twice",
       {"a.msg", "A.MSG", "W1XYZ", "out"},
       true,
       true,
       "out/MA1\nout/MB2\n",
       {"MA1", "MB2"},
       {"b.msg"}},
      {"a call in lower case",
       {"a.msg", "b.msg", "w1xyz", "out"},
       true,
       true,
       "out/UA1\nout/UB2\nout/UC3\n",
       {"UA1", "UB2", "UC3"},
       {}},
      {"a directory written with backslashes",
       {"a.msg", "b.msg", "W1XYZ", ".\\out"},
       false,
       true,
       ".\\out\\UC3\n",
       {"UC3"},
       {}},
  };
  for (const auto& c : cases) {
    ScopedTempDir fresh;
    ASSERT_EQ(mkdir("out", 0755), 0);
    if (c.first) WriteFileBytes("a.msg", kSortTwo);
    if (c.second) WriteFileBytes("b.msg", kOther);
    Result result = Sort(c.params);
    EXPECT_EQ(result.code, 0) << c.what << " raised " << result.error;
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(DirectoryNames("out"), c.names) << c.what;
    std::vector<std::string> left;
    for (const char* name : {"a.msg", "b.msg"}) {
      if (FileExists(name)) left.push_back(name);
    }
    EXPECT_EQ(left, c.left) << c.what;
  }
}

TEST_F(MessageRun, MsgsortWritesTheFourHeadLinesWhateverTheyHold) {
  WriteFileBytes("a.msg", "[1] To: W1XYZ\r\n/EX\r\n[2]\r\nx\r\nbody\r\n/EX\r\n[3]\r\n");
  Result result = Sort({"a.msg", "b.msg", "W1XYZ", "out"});
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.out, "out/M1\nout/U3\n");
  EXPECT_EQ(ReadFileBytes("out/M1"), "[1] To: W1XYZ\r\n/EX\r\n[2]\r\nx\r\nbody\r\n");
  EXPECT_EQ(ReadFileBytes("out/U3"), "[3]\r\n\r\n\r\n\r\n");
  EXPECT_FALSE(FileExists("a.msg"));
}

TEST_F(MessageRun, MsgsortCutsTheCallToSixCharacters) {
  WriteFileBytes(
      "a.msg",
      "[1] To: W1XYZQR\r\nd\r\nFrom: N0XYZ\r\ns\r\n/EX\r\n[2] To: W1XYZ\r\nd\r\nf\r\ns\r\n/EX\r\n");
  // W1XYZQQ is cut to W1XYZQ. That is found in the W1XYZQR of message 1, which goes to M1, but the
  // whole call would not be. Message 2 has only W1XYZ, shorter than the cut call, and goes to U2.
  Result result = Sort({"a.msg", "b.msg", "W1XYZQQ", "out"});
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.out, "out/M1\nout/U2\n");
}

TEST_F(MessageRun, AFailureInTheFirstFileLeavesBoth) {
  WriteFileBytes("a.msg", kSortTwo);
  WriteFileBytes("b.msg", kOther);
  // A directory at the name of the second message makes the first file fail halfway, after MA1 is
  // out.
  ASSERT_EQ(mkdir("out/MB2", 0755), 0);
  Result result = Sort({"a.msg", "b.msg", "W1XYZ", "out"});
  EXPECT_EQ(result.error, kErrAccessDenied);
  EXPECT_EQ(result.out, "out/MA1\nout/MB2\n");
  EXPECT_EQ(ReadFileBytes("a.msg"), kSortTwo);
  EXPECT_EQ(ReadFileBytes("b.msg"), kOther);
  // No UC3 here: the run stopped before it split b.msg. MA1 stays although a.msg was not erased,
  // and MB2 is the directory made above.
  EXPECT_EQ(DirectoryNames("out"), (std::vector<std::string>{"MA1", "MB2"}));
}

}  // namespace
}  // namespace sysopkit
