// Holding back the signals that end a program from outside (SIGTERM, SIGHUP,
// SIGQUIT) while work that must not be cut in half is done; Ctrl-Break
// (SIGINT) is ctrl_break.h's.
//
// While a HeldSignals lives, those signals stay pending for the calling
// thread instead of acting; the work asks Arrived() at its safe points and,
// when one has come, cleans up and raises CtrlBreak; the destructor then gives
// back the signal mask it found, and a signal that came meanwhile acts as it
// would have (SIGTERM ends the program; a handler runs once). A signal that
// the program ignores (started under nohup) is not held: it is not an ending
// one here, and never makes Arrived() true. Ctrl-C (SIGINT) is not held
// either: it stays with the Ctrl-Break handler, so it also cuts a long copy
// or a blocked write short, the partial copy removed. One held inside another
// leaves the signals held until the outer one ends. A program started
// meanwhile (process.h) starts with nothing held.
#pragma once

#include <csignal>

namespace sysopkit {

// The signals that end a program from outside, which a HeldSignals holds and
// after which the console gives the terminal back.
inline constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

struct HeldSignals {
  HeldSignals();   // blocks those of the signals that are not ignored
  ~HeldSignals();  // gives back the mask it found; pending signals then act
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // True when one of the held signals is pending.
  bool Arrived() const;

  sigset_t held{};
  sigset_t previous{};
};

}  // namespace sysopkit
