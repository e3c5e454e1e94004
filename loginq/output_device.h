// The output device of the log inquiry: the screen alone, or the screen and
// the printer, a file or the standard output.
//
// The sysop's answer to the device prompt is compared whole and with its case
// kept: "SCRN" or "scrn" chooses the screen alone, "LPT1" or "lpt1" the
// printer (printer.h), an empty answer the standard output, anything else a
// file of that name as typed (a path is allowed). A file is opened afresh,
// emptied, by the choice and by every search, and closed when the menu comes
// back, so it holds the lines of the last search only.
//
// A file must be a regular file or not yet exist: a directory, a device, a
// FIFO or a socket of that name is refused with DOS error 5 before anything
// is opened or created. Every failure raises DosError (see text_file.h).
#pragma once

#include <string>
#include <string_view>

#include "common/text_file.h"

namespace sysopkit {

enum class DeviceKind { kScreen, kPrinter, kFile, kStandardOutput };

// What an answer to the device prompt chooses.
DeviceKind DeviceKindOf(std::string_view answer);

// The longest answer to the device prompt that is kept.
constexpr std::size_t kDeviceNameMax = 255;

struct OutputDevice {
  bool ScreenOnly = true;  // found lines go to the screen only
  std::string DeviceName;  // the last answer to the device prompt
  std::string binding;     // the name OutFile is opened by: "LPT1", a file name or "" (standard output)
  TextFile OutFile;
};

// Takes the answer (cut to kDeviceNameMax): the screen alone, or the device
// bound and opened for writing.
void ChooseOutputDevice(OutputDevice& device, std::string_view answer);

// Opens OutFile afresh when found lines go to it (a file is emptied).
void OpenOutput(OutputDevice& device);

// Writes one found line (its text, then the line end) to OutFile.
void WriteOutput(OutputDevice& device, std::string_view line);

// Closes OutFile when it is open (the menu does this each time it comes back).
void CloseOutput(OutputDevice& device);

}  // namespace sysopkit
