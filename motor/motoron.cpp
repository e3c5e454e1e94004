// motoron: closes the cassette-motor relay named by SYSOPKIT_RELAY (see relay.h).
// Parameters are ignored; nothing is written but the run-time error of a
// relay that cannot be switched.
#include <cstdlib>

#include "common/program_main.h"
#include "motor/relay.h"

int main() {
  return sysopkit::RunStdioProgram("motoron", [] {
    return sysopkit::RunRelaySwitch(std::getenv(sysopkit::kRelayVariable), true,
                                    std::getenv(sysopkit::kRelayTimeoutVariable));
  });
}
