/*
 * Tests the key decoders on tables of byte strings, then the reading of keys through real
 * descriptors: a pipe, a directory and a pseudo-terminal. The table tests need no descriptor and
 * compare whole strings, cut strings and single pieces. The descriptor tests type the bytes first
 * and then read exactly as many key values as they expect, because one read too many would wait
 * for a key or raise CtrlBreak. A pending Ctrl-Break is state shared by the whole process, so
 * tests that raise it or could be upset by it reset it around their work.
 */
#include "common/screen/keyboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

#include "common/screen/console.h"
#include "common/host/dos_error.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

using Keys = std::vector<int>;

// Makes key bytes readable in a failure message: ESC [ A becomes "<27>[A". The range starts at
// 21h, so a space shows as "<32>" too. The cast to unsigned char matters where char is signed:
// byte E4h would otherwise be negative and print as "<-28>" instead of "<228>".
std::string Printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x21 && b <= 0x7E) {
      out += c;
    } else {
      out += "<" + std::to_string(b) + ">";
    }
  }
  return out;
}

// One input and the key values it must give. bytes is only a view, so it must point at text that
// outlives the case, as a string literal does. An input holding a 00h byte needs its length given,
// since a view made from a plain literal ends at the first zero.
struct TerminalCase {
  std::string_view bytes;
  Keys keys;
};

// Each row is decoded as a complete input, so an ESC at its very end is Escape. A control byte
// inside a sequence breaks it off and still counts itself: ESC [ 1 DEL gives only 8. The row with
// 4294967299 guards against wrapping: that number is 2^32 + 3, and cut to 32 bits it would be 3,
// the number of Del, instead of an unknown key that gives nothing.
const TerminalCase kTerminalCases[] = {
    {"a", {'a'}},
    {"\x1b", {27}},
    {"\x1b[A", {0, kScanUp}},
    {"\x1b[B", {0, kScanDown}},
    {"\x1b[C", {0, kScanRight}},
    {"\x1b[D", {0, kScanLeft}},
    {"\x1bOA", {0, kScanUp}},
    {"\x1bOB", {0, kScanDown}},
    {"\x1bOC", {0, kScanRight}},
    {"\x1bOD", {0, kScanLeft}},
    {"\x1b[H", {0, kScanHome}},
    {"\x1b[1~", {0, kScanHome}},
    {"\x1b[7~", {0, kScanHome}},
    {"\x1bOH", {0, kScanHome}},
    {"\x1b[F", {0, kScanEnd}},
    {"\x1b[4~", {0, kScanEnd}},
    {"\x1b[8~", {0, kScanEnd}},
    {"\x1bOF", {0, kScanEnd}},
    {"\x1b[5~", {0, kScanPgUp}},
    {"\x1b[6~", {0, kScanPgDn}},
    {"\x1b[2~", {0, kScanIns}},
    {"\x1b[3~", {0, kScanDel}},
    {"\x1bOP", {0, 59}},
    {"\x1bOQ", {0, 60}},
    {"\x1bOR", {0, 61}},
    {"\x1bOS", {0, 62}},
    {"\x1b[11~", {0, 59}},
    {"\x1b[12~", {0, 60}},
    {"\x1b[13~", {0, 61}},
    {"\x1b[14~", {0, 62}},
    {"\x1b[[A", {0, 59}},
    {"\x1b[[B", {0, 60}},
    {"\x1b[[C", {0, 61}},
    {"\x1b[[D", {0, 62}},
    {"\x1b[[E", {0, 63}},
    {"\x1b[15~", {0, 63}},
    {"\x1b[17~", {0, 64}},
    {"\x1b[18~", {0, 65}},
    {"\x1b[19~", {0, 66}},
    {"\x1b[20~", {0, 67}},
    {"\x1b[21~", {0, 68}},
    {"\x1b[23~", {0, kScanF11}},
    {"\x1b[24~", {0, kScanF12}},
    // Modifiers give the plain key.
    {"\x1b[1;5A", {0, kScanUp}},
    {"\x1b[1;2D", {0, kScanLeft}},
    {"\x1b[5;5~", {0, kScanPgUp}},
    {"\x1b[1;2P", {0, 59}},
    {"\x1b[15;3~", {0, 63}},
    {"\x1b[24;6~", {0, kScanF12}},
    // Enter, Backspace and other bytes.
    {"\r", {13}},
    {"\n", {13}},
    {"\x7f", {8}},
    {"\x08", {8}},
    {"\x03", {3}},
    {std::string_view("\0", 1), {0, 3}},
    {"\xE4", {0xE4}},
    // Runs of keys, Escape before other keys.
    {"ab\x1b[Ac", {'a', 'b', 0, kScanUp, 'c'}},
    {"\x1bx", {27, 'x'}},
    {"\x1b\x1b", {27, 27}},
    {"\x1b\x1b[A", {27, 0, kScanUp}},
    {"\x1b[A\x1b[B\r", {0, kScanUp, 0, kScanDown, 13}},
    // Unknown sequences give nothing; broken or unfinished ones leave keys.
    {"\x1b[Z", {}},
    {"\x1b[99~", {}},
    {"\x1b[?1;2c", {}},
    {"\x1b[200~hi\x1b[201~", {'h', 'i'}},
    {"\x1b[", {27, '['}},
    {"\x1b[1;", {27, '[', '1', ';'}},
    {"\x1bO", {27, 'O'}},
    {"\x1b[1\x7f", {8}},
    {"\x1b[1\x1b[B", {0, kScanDown}},
    // The keypad in application mode.
    {"\x1bOM", {13}},
    {"\x1bOp", {'0'}},
    {"\x1bOy", {'9'}},
    {"\x1bOk", {'+'}},
    // Numbers too large for any key saturate instead of overflowing.
    {"\x1b[99999999999~", {}},
    {"\x1b[99999999999999999999999;5A", {0, kScanUp}},
    {"\x1b[4294967299~", {}},
    // A sequence without its final byte in 32 bytes ends there, as it does
    // when its bytes come one by one.
    {"\x1b[1111111111111111111111111111111111111111A",
     {'1', '1', '1', '1', '1', '1', '1', '1', '1', 'A'}},
    {"\x1b[511================,,,,,,,,,,,,,,A", {',', ',', 'A'}},
};

TEST(KeyboardTest, DecodesTerminalKeys) {
  for (const TerminalCase& c : kTerminalCases) {
    EXPECT_EQ(DecodeTerminalKeys(c.bytes), c.keys) << Printable(c.bytes);
  }
}

// Here an unfinished tail must stay unused, where DecodeTerminalKeys would turn it into keys: ESC
// [ alone uses 0 bytes and gives nothing, but decoded as a whole it gives 27 and '['. In ESC [ A
// ESC O the first 3 bytes are used and the last 2 wait for more.
TEST(KeyboardTest, PrefixStopsAtAnUnfinishedSequence) {
  struct {
    std::string_view bytes;
    std::size_t used;
    Keys keys;
  } const kCases[] = {
      {"", 0, {}},
      {"\x1b", 0, {}},
      {"a\x1b", 1, {'a'}},
      {"\x1b[", 0, {}},
      {"\x1b[1;5", 0, {}},
      {"\x1b[[", 0, {}},
      {"\x1bO", 0, {}},
      {"\x1b[A", 3, {0, kScanUp}},
      {"\x1b[A\x1bO", 3, {0, kScanUp}},
      {"\x1bx", 2, {27, 'x'}},
      {"ab", 2, {'a', 'b'}},
  };
  for (const auto& c : kCases) {
    // Fresh for each row, because the decoder appends to the vector and does not clear it.
    Keys keys;
    EXPECT_EQ(DecodeTerminalPrefix(c.bytes, keys), c.used) << Printable(c.bytes);
    EXPECT_EQ(keys, c.keys) << Printable(c.bytes);
  }
}

TEST(KeyboardTest, SequencesSplitAnywhereDecodeAsWhole) {
  // The input must end in a complete key and hold no lone Escape, otherwise bytes would rightly
  // remain in partial after the second piece and the check for emptiness would fail.
  const std::string_view input = "a\x1b[A\x1bOP\x1b[15;5~\x1b[[Bz\x1b[3~\r";
  const Keys whole = DecodeTerminalKeys(input);
  // Every way of cutting the bytes in two, fed as the reads would bring them.
  for (std::size_t cut = 0; cut <= input.size(); ++cut) {
    Keys keys;
    std::string partial(input.substr(0, cut));
    // Only the used bytes go, and the unfinished tail is joined to the next piece. Cut after 2
    // bytes, "a" is used and ESC stays; with the rest added it becomes ESC [ A and gives 0 and 72.
    partial.erase(0, DecodeTerminalPrefix(partial, keys));
    partial += input.substr(cut);
    partial.erase(0, DecodeTerminalPrefix(partial, keys));
    EXPECT_TRUE(partial.empty()) << "cut at " << cut;
    EXPECT_EQ(keys, whole) << "cut at " << cut;
  }
}

// The report carries the row first, while the function takes the column first: ESC [ 12 ; 34 R
// must give column 34 and row 12. A whole report is not a start as well, since nothing more can be
// added to it, and a key such as ESC [ 1 ; 5 A stops being a start at its final letter.
TEST(KeyboardTest, CursorReportsAreToldFromKeysAndTheirStarts) {
  struct {
    std::string bytes;
    bool report, start;
    int column, row;
  } const cases[] = {
      {"\x1b[12;34R", true, false, 34, 12},
      {"\x1b[1;1R", true, false, 1, 1},
      {"\x1b[1;2R", true, false, 2, 1},  // also Shift-F3 on some terminals: taken as the answer
      {"", false, true, 0, 0},
      {"\x1b", false, true, 0, 0},
      {"\x1b[", false, true, 0, 0},
      {"\x1b[12", false, true, 0, 0},
      {"\x1b[12;", false, true, 0, 0},
      {"\x1b[12;3", false, true, 0, 0},
      {"\x1b[R", false, false, 0, 0},
      {"\x1b[;1R", false, false, 0, 0},
      {"\x1b[1;R", false, false, 0, 0},
      {"\x1b[12R", false, false, 0, 0},
      {"\x1b[1;2;3R", false, false, 0, 0},
      {"\x1b[123456;1R", false, false, 0, 0},
      {"\x1b[;", false, false, 0, 0},
      {"\x1b[1;5A", false, false, 0, 0},  // Ctrl-Up
      {"\x1bOR", false, false, 0, 0},     // F3
      {"\x1b[A", false, false, 0, 0},
      {"a", false, false, 0, 0},
  };
  for (const auto& c : cases) {
    // Set to 0 for each row, which is also what the refused strings expect to find afterwards.
    int column = 0, row = 0;
    EXPECT_EQ(IsCursorReport(c.bytes, column, row), c.report) << Printable(c.bytes);
    EXPECT_EQ(column, c.column) << Printable(c.bytes);
    EXPECT_EQ(row, c.row) << Printable(c.bytes);
    EXPECT_EQ(IsCursorReportStart(c.bytes), c.start) << Printable(c.bytes);
  }
}

TEST(KeyboardTest, DecodesPipedKeys) {
  struct {
    std::vector<std::string_view> pieces;
    Keys keys;
  } const kCases[] = {
      {{"abc"}, {'a', 'b', 'c'}},
      {{"a\r\nb"}, {'a', 13, 'b'}},
      {{"a\r", "\nb"}, {'a', 13, 'b'}},
      {{"\n\n"}, {13, 13}},
      {{"\r\r\n"}, {13, 13}},
      {{"\n\r"}, {13, 13}},
      {{"\r", "x", "\n"}, {13, 'x', 13}},
      {{"\x1b[A"}, {27, '[', 'A'}},
      {{"\x7f\x08"}, {0x7F, 8}},
      {{std::string_view("\0", 1)}, {0, 3}},
  };
  for (const auto& c : kCases) {
    // Lives across the pieces of one case, so a CR ending one piece still swallows an LF opening
    // the next: "a CR" and "LF b" give 'a', 13, 'b'. Any other byte between them clears it, so CR,
    // "x", LF gives two Enters.
    bool last_was_cr = false;
    Keys keys;
    std::string all;
    for (std::string_view piece : c.pieces) {
      for (int key : DecodePipedKeys(piece, last_was_cr)) keys.push_back(key);
      // The bar marks where the pieces were cut, which the bytes alone would not show in a failure
      // message.
      all += std::string(piece) + "|";
    }
    EXPECT_EQ(keys, c.keys) << Printable(all);
  }
}

// A keyboard on a pipe that the test writes the keys into.
class PipedKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallBreakHandler();
    ResetBreak();
    ASSERT_EQ(pipe(fds_), 0);
    // Asking for a terminal has no effect on a pipe: is_tty stays false and the bytes take the
    // piped path.
    keyboard_ = KeyboardOnFd(fds_[0], true);  // not a terminal: piped keys
  }
  void TearDown() override {
    // EndKeys leaves -1 here once the write end is closed. Closing the old number again could hit
    // a descriptor opened since.
    if (fds_[1] >= 0) close(fds_[1]);
    close(fds_[0]);
    ResetBreak();
  }
  // The test writes and reads in one thread, so the bytes must fit in the pipe's buffer; a longer
  // write would block with nobody reading. A failed assertion leaves only this helper, not the
  // test that called it.
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Closing the only write end is what makes the reader see the end of the file, after the bytes
  // still in the pipe. While it is open, an empty pipe just makes a read wait.
  void EndKeys() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
  Keyboard keyboard_;
};

TEST_F(PipedKeyboardTest, BytesAreKeysUntilTheEndRaisesCtrlBreak) {
  EXPECT_FALSE(keyboard_.is_tty);
  EXPECT_FALSE(keyboard_.raw);
  Type("ab\r\ncd\n\x1b[A");
  EndKeys();
  // CR LF is one Enter and the later LF alone is another. ESC [ A stays three keys, because escape
  // sequences are not decoded on a pipe.
  const Keys want = {'a', 'b', 13, 'c', 'd', 13, 27, '[', 'A'};
  Keys got;
  for (std::size_t i = 0; i < want.size(); ++i) got.push_back(ReadKeyValue(keyboard_));
  EXPECT_EQ(got, want);
  EXPECT_THROW(ReadKeyValue(keyboard_), CtrlBreak);
}

TEST_F(PipedKeyboardTest, KeysNotReadStayInThePipe) {
  Type("xyz");
  EXPECT_EQ(ReadKeyValue(keyboard_), 'x');
  char rest[8] = {};
  // Reads the pipe behind the keyboard's back: two bytes left of three show that ReadKeyValue took
  // no more than the one it gave.
  EXPECT_EQ(read(fds_[0], rest, sizeof rest), 2);
  EXPECT_EQ(std::string(rest, 2), "yz");
}

TEST_F(PipedKeyboardTest, CtrlBreakComesBeforeTheWaitingKeys) {
  Type("k");
  // raise returns only after the handler has run, so the break is already pending at the next
  // line. The key is waiting too, yet the break must win, be used up by the exception, and leave
  // 'k' for the following read.
  raise(SIGINT);
  EXPECT_TRUE(BreakPending());
  EXPECT_THROW(ReadKeyValue(keyboard_), CtrlBreak);
  EXPECT_FALSE(BreakPending());
  EXPECT_EQ(ReadKeyValue(keyboard_), 'k');
}

// The answer to the cursor query is taken out of the keys: what was typed
// before it is kept for the next reads, what comes after it stays unread.
TEST_F(PipedKeyboardTest, TheCursorReportIsTakenAndTheKeysAroundItKept) {
  // ESC ESC makes the first one Escape, and ESC [ 1 ; 5 A looks like the start of a report until
  // its 'A' shows it to be Ctrl-Up. Both must end up among the kept keys.
  Type("ab\x1b[A\x1b\x1b[1;5A\x1b[12;34Rcd");
  int column = 0, row = 0;
  ASSERT_TRUE(ReadCursorReport(keyboard_, 2000, column, row));
  EXPECT_EQ(column, 34);
  EXPECT_EQ(row, 12);
  // The first seven values come from pending, filled while the report was awaited. 'c' is then
  // read from the pipe, which leaves just 'd' there.
  const Keys want = {'a', 'b', 0, kScanUp, 27, 0, kScanUp, 'c'};
  Keys got;
  for (std::size_t i = 0; i < want.size(); ++i) got.push_back(ReadKeyValue(keyboard_));
  EXPECT_EQ(got, want);
  char rest[8] = {};
  EXPECT_EQ(read(fds_[0], rest, sizeof rest), 1);
  EXPECT_EQ(rest[0], 'd');
}

// No answer in time: every byte that came is a key, the start of an answer
// too; the wait is not much longer than the time given.
TEST_F(PipedKeyboardTest, NoCursorReportInTimeLeavesEveryByteAKey) {
  Type("x\x1b[5");
  int column = 0, row = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ReadCursorReport(keyboard_, 50, column, row));
  // The limit is far above the 50 ms asked for, so that a slow machine does not fail the test
  // while an endless or much longer wait still does.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(keyboard_.pending, (std::deque<int>{'x', 27, '[', '5'}));
  // Ctrl-Break during the wait ends it.
  raise(SIGINT);
  EXPECT_THROW(ReadCursorReport(keyboard_, 2000, column, row), CtrlBreak);
}

// A directory can be opened for reading but read refuses it, which gives a failure that is neither
// a key nor the end of the input. The exception is caught by hand because its code and operation
// are checked too.
TEST(KeyboardReadTest, AReadErrorRaisesDeviceReadFault) {
  const int directory = open("/", O_RDONLY | O_DIRECTORY);  // ready, but read fails
  ASSERT_GE(directory, 0);
  Keyboard bad = KeyboardOnFd(directory, false);
  try {
    ReadKeyValue(bad);
    ADD_FAILURE() << "no DosError";
  } catch (const DosError& error) {
    EXPECT_EQ(error.code, kErrDeviceReadFault);
    EXPECT_EQ(error.operation, "read");
  }
  close(directory);
}

// Waits, up to a deadline, until fd has something to read.
bool Readable(int fd) {
  // True only if poll reports the descriptor; a timeout gives 0 and an error -1. The 10 seconds
  // are a ceiling, not a delay, since poll returns as soon as something is there.
  pollfd pfd{fd, POLLIN, 0};
  return poll(&pfd, 1, 10000) == 1;
}

TEST(TtyKeyboardTest, RawModeKeepsSignalsAndTheKeysTypedBefore) {
  InstallBreakHandler();
  PtyPair pty;
  ASSERT_GE(pty.slave, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  // In canonical mode the terminal holds typed bytes back until a line ends, so without the CR the
  // next check would run into its timeout.
  pty.Type("ab\r");  // typed while the line is still cooked
  ASSERT_TRUE(Readable(pty.slave));

  Keyboard keyboard = KeyboardOnFd(pty.slave, true);
  ASSERT_TRUE(keyboard.is_tty);
  ASSERT_TRUE(keyboard.raw);
  termios raw{};
  ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
  // Without ICANON keys come before a line end, and without IXON Ctrl-S and Ctrl-Q are not taken
  // for flow control. OPOST must stay, as output still relies on the terminal's line-end handling.
  // VMIN 1 makes a read wait for at least one byte.
  EXPECT_FALSE(raw.c_lflag & ICANON);
  EXPECT_FALSE(raw.c_lflag & ECHO);
  EXPECT_TRUE(raw.c_lflag & ISIG);
  EXPECT_FALSE(raw.c_iflag & IXON);
  EXPECT_FALSE(raw.c_iflag & ICRNL);
  EXPECT_TRUE(raw.c_oflag & OPOST);
  EXPECT_EQ(raw.c_cc[VINTR], before.c_cc[VINTR]);
  EXPECT_EQ(raw.c_cc[VMIN], 1);

  // Checked before reading, because ReadKeyValue would wait for a key that had been lost.
  ASSERT_TRUE(Readable(pty.slave)) << "the keys typed before raw mode are lost";
  EXPECT_EQ(ReadKeyValue(keyboard), 'a');
  EXPECT_EQ(ReadKeyValue(keyboard), 'b');
  EXPECT_EQ(ReadKeyValue(keyboard), 13);

  CloseKeyboard(keyboard);
  EXPECT_FALSE(keyboard.raw);
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cc[VQUIT], before.c_cc[VQUIT]);
}

TEST(TtyKeyboardTest, RawModeResumesFromTheModesSavedAtTheStart) {
  InstallBreakHandler();
  PtyPair pty;
  ASSERT_GE(pty.slave, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  Keyboard keyboard = KeyboardOnFd(pty.slave, true);
  ASSERT_TRUE(keyboard.raw);
  termios raw{};
  ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
  pty.Type("x");
  ASSERT_TRUE(Readable(pty.slave));
  EXPECT_EQ(ReadKeyValue(keyboard), 'x');

  // Given to another program, which leaves the terminal in modes of its own.
  CloseKeyboard(keyboard);
  termios given{};
  ASSERT_EQ(tcgetattr(pty.slave, &given), 0);
  EXPECT_EQ(given.c_lflag, before.c_lflag);
  // Both changes would show if raw mode were built on the current modes: ISIG would be missing,
  // and with VMIN 0 a read could return no bytes at once, which looks like the end of the input.
  termios changed = given;
  changed.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  changed.c_cc[VMIN] = 0;
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &changed), 0);

  ResumeRawMode(keyboard);
  EXPECT_TRUE(keyboard.raw);
  termios resumed{};
  ASSERT_EQ(tcgetattr(pty.slave, &resumed), 0);
  EXPECT_EQ(resumed.c_lflag, raw.c_lflag);
  EXPECT_EQ(resumed.c_iflag, raw.c_iflag);
  EXPECT_EQ(resumed.c_cc[VMIN], 1);
  pty.Type("\x1b[A");
  ASSERT_TRUE(Readable(pty.slave));
  EXPECT_EQ(ReadKeyValue(keyboard), 0);
  EXPECT_EQ(ReadKeyValue(keyboard), kScanUp);

  // The end restores the modes from before the first raw mode.
  CloseKeyboard(keyboard);
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);

  // A keyboard that is no terminal has no mode to resume.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Keyboard piped = KeyboardOnFd(fds[0], true);
  ResumeRawMode(piped);
  EXPECT_FALSE(piped.raw);
  close(fds[0]);
  close(fds[1]);
}

TEST(TtyKeyboardTest, KeysTypedOnTheTerminalDecode) {
  InstallBreakHandler();
  ResetBreak();
  const TerminalCase kCases[] = {
      {"\x1b[A", {0, kScanUp}},
      {"\x1bOP", {0, 59}},
      {"\x1b[24~", {0, kScanF12}},
      {"\x7f", {8}},
      {"\r", {13}},
      {"\x1b", {27}},
      {"\x1bx", {27, 'x'}},
      {"q\x1b[6~", {'q', 0, kScanPgDn}},
      {"\x1b[511================,,,,,,,,,,,,,,A", {',', ',', 'A'}},
  };
  PtyPair pty;
  ASSERT_GE(pty.slave, 0);
  Keyboard keyboard = KeyboardOnFd(pty.slave, true);
  ASSERT_TRUE(keyboard.raw);
  for (const TerminalCase& c : kCases) {
    pty.Type(c.bytes);
    Keys keys;
    // Each call gives one value, so the arrow key takes two: 0, then 72 from pending. For the lone
    // ESC the next row is typed only after this read has returned, so the silence after it decides
    // that it is Escape.
    for (std::size_t i = 0; i < c.keys.size(); ++i) keys.push_back(ReadKeyValue(keyboard));
    EXPECT_EQ(keys, c.keys) << Printable(c.bytes);
    // One keyboard serves every row, so a value left over here would be read as the first key of
    // the next row.
    EXPECT_TRUE(keyboard.pending.empty()) << Printable(c.bytes);
  }
  CloseKeyboard(keyboard);
}

TEST(TtyKeyboardTest, ATerminalThatGoesAwayRaisesCtrlBreak) {
  InstallBreakHandler();
  ResetBreak();
  auto pty = std::make_unique<PtyPair>();
  ASSERT_GE(pty->slave, 0);
  // A second descriptor for the same terminal, owned by the test and closed by it at the end,
  // apart from the one the pair holds.
  const int slave = dup(pty->slave);
  Keyboard keyboard = KeyboardOnFd(slave, true);
  // With the master gone, reading the slave fails instead of waiting, and that must count as the
  // end of the keys, not as a DosError.
  close(pty->master);
  pty->master = -1;
  EXPECT_THROW(ReadKeyValue(keyboard), CtrlBreak);
  close(slave);
}

}  // namespace
}  // namespace sysopkit
