// Test support: a fault plan, the system-call seam (sys_calls.h) turned
// into a recorder that fails one chosen call, so that a service's test can
// run its work once cleanly, then again failing each call of that run in
// turn, and check after each that the service reported the failure and left
// every file whole.
//
//   FaultPlan clean;
//   ASSERT_EQ(RunWithPlan(clean, work), 0);
//   ForEachFault(clean.trace, [&](FaultPlan& plan) {
//     ... set up afresh ...
//     EXPECT_GT(RunWithPlan(plan, work), 0);
//     EXPECT_TRUE(plan.injected);
//     ... the files are whole ...
//   });
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/host/sys_calls.h"

namespace sysopkit {

struct FaultPlan {
  std::string fail_kind;           // the call to fail ("open", "write", ...); "" fails nothing
  int fail_nth = 0;                // which call of that kind, from 1
  int fail_errno = 0;              // the errno it fails with
  std::string cross_device_from;   // a rename or link of this path gives EXDEV
  std::vector<std::string> trace;  // every call made, by kind, in order
  bool injected = false;           // the chosen call came and failed
};

// A plan that fails the nth call of kind with err.
FaultPlan Failing(const std::string& kind, int nth, int err);

// The errnos a test fails each call with: a device fault, a full disk, a
// refusal.
extern const int kFaultErrnos[3];

// While it lives, every call through Sys() goes by plan (which must outlive
// it): recorded in plan.trace, the chosen one failed. A close that fails
// still releases its descriptor, as on Linux.
struct ScopedFaultPlan {
  explicit ScopedFaultPlan(FaultPlan& plan);
  ~ScopedFaultPlan();
  ScopedFaultPlan(const ScopedFaultPlan&) = delete;
  ScopedFaultPlan& operator=(const ScopedFaultPlan&) = delete;
  FaultPlan* saved;
  ScopedSysCalls calls;
};

// Runs work under plan. Gives the code of the DosError it raised, 0 when
// it raised none, -1 for a DosError without a code or a reason (a failure
// reported so is no report).
int RunWithPlan(FaultPlan& plan, const std::function<void()>& work);

// For each call of a clean run's trace and each errno of kFaultErrnos in
// turn, gives body a plan that fails that call with it, in a fresh
// temporary directory (the current one while body runs), the failure named
// in the test's trace.
void ForEachFault(const std::vector<std::string>& trace,
                  const std::function<void(FaultPlan&)>& body);

// Checks what a failure left of a file that was there (existed) or was to
// be made: the directory holds the file alone, whole, as it was or as the
// new copy, or (when it was to be made) nothing at all.
void ExpectOldOrNewOrNothing(const std::string& name, const std::string& old_bytes,
                             const std::string& new_bytes, bool existed);

// The fault table of a service that writes the file name in the current
// directory: work runs once cleanly (name made first with old_bytes and mode
// 0640 when existed) and must leave new_bytes alone in the directory, with
// the old file's mode; then each of its calls fails in turn (ForEachFault),
// and each failure must be reported (a code above 0) and leave what
// ExpectOldOrNewOrNothing allows.
void ExpectEachFaultLeavesOldOrNew(const std::string& name, const std::string& old_bytes,
                                   const std::string& new_bytes, bool existed,
                                   const std::function<void()>& work);

// Every call of a trace, as (kind, n-th of that kind).
std::vector<std::pair<std::string, int>> CallsOf(const std::vector<std::string>& trace);

// The kinds in kinds that the trace never calls: a clean run that should
// make each of them, and does not, leaves those faults untried.
std::vector<std::string> KindsNeverCalled(const std::vector<std::string>& trace,
                                          const std::vector<std::string>& kinds);

}  // namespace sysopkit
