// sysopkit-nightly: the BBS's nightly work, as its config file sets it, with
// one line in the journal for each step.
//   sysopkit-nightly [--check] [--config FILE]
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "common/host/command_line.h"
#include "common/host/host_dir.h"
#include "common/host/message.h"
#include "common/screen/program_main.h"
#include "common/screen/usage.h"
#include "nightly/config.h"
#include "nightly/night.h"
#include "nightly/plan.h"

namespace {

constexpr const char* kName = "sysopkit-nightly";

// Two texts here have a double: the synopsis stands again in main's message for bad parameters,
// and the default path in kDefaultConfigPath. Change them together.
const sysopkit::ProgramUsage kUsage{
    .program = kName,
    .synopsis = {"sysopkit-nightly [--check] [--config FILE]"},
    .parameters = {{"--check", "check the config and every name it gives, changing nothing"},
                   {"--config FILE", "the config file (by default /etc/sysopkit/nightly.conf)"}},
    .page = "sysopkit-nightly(8)"};

// The directory we were started from, where our own build of the suite stands.
std::string OwnDirectory() {
  char path[PATH_MAX];
  // readlink writes no NUL, so the string is built from the count n. A failure gives n = -1 and
  // with it the empty string.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? sysopkit::HostDirectoryOf(std::string(path, static_cast<std::size_t>(n))) : "";
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the parameters are parsed and the config is read, so asking for the usage does
  // not depend on either.
  if (auto answered = sysopkit::AnswerUsageRequest(kUsage, argc, argv)) return *answered;
  return sysopkit::RunStdioProgram(kName, [argc, argv] {
    const sysopkit::NightParams night = sysopkit::ParseNightParams(sysopkit::Params(argc, argv));
    if (!night.error.empty()) {
      sysopkit::WriteMessage(stderr, kName, night.error);
      sysopkit::WriteMessage(stderr, kName, "usage: sysopkit-nightly [--check] [--config FILE]");
      return sysopkit::kNightFailed;
    }
    const sysopkit::ConfigRead read = sysopkit::ReadConfigFile(night.config_path);
    // Must come before the runs below, as RunCheck reads the variable back from the environment.
    // The 1 overwrites, so the config's root wins over an inherited one, which stands only when
    // the config sets none.
    if (read.config.root) setenv("SYSOPKIT_ROOT", read.config.root->c_str(), 1);
    // Taken once, so the whole run plans for one date even if it goes on past midnight.
    const sysopkit::DosDate yesterday = sysopkit::DayBefore(std::time(nullptr));
    if (night.check)
      return sysopkit::RunCheck(read, night.config_path, yesterday, OwnDirectory(), stdout);
    return sysopkit::RunNight(read, night.config_path, yesterday, OwnDirectory(), stdout);
  });
}
