// The keyboard: the standard input, key by key.
//
// On a terminal the keys are read without echo in raw mode, entered without
// flushing what was typed before (the PC's keyboard buffer). Cursor and
// function keys give 0 and then their PC scan code; Escape alone gives 27,
// Enter 13, Backspace 8. When the standard input is a file or a pipe its
// bytes are the keys, an LF counting as Enter (an LF right after a CR is part
// of that Enter). When the keys run out, reading raises CtrlBreak.
//
// Raw mode keeps ISIG, so Ctrl-C still raises SIGINT (Ctrl-Break), but takes
// Ctrl-\ and Ctrl-Z away from the terminal: they come as the keys 28 and 26.
// Keys are read one byte at a time, so that the bytes a program does not use
// stay in the terminal or the pipe for whatever reads them next. A byte 00h
// (Ctrl-@) gives 0 and 3, as on the PC. A read that fails otherwise than by
// the end of the keys raises DosError 161 on the device "CON".
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string_view>
#include <termios.h>
#include <vector>

namespace sysopkit {

// PC scan codes of the keys that give 0 first.
constexpr int kScanF1 = 59;  // F1 to F10 are 59 to 68
constexpr int kScanF11 = 133;
constexpr int kScanF12 = 134;
constexpr int kScanHome = 71;
constexpr int kScanUp = 72;
constexpr int kScanPgUp = 73;
constexpr int kScanLeft = 75;
constexpr int kScanRight = 77;
constexpr int kScanEnd = 79;
constexpr int kScanDown = 80;
constexpr int kScanPgDn = 81;
constexpr int kScanIns = 82;
constexpr int kScanDel = 83;

struct Keyboard {
  int fd = 0;
  bool is_tty = false;
  bool raw = false;
  termios saved{};
  bool saved_modes = false;  // saved holds the modes from before raw mode
  bool last_was_cr = false;  // piped input: an LF after a CR is swallowed
  std::deque<int> pending;   // decoded key values not yet read
};

// Takes the standard input; on a terminal enters raw mode (TCSANOW, no flush).
Keyboard OpenKeyboard();

// A keyboard on fd (for tests), raw mode only if it is a terminal and tty is true.
Keyboard KeyboardOnFd(int fd, bool tty);

// Restores the terminal mode (also to give the terminal to another program
// for a while; keys already read stay pending).
void CloseKeyboard(Keyboard& keyboard);

// Raw mode again after CloseKeyboard, made from the same saved modes, so the
// modes another program left behind are not kept; nothing on a keyboard that
// is no terminal.
void ResumeRawMode(Keyboard& keyboard);

// Decodes terminal bytes into key values. bytes must hold whole sequences;
// an ESC with nothing after it is Escape (27). DEL (7Fh) is Backspace (8),
// CR and LF are 13. Unknown escape sequences give nothing; an ESC followed by
// anything but "[" or "O" is Escape and then that key.
std::vector<int> DecodeTerminalKeys(std::string_view bytes);

// Decodes the keys at the start of bytes, as DecodeTerminalKeys, up to an
// escape sequence that is not yet complete; appends their values to keys and
// returns how many bytes were used.
std::size_t DecodeTerminalPrefix(std::string_view bytes, std::vector<int>& keys);

// Decodes piped bytes: every byte is a key; LF is 13, but an LF right after a
// CR is dropped. last_was_cr carries that state from one piece to the next.
std::vector<int> DecodePipedKeys(std::string_view bytes, bool& last_was_cr);

// Whether bytes are a whole cursor position report, ESC [ row ; column R
// (the answer to ESC [ 6 n); then row and column hold it.
bool IsCursorReport(std::string_view bytes, int& column, int& row);

// Whether bytes can still grow into a cursor position report (ESC, ESC [,
// ESC [ digits, ESC [ digits ; digits), the empty bytes too.
bool IsCursorReportStart(std::string_view bytes);

// Reads the terminal's answer to a cursor position query sent just before:
// waits at most timeout_ms for it to begin (an answer begun is waited for as
// an escape sequence is). Every key that comes before it is decoded into
// pending, where the next reads find it, so no key typed meanwhile is lost.
// Gives false when no answer came in time: what came is all keys then (an
// answer that comes later is read as a function key). Raises as ReadKeyValue
// does. Only for a keyboard that is a terminal.
bool ReadCursorReport(Keyboard& keyboard, int timeout_ms, int& column, int& row);

// Waits for and gives one key value. On a terminal an ESC that nothing
// follows within 30 ms is Escape. Raises CtrlBreak at the end of the input
// (end of file, or EIO from a terminal that is gone) and when Ctrl-Break was
// pressed, also during the wait (see ctrl_break.h). on_wake is called as
// WaitForInputOrBreak calls it, during every wait.
int ReadKeyValue(Keyboard& keyboard, const std::function<void()>& on_wake = {});

}  // namespace sysopkit
