/*
 * Turns SIGINT into a CtrlBreak exception thrown at chosen points. The handler only sets a flag;
 * CheckBreak, called directly or through BreakOrRetry and WaitForInputOrBreak, clears it and
 * throws in ordinary code.
 */
#include "common/signals/ctrl_break.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>

namespace sysopkit {
namespace {

// A type that a signal handler may write; volatile makes each check read it afresh.
volatile std::sig_atomic_t g_break_pending = 0;

void OnSigint(int) { g_break_pending = 1; }

void InstallSigintHandler(int flags) {
  struct sigaction action {};
  action.sa_handler = OnSigint;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

// Without SA_RESTART a blocked read fails with EINTR, which the caller can hand to BreakOrRetry.
void InstallBreakHandler() { InstallSigintHandler(0); }

void InstallRestartingBreakHandler() { InstallSigintHandler(SA_RESTART); }

void CheckBreak() {
  if (g_break_pending != 0) {
    // Cleared before the throw, so one break raises one exception; several before a check count as
    // one.
    g_break_pending = 0;
    throw CtrlBreak{};
  }
}

void MarkBreak() { g_break_pending = 1; }

bool BreakPending() { return g_break_pending != 0; }

void ResetBreak() { g_break_pending = 0; }

bool BreakOrRetry(int err) {
  if (err != EINTR) return false;
  CheckBreak();
  return true;
}

// A negative timeout_ms waits without limit; a negative fd waits only for the time or a break.
bool WaitForInputOrBreak(int fd, int timeout_ms, const std::function<void()>& on_wake) {
  using std::chrono::steady_clock;
  // Fixed once, so wakes by signals do not lengthen the total wait.
  const steady_clock::time_point deadline =
      steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGINT);
  sigaddset(&watched, SIGWINCH);
  for (;;) {
    // SIGINT and SIGWINCH stay blocked from the checks until ppoll waits with
    // the caller's mask, so one that comes in between ends the wait at once
    // instead of being missed.
    sigset_t caller_mask;
    pthread_sigmask(SIG_BLOCK, &watched, &caller_mask);
    if (g_break_pending != 0) {
      // CheckBreak throws here, so the caller's mask must be back first.
      pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
      CheckBreak();
    }
    if (on_wake) {
      try {
        // Runs before every wait, the first included, with both signals blocked.
        on_wake();
      } catch (...) {
        pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
        throw;
      }
    }
    timespec wait{};
    timespec* wait_for = nullptr;
    if (timeout_ms >= 0) {
      // A passed deadline becomes zero, which polls once; 1500 ms left gives 1 s and 500000000 ns.
      const auto left = std::max(deadline - steady_clock::now(), steady_clock::duration::zero());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      wait.tv_sec = static_cast<time_t>(ns / 1000000000);
      wait.tv_nsec = static_cast<long>(ns % 1000000000);
      wait_for = &wait;
    }
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::ppoll(fd >= 0 ? &pfd : nullptr, fd >= 0 ? 1 : 0, wait_for, &caller_mask);
    const int err = errno;
    pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
    // A break wins even when input is ready.
    CheckBreak();
    if (ready > 0) return true;
    if (ready == 0) return false;
    // Errors other than EINTR count as ready, leaving the caller's read to meet them; EINTR waits
    // again.
    if (err != EINTR) return true;
  }
}

}  // namespace sysopkit
