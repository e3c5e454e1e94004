// Holding back the signals that end a program from outside (SIGTERM, SIGHUP,
// SIGQUIT) while work that must not be cut in half is done.
//
// While a HeldSignals lives, those signals stay pending instead of acting;
// the work asks Arrived() at its safe points and, when one has come, cleans up
// and raises CtrlBreak; the destructor then lets the signals through and they
// act as they would have (SIGTERM ends the program). Ctrl-C (SIGINT) is not
// held: it stays with the Ctrl-Break handler (ctrl_break.h), so it also cuts
// a long copy or a blocked write short, the partial copy removed. One held
// inside another leaves the signals held for the outer one.
#pragma once

#include <csignal>

namespace sysopkit {

struct HeldSignals {
  HeldSignals();   // blocks the signals for the calling thread
  ~HeldSignals();  // gives back the mask it found; pending signals then act
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // True when one of the signals is pending.
  bool Arrived() const;

  sigset_t held{};
  sigset_t previous{};
};

}  // namespace sysopkit
