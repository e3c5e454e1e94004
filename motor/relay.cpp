#include "motor/relay.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/host/bounded_string.h"
#include "common/host/command_line.h"
#include "common/signals/ctrl_break.h"
#include "common/host/descriptor.h"
#include "common/host/dos_error.h"
#include "common/files/open_for_writing.h"
#include "common/signals/process.h"
#include "common/files/run_program.h"

namespace sysopkit {
namespace {

void SwitchSerialLine(const std::string& device, int line, const char* line_name, bool on) {
  // A read-only port is refused by its mode bits, as every file is.
  RefuseUnwritableHost(device, "open", device);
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

// The file is written in place, as a GPIO value or a FIFO must be; it is
// never made.
void WriteRelayFile(const std::string& path, bool on) {
  Descriptor file = OpenForWritingHost(path, "open", path, Missing::kRefuse);
  int err = WriteAll(file.fd, on ? "1\n" : "0\n");
  if (err == 0) err = Close(file);
  if (err != 0) ThrowErrno(err, "write", path);
}

// Runs the command with "1" or "0" after its words and waits for it. It
// reads nothing; what it writes goes to the standard error, so that the
// standard output keeps only what the program itself reports. A command
// that hangs must not keep the caller waiting, nor switch the relay after
// the caller has seen the failure: past its time it is ended, and a command
// that did not end is a device that is not ready.
void RunRelayCommand(const std::vector<std::string>& words, int timeout_seconds, bool on) {
  const std::string& program = words.front();
  ProgramStart start{.argv = words};
  start.argv.emplace_back(on ? "1" : "0");
  start.in = kNullDevice;
  start.out = STDERR_FILENO;
  const ProgramEnd end = RunToEndWithin(start, program, program, timeout_seconds * 1000);
  if (end.timed_out) {
    ThrowDos(kErrDriveNotReady, "run", program,
             "did not end in " + std::to_string(timeout_seconds) +
                 (timeout_seconds == 1 ? " second" : " seconds") + " and was ended");
  }
  if (end.result != 0) ThrowDos(kErrDeviceWriteFault, "run", program, DescribeEnd(end));
}

}  // namespace

std::optional<RelaySetting> ParseRelaySetting(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string scheme = UpperCase(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  if (scheme == "CMD") {
    std::vector<std::string> words = SplitWords(rest);
    if (words.empty()) return std::nullopt;
    return RelaySetting{.kind = RelayKind::kCommand, .words = std::move(words)};
  }
  if (scheme == "FILE") {
    if (rest.empty()) return std::nullopt;
    return RelaySetting{.kind = RelayKind::kFile, .path = std::string(rest)};
  }
  if (scheme != "SERIAL") return std::nullopt;
  std::size_t last = rest.rfind(':');
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  std::string line = UpperCase(rest.substr(last + 1));
  std::string device(rest.substr(0, last));
  if (line == "RTS") return RelaySetting{.kind = RelayKind::kSerialRts, .path = device};
  if (line == "DTR") return RelaySetting{.kind = RelayKind::kSerialDtr, .path = device};
  return std::nullopt;
}

void SwitchRelay(const RelaySetting& setting, bool on) {
  switch (setting.kind) {
    case RelayKind::kSerialRts: SwitchSerialLine(setting.path, TIOCM_RTS, "RTS", on); return;
    case RelayKind::kSerialDtr: SwitchSerialLine(setting.path, TIOCM_DTR, "DTR", on); return;
    case RelayKind::kFile: WriteRelayFile(setting.path, on); return;
    case RelayKind::kCommand: RunRelayCommand(setting.words, setting.timeout_seconds, on); return;
  }
}

std::optional<int> ParseRelayTimeout(const char* text) {
  if (text == nullptr || *text == '\0') return kRelayTimeoutDefault;
  int seconds = 0;
  for (const char* at = text; *at != '\0'; ++at) {
    if (*at < '0' || *at > '9') return std::nullopt;
    seconds = seconds * 10 + (*at - '0');
    if (seconds > kRelayTimeoutMost) return std::nullopt;
  }
  if (seconds < 1) return std::nullopt;
  return seconds;
}

int RunRelaySwitch(const char* setting, bool on, const char* timeout) {
  if (setting == nullptr || *setting == '\0') return 0;
  std::optional<RelaySetting> relay = ParseRelaySetting(setting);
  if (!relay) {
    ThrowDos(kErrFileNotFound, "use", std::string(kRelayVariable) + "=\"" + setting + "\"",
             "names no relay: give serial:DEVICE:rts, serial:DEVICE:dtr, file:PATH or "
             "cmd:PROGRAM WORDS");
  }
  if (relay->kind == RelayKind::kCommand) {
    const std::optional<int> seconds = ParseRelayTimeout(timeout);
    if (!seconds) {
      ThrowDos(kErrFileNotFound, "use", std::string(kRelayTimeoutVariable) + "=\"" + timeout + "\"",
               "is no number of seconds: give a whole number from 1 to " +
                   std::to_string(kRelayTimeoutMost));
    }
    relay->timeout_seconds = *seconds;
  }
  SwitchRelay(*relay, on);
  return 0;
}

}  // namespace sysopkit
