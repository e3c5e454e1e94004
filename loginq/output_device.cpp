#include "loginq/output_device.h"

#include "common/bounded_string.h"

namespace sysopkit {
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
  device.OutFile = BeginOutputFile(device.binding);
}

void WriteOutput(OutputDevice& device, std::string_view line) { WriteLine(device.OutFile.out, line); }

void CloseOutput(OutputDevice& device) {
  if (device.OutFile.active) CommitRewrite(device.OutFile);
}

}  // namespace sysopkit
