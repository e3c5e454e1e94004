// motoroff: opens the cassette-motor relay named by SYSOPKIT_RELAY (see relay.h).
// Parameters are ignored; nothing is written but a line on the standard
// error for a relay that cannot be used; the exit code is 0.
#include <cstdio>
#include <cstdlib>

#include "motor/relay.h"

int main() {
  return sysopkit::RunRelaySwitch("motoroff", std::getenv(sysopkit::kRelayVariable), false, stderr);
}
