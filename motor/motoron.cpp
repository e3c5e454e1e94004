// motoron: closes the cassette-motor relay named by SYSOPKIT_RELAY (see relay.h).
// Parameters are ignored, but for --help, -h or --version alone (usage.h);
// nothing is written but the run-time error of a relay that cannot be
// switched.
#include <cstdlib>

#include "common/screen/program_main.h"
#include "common/screen/usage.h"
#include "motor/relay.h"

namespace sysopkit {
namespace {

const ProgramUsage kUsage{
    .program = "motoron",
    .synopsis = {"motoron"},
    .notes = {"It closes the relay that SYSOPKIT_RELAY names; other parameters are ignored."},
    .page = "motoron(1)"};

}  // namespace
}  // namespace sysopkit

int main(int argc, char** argv) {
  if (auto answered = sysopkit::AnswerUsageRequest(sysopkit::kUsage, argc, argv)) return *answered;
  return sysopkit::RunStdioProgram("motoron", [] {
    return sysopkit::RunRelaySwitch(std::getenv(sysopkit::kRelayVariable), true,
                                    std::getenv(sysopkit::kRelayTimeoutVariable));
  });
}
