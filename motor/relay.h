// The cassette-motor relay of motoron and motoroff, as Linux reaches it.
//
// The setting SYSOPKIT_RELAY names the relay:
//   "serial:DEVICE:rts", "serial:DEVICE:dtr"  a modem-control line of a
//       serial port, raised to close the relay and dropped to open it; HUPCL
//       is cleared on the port, so the line stays so after the program ends
//       (the device name may itself hold ":"; the line is after the last one);
//   "file:PATH"  a file such as a sysfs GPIO value or LED brightness, which
//       receives "1\n" to close the relay and "0\n" to open it;
//   "cmd:PROGRAM WORDS..."  a program (gpioset, pinctrl, a script of the
//       sysop's) run with its words and one more, "1" to close the relay and
//       "0" to open it: started directly, never through a shell, PROGRAM
//       found as common/signals/process.h finds a program; the words are split at
//       blanks, with no quoting. It has SYSOPKIT_RELAY_TIMEOUT seconds (1 to
//       3600, 10 when not set) to end: past them it is ended, with what it
//       started, in its own process group. SIGTERM, SIGHUP, SIGQUIT or
//       Ctrl-Break while it runs is passed on to it, and the program ends
//       as the signal says only once the command is over.
// The words serial, file, cmd, rts and dtr are taken in either case; DEVICE,
// PATH and the words are used as written. Without the setting (or with an
// empty one) there is no relay and nothing happens.
//
// A relay that cannot be switched raises DosError, which the programs'
// main reports as the run-time error (a line on the standard error, the
// report, the number as exit code), so that a script keying a transmitter
// sees it: a device, file or program that does not exist 2, its directory
// missing 3, refused (also a read-only one, by its mode bits, and a serial
// port that is no serial port or refuses the line) 5, a FIFO nobody reads
// 152, a command that ends with an exit code other than 0 (or by a signal)
// 160, one that does not end in time 152, and a setting that names no relay
// or a timeout that is no number of seconds 2.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sysopkit {

// The environment variable that names the relay.
constexpr const char* kRelayVariable = "SYSOPKIT_RELAY";

// The environment variable that gives a relay command its seconds to end,
// their default and their most.
constexpr const char* kRelayTimeoutVariable = "SYSOPKIT_RELAY_TIMEOUT";
constexpr int kRelayTimeoutDefault = 10;
constexpr int kRelayTimeoutMost = 3600;

enum class RelayKind { kSerialRts, kSerialDtr, kFile, kCommand };

// Where the relay is: a serial port's line, a file, or a command.
struct RelaySetting {
  RelayKind kind = RelayKind::kFile;
  std::string path{};                          // the serial device or the file
  std::vector<std::string> words{};            // the command: the program and its words
  int timeout_seconds = kRelayTimeoutDefault;  // the command's time to end
};

// The relay that text names; std::nullopt for a form that names none.
std::optional<RelaySetting> ParseRelaySetting(std::string_view text);

// Closes (on) or opens (off) the relay. Raises DosError naming the operation
// and the device, file or program: it cannot be opened or started, is no
// serial port, refuses the line change or the write, or the command fails
// or does not end in its timeout_seconds. A Ctrl-Break while a command runs
// is passed on to it and raises CtrlBreak once it has ended; SIGTERM, SIGHUP
// or SIGQUIT is passed on and acts once it has ended (run_program.h).
void SwitchRelay(const RelaySetting& setting, bool on);

// The seconds that the timeout setting's value gives (nullptr or "" when it
// is not set: the default); std::nullopt for one that is not a whole number
// from 1 to kRelayTimeoutMost.
std::optional<int> ParseRelayTimeout(const char* text);

// The work of motoron (on) and motoroff (off) for the setting's value and
// the timeout's (nullptr when not set): nothing without a setting; else the
// switch. Raises DosError for a setting that names no relay, a command's
// timeout that is no number of seconds, and a switch that fails; gives exit
// code 0 otherwise. Writes nothing.
int RunRelaySwitch(const char* setting, bool on, const char* timeout = nullptr);

}  // namespace sysopkit
