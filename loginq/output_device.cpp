#include "loginq/output_device.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/bounded_string.h"
#include "common/dos_error.h"
#include "common/dos_name.h"
#include "common/printer.h"

namespace sysopkit {
namespace {

// Only a regular file is ever created or emptied: opening a FIFO would wait
// for a reader, and a device or socket is no file to keep lines in.
void RefuseAllButRegularFile(const std::string& name) {
  struct stat st {};
  if (stat(HostPath(name).c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
  ThrowDos(kErrAccessDenied, "create", name,
           S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
}

}  // namespace

DeviceKind DeviceKindOf(std::string_view answer) {
  if (answer == "SCRN" || answer == "scrn") return DeviceKind::kScreen;
  if (answer == "LPT1" || answer == "lpt1") return DeviceKind::kPrinter;
  if (answer.empty()) return DeviceKind::kStandardOutput;
  return DeviceKind::kFile;
}

void ChooseOutputDevice(OutputDevice& device, std::string_view answer) {
  device.DeviceName = CutTo(answer, kDeviceNameMax);
  switch (DeviceKindOf(device.DeviceName)) {
    case DeviceKind::kScreen:
      device.ScreenOnly = true;
      return;
    case DeviceKind::kPrinter:
      device.binding = "LPT1";
      break;
    case DeviceKind::kStandardOutput:
      device.binding.clear();
      break;
    case DeviceKind::kFile:
      device.binding = device.DeviceName;
      break;
  }
  device.ScreenOnly = false;
  OpenOutput(device);
}

void OpenOutput(OutputDevice& device) {
  if (device.ScreenOnly) return;
  CloseOutput(device);
  if (!device.binding.empty() && !IsPrinterName(device.binding)) RefuseAllButRegularFile(device.binding);
  device.OutFile = CreateForWriting(device.binding);
}

void WriteOutput(OutputDevice& device, std::string_view line) { WriteLine(device.OutFile, line); }

void CloseOutput(OutputDevice& device) {
  if (device.OutFile.mode != FileMode::kClosed) Close(device.OutFile);
}

}  // namespace sysopkit
