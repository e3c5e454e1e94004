// The output device of the log inquiry: the screen alone, or the screen and
// the printer, a file or the standard output.
//
// The sysop's answer to the device prompt is compared whole and with its case
// kept: "SCRN" or "scrn" chooses the screen alone, "LPT1" or "lpt1" the
// printer (printer.h), an empty answer the standard output, anything else a
// file of that name as typed (a path is allowed). The choice and every search
// write a file afresh, and it holds the lines of the last search only.
//
// A file is written as an output file (output_file.h): the lines go to
// a new copy beside it, which takes the file's name when the output is closed.
// Until then the file keeps what it held; a failure or Ctrl-Break on the way
// removes the copy, so no file is ever left half written. A name that is a
// directory, a device other than the printer, a FIFO or a socket is refused
// with DOS error 5 before anything is created, and so is the log being
// searched, by whatever name it is given: the log is never written. Every
// failure raises DosError.
#pragma once

#include <string>
#include <string_view>

#include "common/replace/output_file.h"

namespace sysopkit {

enum class DeviceKind { kScreen, kPrinter, kFile, kStandardOutput };

// What an answer to the device prompt chooses.
DeviceKind DeviceKindOf(std::string_view answer);

// The longest answer to the device prompt that is kept.
constexpr std::size_t kDeviceNameMax = 255;

struct OutputDevice {
  bool ScreenOnly = true;  // found lines go to the screen only
  // The standard output chosen while it is the terminal the screen is drawn
  // on: OutFile stays closed and the caller writes the device's copy of each
  // line on the screen, so that it goes through the screen like the other.
  bool on_screen = false;
  std::string DeviceName;  // the last answer to the device prompt
  std::string
      binding;         // the name OutFile is opened by: "LPT1", a file name or "" (standard output)
  OutputFile OutFile;  // active while open; its out() takes the lines
  std::string LogName;  // the log, which is never taken as the output file
};

// Takes the answer (cut to kDeviceNameMax): the screen alone, or the device
// bound and opened for writing. stdout_is_screen: the standard output is the
// screen's terminal, so an empty answer sets on_screen. A file chosen clears
// the directory its copy is made in of the copies of ended runs
// (RemoveEndedTemporaries, leftover_temps.h).
void ChooseOutputDevice(OutputDevice& device, std::string_view answer,
                        bool stdout_is_screen = false);

// Opens OutFile afresh when found lines go to it (a file is to be emptied);
// nothing when they go on the screen.
void OpenOutput(OutputDevice& device);

// Writes one found line (its text, then the line end) to OutFile.
void WriteOutput(OutputDevice& device, std::string_view line);

// Closes OutFile when it is open: a file's new copy takes its name.
void CloseOutput(OutputDevice& device);

}  // namespace sysopkit
