#include "common/signals/held_signals.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/signals/ctrl_break.h"

namespace sysopkit {
namespace {

volatile std::sig_atomic_t g_delivered[NSIG] = {};

void Record(int sig) { g_delivered[sig] = g_delivered[sig] + 1; }

// Puts handler in place for sig while it lives, with no signal blocked, then
// gives back the action and the mask it found.
struct ScopedAction {
  ScopedAction(int sig_in, void (*handler)(int)) : sig(sig_in) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, &saved);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, &saved_mask);
    g_delivered[sig] = 0;
  }
  ~ScopedAction() {
    pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
    sigaction(sig, &saved, nullptr);
  }
  int sig;
  struct sigaction saved {};
  sigset_t saved_mask{};
};

bool Blocked(int sig) {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, sig) == 1;
}

TEST(HeldSignalsTest, AnEndingSignalWaitsForTheEndAndThenActsOnce) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    ScopedAction recorded(sig, Record);
    {
      HeldSignals held;
      EXPECT_FALSE(held.Arrived()) << sig;
      raise(sig);
      raise(sig);
      EXPECT_EQ(g_delivered[sig], 0) << sig;
      EXPECT_TRUE(held.Arrived()) << sig;
    }
    EXPECT_EQ(g_delivered[sig], 1) << sig;
    EXPECT_FALSE(Blocked(sig)) << sig;
  }
}

TEST(HeldSignalsTest, CtrlBreakIsNotHeld) {
  ScopedAction recorded(SIGINT, Record);
  InstallBreakHandler();
  ResetBreak();
  {
    HeldSignals held;
    raise(SIGINT);
    EXPECT_TRUE(BreakPending());
    EXPECT_FALSE(held.Arrived());
  }
  ResetBreak();
}

// A hang-up under nohup stays ignored: it is no reason to stop the work.
TEST(HeldSignalsTest, AnIgnoredSignalIsNotHeldAndNeverArrives) {
  ScopedAction ignored(SIGHUP, SIG_IGN);
  HeldSignals held;
  EXPECT_FALSE(Blocked(SIGHUP));
  EXPECT_TRUE(Blocked(SIGTERM));
  raise(SIGHUP);
  EXPECT_FALSE(held.Arrived());
}

TEST(HeldSignalsTest, OneInsideAnotherHoldsUntilTheOuterEnds) {
  ScopedAction recorded(SIGTERM, Record);
  {
    HeldSignals outer;
    {
      HeldSignals inner;
      raise(SIGTERM);
      EXPECT_TRUE(inner.Arrived());
    }
    EXPECT_EQ(g_delivered[SIGTERM], 0);
    EXPECT_TRUE(outer.Arrived());
  }
  EXPECT_EQ(g_delivered[SIGTERM], 1);
}

TEST(HeldSignalsTest, TheMaskFoundIsGivenBack) {
  ScopedAction recorded(SIGTERM, Record);
  sigset_t before;
  sigemptyset(&before);
  sigaddset(&before, SIGUSR1);
  sigaddset(&before, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &before, nullptr);
  {
    HeldSignals held;
    raise(SIGTERM);
    EXPECT_TRUE(held.Arrived());
  }
  // Blocked before, so still blocked, and still pending.
  EXPECT_TRUE(Blocked(SIGTERM));
  EXPECT_TRUE(Blocked(SIGUSR1));
  EXPECT_FALSE(Blocked(SIGHUP));
  EXPECT_EQ(g_delivered[SIGTERM], 0);
  pthread_sigmask(SIG_UNBLOCK, &before, nullptr);
  EXPECT_EQ(g_delivered[SIGTERM], 1);
}

// The use agemove makes of it: a SIGTERM that comes while a file is moved
// ends the program only once the hold is over.
TEST(HeldSignalsTest, AHeldSigtermEndsTheProgramOnceReleased) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    signal(SIGTERM, SIG_DFL);
    {
      HeldSignals held;
      raise(SIGTERM);
      const char mark = held.Arrived() ? 'a' : 'n';
      [[maybe_unused]] ssize_t n = write(fds[1], &mark, 1);
    }
    _exit(0);  // reached only if the signal did not act
  }
  close(fds[1]);
  char mark = 0;
  EXPECT_EQ(read(fds[0], &mark, 1), 1);
  close(fds[0]);
  EXPECT_EQ(mark, 'a');
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

}  // namespace
}  // namespace sysopkit
