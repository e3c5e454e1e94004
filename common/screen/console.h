// The console of the screen-driving programs: the screen model, the terminal
// it is drawn on and the keyboard, and the end after Ctrl-Break
// (the break itself is ctrl_break.h's).
//
// Writes go to the model; the terminal is brought up to date before every key
// wait, pause and close, and at most about 30 times a second in between.
// When the terminal changes its size it is drawn afresh, whole (or, while
// it is smaller than 80 x 25, the notice of its size), at once when the
// program waits for a key or pauses, else with the next drawing. A
// SIGINT (Ctrl-C) is Ctrl-Break: the next write, key wait or pause raises
// CtrlBreak; main then calls EndOnCtrlBreak. A failed terminal write raises
// DosError (see terminal.h); closing never raises.
//
// A console on given descriptors (for tests): set console.terminal =
// TerminalOnFd(out, utf8) and console.keyboard = KeyboardOnFd(in, tty), then
// console.open = true; CloseConsole ends it as it ends an opened one (a raw
// keyboard gets its mode back; the fds stay open, they are not owned).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "common/signals/ctrl_break.h"
#include "common/screen/keyboard.h"
#include "common/screen/screen.h"
#include "common/screen/terminal.h"

namespace sysopkit {

struct Console {
  Screen screen;
  Terminal terminal;
  Keyboard keyboard;
  std::chrono::steady_clock::time_point last_draw{};  // of the last drawing
  bool open = false;  // while open, the terminal is drawn and the keyboard read
};

// The shortest time between two drawings made by writes.
constexpr std::chrono::milliseconds kDrawInterval{33};

// Installs the SIGINT handler; opens the terminal and the keyboard. A
// terminal that cannot show the screen raises TerminalRefused (terminal.h)
// before anything is drawn or the keyboard is touched.
void OpenConsole(Console& console);

// Draws the model and restores the terminal (keyboard mode, attributes,
// cursor at the model's cursor), leaving the final screen as it is; safe to
// call twice, never raises.
void CloseConsole(Console& console);

// How long the terminal is given to say where its cursor stands.
constexpr int kCursorReportWaitMs = 500;

// For a program whose first screen begins where the terminal's cursor
// stands, on what the terminal shows (call it before anything is written):
// the terminal is asked for its cursor's place (ESC [ 6 n) and the model
// starts there, unwritten (screen.h), so the terminal's text stays until the
// model is cleared; a cursor below row 25 is first brought up to row 25. The
// terminal is asked only when the keys come from it, the terminal the screen
// is drawn on, and its type asks so (TerminalStrings::asks_cursor_place);
// keys typed before its answer are kept. When the keys come from elsewhere,
// the type cannot ask, the terminal is too small for the screen, it does
// not answer within kCursorReportWaitMs,
// or its cursor stands right of column 80, the first drawing clears the
// terminal and the model starts at (1, 1), as for every other program.
// Gives whether the model starts at the cursor.
bool StartAtTerminalCursor(Console& console);

// Whether fd is the terminal the console draws on (say the standard output:
// what goes there would go around the model).
bool IsConsoleTerminal(const Console& console, int fd);

// Brings the terminal up to date now (nothing while the console is not open).
void Refresh(Console& console);

// Screen writes (see screen.h), each checking for Ctrl-Break first; a write
// draws the terminal when kDrawInterval has passed since the last drawing.
void Write(Console& console, std::string_view text);
void WriteLn(Console& console, std::string_view text = {});
void WriteNumber(Console& console, long n, int width = 0);
void GotoXY(Console& console, int column, int row);
void ClrScr(Console& console);
// GotoXY, then Write.
void WriteAt(Console& console, int column, int row, std::string_view text);
void HighVideo(Console& console);
void LowVideo(Console& console);

// Refreshes, then waits ms milliseconds (a real wait; Ctrl-Break ends it).
void Pause(Console& console, int ms);

// Refreshes, then reads one key without echo (0 and then the scan code for a
// function or cursor key).
int ReadKey(Console& console);

// Reads a line with echo: Backspace removes the last character, Escape all of
// them, Enter ends the line and moves the cursor to column 1 of the next row;
// other control keys and function keys are ignored; at most 126 characters.
std::string ReadLine(Console& console);

// Runs another program on the console's terminal and waits for it (see
// run_program.h for the path, the tail and what it gives or raises). The
// terminal is handed over first: the model drawn, the keyboard in its
// ordinary modes, normal attributes and the cursor shown at the model's
// cursor, where the program's output (its standard output and error go to
// the terminal) begins. Afterwards the keyboard is raw again; the program's
// output stays on the terminal until the model changes, which then repaints
// the whole screen, and a close leaves the cursor where the program left it.
int RunProgramOnConsole(Console& console, std::string_view dos_path, std::string_view tail);

// The end after Ctrl-Break: "^C" and a line end on the screen, the break
// reset, the console closed; returns 255 for main to exit with.
int EndOnCtrlBreak(Console& console);

}  // namespace sysopkit
