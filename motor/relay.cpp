#include "motor/relay.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "common/bounded_string.h"
#include "common/descriptor.h"
#include "common/dos_error.h"
#include "common/message.h"

namespace sysopkit {
namespace {

void SwitchSerialLine(const std::string& device, int line, const char* line_name, bool on) {
  // No wait for carrier, and the port does not become our controlling terminal.
  Descriptor port{open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
  if (port.fd < 0) ThrowPathErrno(errno, "open", device, device);
  termios modes{};
  if (tcgetattr(port.fd, &modes) != 0) {
    if (errno == ENOTTY) ThrowDos(kErrAccessDenied, "open", device, "not a serial port");
    ThrowErrno(errno, "open", device);
  }
  if ((modes.c_cflag & HUPCL) != 0) {
    modes.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    if (tcsetattr(port.fd, TCSANOW, &modes) != 0) ThrowErrno(errno, "clear HUPCL of", device);
  }
  if (ioctl(port.fd, on ? TIOCMBIS : TIOCMBIC, &line) != 0) {
    ThrowErrno(errno, std::string(on ? "raise " : "drop ") + line_name + " of", device);
  }
}

void WriteRelayFile(const std::string& path, bool on) {
  // Never waits: a FIFO without a reader gives ENXIO at once.
  Descriptor file{open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) {
    if (errno == ENXIO) ThrowDos(kErrDriveNotReady, "open", path, "a FIFO that nobody reads");
    ThrowPathErrno(errno, "open", path, path);
  }
  int err = WriteAll(file.fd, on ? "1\n" : "0\n");
  if (err == 0) err = Close(file);
  if (err != 0) ThrowErrno(err, "write", path);
}

}  // namespace

std::optional<RelaySetting> ParseRelaySetting(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string scheme = UpperCase(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  if (scheme == "FILE") {
    if (rest.empty()) return std::nullopt;
    return RelaySetting{RelayKind::kFile, std::string(rest)};
  }
  if (scheme != "SERIAL") return std::nullopt;
  std::size_t last = rest.rfind(':');
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  std::string line = UpperCase(rest.substr(last + 1));
  std::string device(rest.substr(0, last));
  if (line == "RTS") return RelaySetting{RelayKind::kSerialRts, device};
  if (line == "DTR") return RelaySetting{RelayKind::kSerialDtr, device};
  return std::nullopt;
}

void SwitchRelay(const RelaySetting& setting, bool on) {
  switch (setting.kind) {
    case RelayKind::kSerialRts: SwitchSerialLine(setting.path, TIOCM_RTS, "RTS", on); return;
    case RelayKind::kSerialDtr: SwitchSerialLine(setting.path, TIOCM_DTR, "DTR", on); return;
    case RelayKind::kFile: WriteRelayFile(setting.path, on); return;
  }
}

int RunRelaySwitch(const char* program, const char* setting, bool on, std::FILE* err) {
  if (setting == nullptr || *setting == '\0') return 0;
  std::optional<RelaySetting> relay = ParseRelaySetting(setting);
  if (!relay) {
    WriteMessage(err, program,
                 std::string(kRelayVariable) + "=\"" + setting +
                     "\" names no relay: give serial:DEVICE:rts, serial:DEVICE:dtr or file:PATH");
    return 0;
  }
  try {
    SwitchRelay(*relay, on);
  } catch (const DosError& error) {
    WriteMessage(err, program, ErrorMessageText(error));
  }
  return 0;
}

}  // namespace sysopkit
