// The cassette-motor relay of motoron and motoroff, as Linux reaches it.
//
// The setting SYSOPKIT_RELAY names the relay:
//   "serial:DEVICE:rts", "serial:DEVICE:dtr"  a modem-control line of a
//       serial port, raised to close the relay and dropped to open it; HUPCL
//       is cleared on the port, so the line stays so after the program ends
//       (the device name may itself hold ":"; the line is after the last one);
//   "file:PATH"  a file such as a sysfs GPIO value or LED brightness, which
//       receives "1\n" to close the relay and "0\n" to open it.
// The words serial, file, rts and dtr are taken in either case; DEVICE and
// PATH are host paths, used as written. Without the setting (or with an empty
// one) there is no relay and nothing happens. A failed switch raises
// DosError; RunRelaySwitch turns every failure into one line on the standard
// error, since the programs end with exit code 0 regardless.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace sysopkit {

// The environment variable that names the relay.
constexpr const char* kRelayVariable = "SYSOPKIT_RELAY";

enum class RelayKind { kSerialRts, kSerialDtr, kFile };

// Where the relay is: a serial port's line, or a file.
struct RelaySetting {
  RelayKind kind = RelayKind::kFile;
  std::string path;  // the serial device or the file
};

// The relay that text names; std::nullopt for a form that names none.
std::optional<RelaySetting> ParseRelaySetting(std::string_view text);

// Closes (on) or opens (off) the relay. Raises DosError naming the operation
// and the device or file: it cannot be opened, is no serial port, or refuses
// the line change or the write.
void SwitchRelay(const RelaySetting& setting, bool on);

// The whole of motoron (on) and motoroff (off) for the setting's value
// (nullptr when it is not set): nothing without a setting; else the switch,
// with one line "PROGRAM: ..." on err for a setting that cannot be used
// (its control bytes escaped, see common/message.h).
// Writes nothing else and always gives exit code 0.
int RunRelaySwitch(const char* program, const char* setting, bool on, std::FILE* err);

}  // namespace sysopkit
