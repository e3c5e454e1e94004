/*
 * Turns the answer to the device prompt into flags and a binding, then opens, fills and commits
 * the output through them. ScreenOnly and on_screen decide whether OutFile is used at all.
 * Choosing a device opens it at once, and each later OpenOutput starts it again from the same
 * binding.
 */
#include "loginq/output_device.h"

#include "common/host/bounded_string.h"
#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/files/file_id.h"
#include "common/host/host_dir.h"
#include "common/replace/leftover_temps.h"
#include "common/files/printer.h"

namespace sysopkit {
namespace {

// Whether the two names lead to one and the same existing file.
bool IsSameFile(const std::string& name, const std::string& other) {
  // An empty binding means the standard output, so it is never compared with the log.
  return !name.empty() && !other.empty() && IsSameFileHost(HostPath(name), HostPath(other));
}

}  // namespace

DeviceKind DeviceKindOf(std::string_view answer) {
  if (answer == "SCRN" || answer == "scrn") return DeviceKind::kScreen;
  if (answer == "LPT1" || answer == "lpt1") return DeviceKind::kPrinter;
  if (answer.empty()) return DeviceKind::kStandardOutput;
  return DeviceKind::kFile;
}

void ChooseOutputDevice(OutputDevice& device, std::string_view answer, bool stdout_is_screen) {
  device.DeviceName = CutTo(answer, kDeviceNameMax);
  const DeviceKind kind = DeviceKindOf(device.DeviceName);
  // Set before OpenOutput, which reads it to leave OutFile closed.
  device.on_screen = kind == DeviceKind::kStandardOutput && stdout_is_screen;
  switch (kind) {
    case DeviceKind::kScreen: device.ScreenOnly = true; return;
    case DeviceKind::kPrinter: device.binding = "LPT1"; break;
    case DeviceKind::kStandardOutput: device.binding.clear(); break;
    case DeviceKind::kFile: device.binding = device.DeviceName; break;
  }
  // Must precede OpenOutput, which returns at once while ScreenOnly is true.
  device.ScreenOnly = false;
  OpenOutput(device);
  // What killed runs left where the file's copy is made goes, once for each
  // choice of the device, so that it does not pile up there.
  if (!device.OutFile.temp_host().empty()) {
    RemoveEndedTemporaries(HostDirectoryOf(device.OutFile.temp_host()));
  }
}

void OpenOutput(OutputDevice& device) {
  if (device.ScreenOnly || device.on_screen) return;
  // Commits output still open before OutFile is replaced.
  CloseOutput(device);
  if (!IsPrinterName(device.binding) && IsSameFile(device.binding, device.LogName)) {
    ThrowDos(kErrAccessDenied, "create", device.binding, "it is the log being searched");
  }
  device.OutFile = BeginOutputFile(device.binding);
}

void WriteOutput(OutputDevice& device, std::string_view line) {
  // Needs OutFile open, so callers first rule out ScreenOnly and on_screen.
  WriteLine(device.OutFile.out(), line);
}

void CloseOutput(OutputDevice& device) {
  // The test lets a second close in a row do nothing.
  if (device.OutFile.active()) CommitOutputFile(device.OutFile);
}

}  // namespace sysopkit
