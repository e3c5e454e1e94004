/*
 * Drives a console without a real terminal: keys come from a pipe or a pseudoterminal, and drawing
 * goes into a memory file that is read back. A test queues its keys first, then calls the console,
 * then checks the value returned, the screen model and sometimes the bytes drawn. Breaks are real
 * SIGINT signals, raised in place or sent by a helper thread once the test thread is blocked in
 * its wait. The pending break belongs to the process, not to a console, so the fixture resets it
 * on both ends of its life.
 */
#include "common/screen/console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <stdlib.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "common/host/dos_error.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// Rows come back padded with spaces to their full width. For a row of spaces only,
// find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is erased.
std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A console whose keys come from a pipe the test writes into and whose
// terminal draws into a memory file the test can read.
struct PipedConsole {
  // OpenConsole is not called here, so the break handler has to be installed by hand; without it a
  // raised SIGINT would end the test program.
  PipedConsole() {
    InstallBreakHandler();
    ResetBreak();
    if (pipe(keys) != 0) keys[0] = keys[1] = -1;
    out = memfd_create("terminal", 0);
    console.terminal = TerminalOnFd(out, true);
    // With tty false the bytes go through DecodePipedKeys: Escape is a key at once, with no wait
    // for a sequence, and no raw mode is set.
    console.keyboard = KeyboardOnFd(keys[0], false);
    console.open = true;
  }
  // The console is closed before its descriptors, since closing still draws into out. The console
  // does not own them, so they are closed here.
  ~PipedConsole() {
    CloseConsole(console);
    if (keys[1] >= 0) close(keys[1]);
    close(keys[0]);
    close(out);
    ResetBreak();
  }
  PipedConsole(const PipedConsole&) = delete;
  PipedConsole& operator=(const PipedConsole&) = delete;

  void Type(std::string_view bytes) const { (void)!write(keys[1], bytes.data(), bytes.size()); }
  // With the write end closed, a read gives 0 bytes once the pipe is empty, which ReadByte turns
  // into CtrlBreak. The -1 keeps the destructor from closing the descriptor twice.
  void EndKeys() {
    close(keys[1]);
    keys[1] = -1;
  }
  // Everything drawn on the terminal so far.
  std::string Drawn() const {
    struct stat st {};
    fstat(out, &st);
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    // pread leaves the file offset alone, so the console's next write still lands at the end.
    if (pread(out, bytes.data(), bytes.size(), 0) != st.st_size) return "";
    return bytes;
  }

  Console console;
  int keys[2] = {-1, -1};
  int out = -1;
};

// Sends SIGINT to the thread `target` once it waits in ppoll (as the
// kernel reports it), or after a deadline, so that a wait that misses it
// fails the test rather than hanging it.
class SigintWhenWaiting {
 public:
  // Must be constructed on the thread that will wait, because the thread to signal is taken from
  // the caller.
  SigintWhenWaiting() : target_(pthread_self()), tid_(gettid()) {
    thread_ = std::thread([this] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      const std::string path = "/proc/self/task/" + std::to_string(tid_) + "/syscall";
      while (!stop_ && std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(path);
        long number = -1;
        // The file begins with the number of the system call the thread is blocked in. While the
        // thread runs it holds a word instead, the extraction fails and the loop tries again.
        if (file >> number && number == SYS_ppoll) break;
        std::this_thread::yield();
      }
      // Aimed at the one thread, because a signal to the whole process could be handled on this
      // helper and leave the wait undisturbed.
      if (!stop_) pthread_kill(target_, SIGINT);
    });
  }
  ~SigintWhenWaiting() {
    stop_ = true;
    thread_.join();
  }
  SigintWhenWaiting(const SigintWhenWaiting&) = delete;
  SigintWhenWaiting& operator=(const SigintWhenWaiting&) = delete;

 private:
  pthread_t target_;
  pid_t tid_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(ConsoleTest, ReadLineEditsAsTyped) {
  // "abc\b\bd" goes abc, ab, a, ad. The "\x1b" literal is split from "cd" because c and d would be
  // read as more hex digits. The case with a NUL needs its length of 4; that NUL arrives as 0 and
  // 3, and ReadLine drops both. Backspaces on an empty line must leave the screen alone.
  struct {
    std::string_view prompt, typed, line, row1;
  } const kCases[] = {
      {"", "abc\r", "abc", "abc"},
      {"Name: ", "abc\r", "abc", "Name: abc"},
      {"", "abc\b\bd\r", "ad", "ad"},
      {"",
       "ab\x1b"
       "cd\r",
       "cd", "cd"},
      {"> ", "abc\x1b\r", "", ">"},
      {"", "\b\bx\r", "x", "x"},
      {"", "a\x01\x02\x7f\tb\r", "ab", "ab"},
      {"", std::string_view("a\0b\r", 4), "ab", "ab"},
      {"", "abc\n", "abc", "abc"},
      {"", "\xC9\xCD\xBB\r", "\xC9\xCD\xBB", "\xC9\xCD\xBB"},
      {"", "\r", "", ""},
  };
  for (const auto& c : kCases) {
    PipedConsole pc;
    Write(pc.console, c.prompt);
    pc.Type(c.typed);
    EXPECT_EQ(ReadLine(pc.console), c.line) << "typed " << c.typed;
    EXPECT_EQ(Trimmed(RowText(pc.console.screen, 1)), c.row1) << "typed " << c.typed;
    EXPECT_EQ(pc.console.screen.column, 1) << "typed " << c.typed;
    EXPECT_EQ(pc.console.screen.row, 2) << "typed " << c.typed;
  }
}

// Of 130 characters 126 are kept and 4 dropped; Backspace then takes the 126th. The 125 left fill
// row 1 with 80 and row 2 with 45, and Enter moves to row 3.
TEST(ConsoleTest, ReadLineTakesAtMost126Characters) {
  PipedConsole pc;
  pc.Type(std::string(130, 'x') + "\b\r");
  EXPECT_EQ(ReadLine(pc.console), std::string(125, 'x'));
  EXPECT_EQ(RowText(pc.console.screen, 1), std::string(80, 'x'));
  EXPECT_EQ(Trimmed(RowText(pc.console.screen, 2)), std::string(45, 'x'));
  EXPECT_EQ(pc.console.screen.row, 3);
}

TEST(ConsoleTest, BackspaceErasesAcrossTheRowEnd) {
  PipedConsole pc;
  GotoXY(pc.console, 79, 1);
  pc.Type("abc\b\bZ\r");  // "c" went to the next row; both backspaces take it back
  EXPECT_EQ(ReadLine(pc.console), "aZ");
  EXPECT_EQ(RowText(pc.console.screen, 1, 79, 80), "aZ");
  EXPECT_EQ(Trimmed(RowText(pc.console.screen, 2)), "");
  EXPECT_EQ(pc.console.screen.row, 3);
}

TEST(ConsoleTest, ReadLineIgnoresFunctionKeys) {
  PipedConsole pc;
  // Put straight into the queue, since a piped keyboard decodes no escape sequences. Scan code 59
  // is also the character ';', which would show up in the line if ReadLine did not read it away
  // after the 0.
  pc.console.keyboard.pending = {0, kScanLeft, 0, 59, 'x', 0, kScanDel};
  pc.Type("y\r");
  EXPECT_EQ(ReadLine(pc.console), "xy");
  EXPECT_EQ(Trimmed(RowText(pc.console.screen, 1)), "xy");
}

// The first ReadLine returns at "\r" with the "\n" still unread. The second call skips it because
// last_was_cr is kept in the keyboard between calls.
TEST(ConsoleTest, LinesEndedByCrLfAreReadOneByOne) {
  PipedConsole pc;
  pc.Type("abc\r\ndef\n\r\n");
  EXPECT_EQ(ReadLine(pc.console), "abc");
  EXPECT_EQ(ReadLine(pc.console), "def");
  EXPECT_EQ(ReadLine(pc.console), "");
  EXPECT_EQ(Trimmed(RowText(pc.console.screen, 2)), "def");
  EXPECT_EQ(pc.console.screen.row, 4);
}

TEST(ConsoleTest, TheEndOfTheKeysRaisesCtrlBreak) {
  PipedConsole pc;
  pc.Type("k");
  pc.EndKeys();
  EXPECT_EQ(ReadKey(pc.console), 'k');
  EXPECT_THROW(ReadKey(pc.console), CtrlBreak);

  PipedConsole in_line;
  in_line.Type("ab");
  in_line.EndKeys();
  EXPECT_THROW(ReadLine(in_line.console), CtrlBreak);
}

TEST(ConsoleTest, ReadKeyGivesZeroAndTheScanCodeOfATerminalKey) {
  InstallBreakHandler();
  PtyPair pty;
  const int master = pty.master;
  const int slave = pty.slave;
  termios before{};
  tcgetattr(slave, &before);
  {
    PipedConsole pc;
    pc.console.keyboard = KeyboardOnFd(slave, true);
    ASSERT_TRUE(pc.console.keyboard.raw);
    // Eight values come out: 0 and a scan code for each of the three sequences, then 27 and 'q'
    // apart, as Escape followed by 'q' starts no sequence.
    const std::string_view typed = "\x1bOP\x1b[24~\x1b[A\x1bq";
    ASSERT_EQ(write(master, typed.data(), typed.size()), ssize_t(typed.size()));
    std::vector<int> keys;
    for (int i = 0; i < 8; ++i) keys.push_back(ReadKey(pc.console));
    EXPECT_EQ(keys, (std::vector<int>{0, 59, 0, kScanF12, 0, kScanUp, 27, 'q'}));
    CloseConsole(pc.console);
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);  // the keyboard's mode is back
    EXPECT_EQ(after.c_iflag, before.c_iflag);
  }
}

TEST(ConsoleTest, CtrlBreakRaisesOnTheNextConsoleOperation) {
  using Operation = void (*)(Console&);
  const std::pair<const char*, Operation> kOperations[] = {
      {"Write", [](Console& c) { Write(c, "x"); }},
      {"WriteLn", [](Console& c) { WriteLn(c, "x"); }},
      {"WriteNumber", [](Console& c) { WriteNumber(c, 7, 3); }},
      {"GotoXY", [](Console& c) { GotoXY(c, 5, 5); }},
      {"ClrScr", [](Console& c) { ClrScr(c); }},
      {"HighVideo", [](Console& c) { HighVideo(c); }},
      {"ReadKey", [](Console& c) { ReadKey(c); }},
      {"ReadLine", [](Console& c) { ReadLine(c); }},
      {"Pause", [](Console& c) { Pause(c, 0); }},
  };
  for (const auto& [name, operation] : kOperations) {
    PipedConsole pc;
    // Gives ReadKey and ReadLine something to read when the operation runs a second time; without
    // the "\r" ReadLine would not return.
    pc.Type("key\r");
    Write(pc.console, "before");
    raise(SIGINT);
    EXPECT_TRUE(BreakPending()) << name;
    EXPECT_THROW(operation(pc.console), CtrlBreak) << name;
    EXPECT_FALSE(BreakPending()) << name;
    EXPECT_EQ(Trimmed(RowText(pc.console.screen, 1)), "before") << name;  // nothing done
    // Shows that HighVideo did nothing, which the row's text could not tell.
    EXPECT_EQ(pc.console.screen.attr, kDefaultAttribute) << name;
    EXPECT_NO_THROW(operation(pc.console)) << name;  // the break was taken once
  }
}

TEST(ConsoleTest, CtrlBreakEndsAWaitForAKeyOrAPause) {
  PipedConsole pc;
  {
    SigintWhenWaiting sigint;
    EXPECT_THROW(ReadKey(pc.console), CtrlBreak);
  }
  {
    SigintWhenWaiting sigint;
    // Ten minutes is far beyond the helper's deadline of 20 seconds, so a pause that ends early
    // was ended by the signal.
    EXPECT_THROW(Pause(pc.console, 600000), CtrlBreak);
  }
}

TEST(ConsoleTest, WritesAreDrawnWhenDueAndBeforeEveryWait) {
  PipedConsole pc;
  Write(pc.console, "first");  // nothing drawn yet: due at once
  EXPECT_NE(pc.Drawn().find("first"), std::string::npos);

  // A last drawing an hour ahead makes the elapsed time negative, so no write is due however slow
  // the machine is. Each refresh sets last_draw to the present, so this is repeated before each
  // step.
  pc.console.last_draw = std::chrono::steady_clock::now() + std::chrono::hours(1);
  Write(pc.console, " coalesced");
  EXPECT_EQ(pc.Drawn().find("coalesced"), std::string::npos);
  Pause(pc.console, 0);
  EXPECT_NE(pc.Drawn().find("coalesced"), std::string::npos);

  pc.console.last_draw = std::chrono::steady_clock::now() + std::chrono::hours(1);
  WriteLn(pc.console, " before-key");
  EXPECT_EQ(pc.Drawn().find("before-key"), std::string::npos);
  pc.Type("k");
  EXPECT_EQ(ReadKey(pc.console), 'k');
  EXPECT_NE(pc.Drawn().find("before-key"), std::string::npos);

  pc.console.last_draw = std::chrono::steady_clock::now() + std::chrono::hours(1);
  Write(pc.console, "at-close");
  CloseConsole(pc.console);
  EXPECT_NE(pc.Drawn().find("at-close"), std::string::npos);
}

TEST(ConsoleTest, PauseWaitsAtLeastTheTimeGiven) {
  PipedConsole pc;
  const auto start = std::chrono::steady_clock::now();
  Pause(pc.console, 50);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(ConsoleTest, EndOnCtrlBreakShowsCaretCAndClosesOnce) {
  PipedConsole pc;
  Write(pc.console, "work");
  raise(SIGINT);
  EXPECT_THROW(Write(pc.console, "more"), CtrlBreak);
  EXPECT_EQ(EndOnCtrlBreak(pc.console), 255);
  EXPECT_FALSE(pc.console.open);
  EXPECT_EQ(Trimmed(RowText(pc.console.screen, 1)), "work^C");
  EXPECT_EQ(pc.console.screen.column, 1);
  EXPECT_EQ(pc.console.screen.row, 2);
  // The last 16 bytes are three sequences of 4, 6 and 6 bytes. The whole text is kept to show that
  // a second close adds nothing.
  const std::string drawn = pc.Drawn();
  EXPECT_NE(drawn.find("^C"), std::string::npos);
  // Normal attributes, the cursor at column 1 of row 2 and shown, last.
  EXPECT_EQ(drawn.substr(drawn.size() - 16), "\x1b[0m\x1b[2;1H\x1b[?25h");
  CloseConsole(pc.console);  // a second close does nothing
  EXPECT_EQ(pc.Drawn(), drawn);
}

TEST(ConsoleTest, AClosedConsoleKeepsTheModelAndDrawsNothing) {
  PipedConsole pc;
  CloseConsole(pc.console);
  // Measured after the close, which itself draws.
  const std::size_t drawn = pc.Drawn().size();
  Write(pc.console, "after");
  Refresh(pc.console);
  Pause(pc.console, 0);
  EXPECT_EQ(Trimmed(RowText(pc.console.screen, 1)), "after");
  EXPECT_EQ(pc.Drawn().size(), drawn);
}

}  // namespace
}  // namespace sysopkit
