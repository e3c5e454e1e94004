/*
 * Replaces the system calls with wrappers that write each call's kind to the plan's trace and fail
 * the one the plan chooses. The wrappers find the plan through g_plan, which a ScopedFaultPlan
 * must have set before they run. ExpectEachFaultLeavesOldOrNew ties the rest together: a clean run
 * yields a trace, ForEachFault turns it into one plan per call and errno, and the directory is
 * checked after each failing run.
 */
#include "common/testing/fault_plan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "common/host/dos_error.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

FaultPlan* g_plan = nullptr;  // the plan of the ScopedFaultPlan that lives

// The call is recorded before it is counted, so the count includes it. With kind "write" and
// fail_nth 2, the trace open, write, write fails at its third entry; a further write counts 3 and
// goes through. A fail_nth of 0 matches no call.
bool Fails(const char* kind) {
  FaultPlan& plan = *g_plan;
  plan.trace.push_back(kind);
  if (plan.fail_kind != kind) return false;
  const auto seen = std::count(plan.trace.begin(), plan.trace.end(), kind);
  if (seen != plan.fail_nth) return false;
  plan.injected = true;
  errno = plan.fail_errno;
  return true;
}

bool CrossDevice(const char* from) {
  // The path must be spelled exactly as in the plan. This refusal leaves injected unset, as it is
  // not the chosen failure.
  if (g_plan->cross_device_from.empty() || g_plan->cross_device_from != from) return false;
  errno = EXDEV;
  return true;
}

// The entries are matched to the members of SysCalls by position, so their order must follow that
// struct. closedir goes straight to the host and leaves nothing in the trace.
const SysCalls kPlannedCalls{
    [](const char* p, int f, mode_t m) {
      return Fails("open") ? -1 : HostSysCalls().open(p, f, m);
    },
    [](int fd, void* d, size_t n) -> ssize_t {
      return Fails("read") ? -1 : HostSysCalls().read(fd, d, n);
    },
    [](int fd, const void* d, size_t n) -> ssize_t {
      return Fails("write") ? -1 : HostSysCalls().write(fd, d, n);
    },
    [](int fd) { return Fails("fsync") ? -1 : HostSysCalls().fsync(fd); },
    [](int fd, mode_t m) { return Fails("fchmod") ? -1 : HostSysCalls().fchmod(fd, m); },
    [](int fd, uid_t u, gid_t g) { return Fails("fchown") ? -1 : HostSysCalls().fchown(fd, u, g); },
    [](const char* a, const char* b, unsigned f) {
      if (Fails("rename") || CrossDevice(a)) return -1;
      return HostSysCalls().rename(a, b, f);
    },
    [](int fd) {
      if (Fails("close")) {
        // The descriptor is really closed so that it does not leak, and the planned errno is kept
        // because the real close may overwrite it.
        const int err = errno;
        HostSysCalls().close(fd);
        errno = err;
        return -1;
      }
      return HostSysCalls().close(fd);
    },
    [](const char* p) { return Fails("unlink") ? -1 : HostSysCalls().unlink(p); },
    [](const char* a, const char* b) {
      if (Fails("link") || CrossDevice(a)) return -1;
      return HostSysCalls().link(a, b);
    },
    [](int fd, const timespec t[2]) {
      return Fails("futimens") ? -1 : HostSysCalls().futimens(fd, t);
    },
    [](int fd) { return Fails("syncfs") ? -1 : HostSysCalls().syncfs(fd); },
    [](const char* p) { return Fails("opendir") ? nullptr : HostSysCalls().opendir(p); },
    [](DIR* d) { return Fails("readdir") ? nullptr : HostSysCalls().readdir(d); },
    HostSysCalls().closedir,
    [](int fd, int op) { return Fails("flock") ? -1 : HostSysCalls().flock(fd, op); },
};

}  // namespace

const int kFaultErrnos[3] = {EIO, ENOSPC, EACCES};

FaultPlan Failing(const std::string& kind, int nth, int err) {
  FaultPlan plan;
  plan.fail_kind = kind;
  plan.fail_nth = nth;
  plan.fail_errno = err;
  return plan;
}

// The plan in force before is kept in saved, so scopes can nest.
ScopedFaultPlan::ScopedFaultPlan(FaultPlan& plan) : saved(g_plan), calls(kPlannedCalls) {
  g_plan = &plan;
}

ScopedFaultPlan::~ScopedFaultPlan() { g_plan = saved; }

int RunWithPlan(FaultPlan& plan, const std::function<void()>& work) {
  ScopedFaultPlan faults(plan);
  try {
    work();
  } catch (const DosError& error) {
    // Only a DosError is turned into a number; other exceptions pass on to the caller.
    return error.code == 0 || error.reason.empty() ? -1 : error.code;
  }
  return 0;
}

std::vector<std::pair<std::string, int>> CallsOf(const std::vector<std::string>& trace) {
  std::vector<std::pair<std::string, int>> calls;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    // Counts up to and including entry i: open, write, open gives (open, 1), (write, 1), (open,
    // 2).
    const auto nth = std::count(trace.begin(), trace.begin() + static_cast<long>(i) + 1, trace[i]);
    calls.emplace_back(trace[i], static_cast<int>(nth));
  }
  return calls;
}

std::vector<std::string> KindsNeverCalled(const std::vector<std::string>& trace,
                                          const std::vector<std::string>& kinds) {
  std::vector<std::string> never;
  for (const std::string& kind : kinds) {
    if (std::find(trace.begin(), trace.end(), kind) == trace.end()) never.push_back(kind);
  }
  return never;
}

void ForEachFault(const std::vector<std::string>& trace,
                  const std::function<void(FaultPlan&)>& body) {
  // A trace of 4 calls runs body 12 times, once for each of the three errnos per call.
  for (const auto& [kind, nth] : CallsOf(trace)) {
    for (int err : kFaultErrnos) {
      SCOPED_TRACE(kind + " #" + std::to_string(nth) + " failing with " + std::strerror(err));
      ScopedTempDir dir;
      FaultPlan plan = Failing(kind, nth, err);
      body(plan);
    }
  }
}

void ExpectOldOrNewOrNothing(const std::string& name, const std::string& old_bytes,
                             const std::string& new_bytes, bool existed) {
  const std::vector<std::string> names = DirectoryNames();
  // A single name found must be the right one, even for a file that was to be made. A stray
  // temporary file fails either branch: beside the file it makes two names, alone it is the wrong
  // name.
  if (existed || names.size() == 1) {
    EXPECT_EQ(names, std::vector<std::string>{name});
    const std::string now = ReadFileBytes(name);
    EXPECT_TRUE(now == old_bytes || now == new_bytes);
  } else {
    EXPECT_EQ(names, std::vector<std::string>{});
  }
}

void ExpectEachFaultLeavesOldOrNew(const std::string& name, const std::string& old_bytes,
                                   const std::string& new_bytes, bool existed,
                                   const std::function<void()>& work) {
  std::vector<std::string> trace;
  {
    ScopedTempDir dir;
    if (existed) WriteFileBytes(name, old_bytes, 0640);
    FaultPlan clean;
    // A failed ASSERT returns from this function, so no faults are tried on the strength of a run
    // that was not clean.
    ASSERT_EQ(RunWithPlan(clean, work), 0);
    ASSERT_TRUE(ReadFileBytes(name) == new_bytes);
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{name});
    if (existed) {
      EXPECT_EQ(ModeOf(name), 0640u);
    }
    trace = clean.trace;
  }
  ForEachFault(trace, [&](FaultPlan& plan) {
    if (existed) WriteFileBytes(name, old_bytes, 0640);
    const int code = RunWithPlan(plan, work);
    // Here a failed ASSERT leaves only the lambda, and the remaining faults are still tried. It
    // fails when the work did not reach the chosen call again.
    ASSERT_TRUE(plan.injected);
    // Catches both a failure that was swallowed (0) and one reported without a code or reason
    // (-1).
    EXPECT_GT(code, 0);
    ExpectOldOrNewOrNothing(name, old_bytes, new_bytes, existed);
  });
}

}  // namespace sysopkit
