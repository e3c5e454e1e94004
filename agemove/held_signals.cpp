/*
 * Blocks the ending signals for the calling thread and polls for them, leaving delivery to the
 * moment the destructor restores the mask.
 */
#include "agemove/held_signals.h"

#include <pthread.h>

namespace sysopkit {
namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

HeldSignals::HeldSignals() {
  sigemptyset(&held);
  for (int sig : kEndingSignals) sigaddset(&held, sig);
  pthread_sigmask(SIG_BLOCK, &held, &previous);
}

HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

bool HeldSignals::Arrived() const {
  sigset_t pending;
  sigemptyset(&pending);
  // sigpending reports without consuming, so the signal stays pending for later delivery.
  sigpending(&pending);
  for (int sig : kEndingSignals) {
    if (sigismember(&pending, sig) == 1) return true;
  }
  return false;
}

}  // namespace sysopkit
