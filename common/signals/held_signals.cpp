#include "common/signals/held_signals.h"

#include <pthread.h>

namespace sysopkit {
namespace {

bool Ignored(int sig) {
  struct sigaction action {};
  return sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

HeldSignals::HeldSignals() {
  sigemptyset(&held);
  // Linux keeps an ignored signal pending while it is blocked, which would
  // make a hang-up under nohup look like an ending signal.
  for (int sig : kEndingSignals) {
    if (!Ignored(sig)) sigaddset(&held, sig);
  }
  pthread_sigmask(SIG_BLOCK, &held, &previous);
}

HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

bool HeldSignals::Arrived() const {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  for (int sig : kEndingSignals) {
    if (sigismember(&held, sig) == 1 && sigismember(&pending, sig) == 1) return true;
  }
  return false;
}

}  // namespace sysopkit
