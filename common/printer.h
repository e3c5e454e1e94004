// The printer "LPT1": the device or file named by SYSOPKIT_LPT1 (default
// "/dev/lp0"), or, when the setting begins with "|", a command (split into
// words at blanks, found on PATH and started as process.h starts a program,
// without a shell) that receives the lines on its standard input (its own
// output is dropped; its result is not looked at). A file is appended to,
// and created when missing, except under /dev. Each write is passed on at once.
#pragma once

#include <string>
#include <string_view>

#include "common/descriptor.h"

namespace sysopkit {

struct Printer {
  Printer() = default;
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;
  ~Printer();      // closes and waits for a command, without raising
  Descriptor fd;   // the device, or the command's standard input
  int child = -1;  // pid of the command, or -1
  std::string setting;
};

// True for the printer's DOS name, "LPT1" in any case (a trailing ":" too).
bool IsPrinterName(std::string_view name);

// Opens the printer as the setting says. Raises DosError 152 (device not
// ready) when it cannot be opened or the command cannot be started.
void OpenPrinter(Printer& printer);

// Writes all of text; raises 160 (device write fault) when it cannot.
void WriteToPrinter(Printer& printer, std::string_view text);

// Closes the device, or closes the command's input and waits for it.
void ClosePrinter(Printer& printer);

}  // namespace sysopkit
