// The printer "LPT1": the device or file named by SYSOPKIT_LPT1 (default
// "/dev/lp0"), or, when the setting begins with "|", a command (split into
// words at blanks, found on PATH and started as process.h starts a program,
// without a shell) that receives the lines on its standard input: a print
// job, such as "|lp -d QUEUE" makes one.
//
// A command is looked for when the printer is opened and started when the
// first text is written, so that opening and closing the printer with
// nothing written prints nothing. Its standard output (a spooler's request
// number) is dropped, and what it says on its standard error is kept, never
// shown on the terminal: when the command fails (ends with a status other
// than 0, or by a signal), closing the printer raises 160 (device write
// fault) with the first line it said as the reason (when it said nothing,
// its exit status or the signal that ended it). The job prints when the
// printer is closed.
//
// A file is appended to, and created when missing, except under /dev. Each
// write is passed on at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/host/descriptor.h"

namespace sysopkit {

struct Printer {
  Printer() = default;
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;
  ~Printer();                        // closes and waits for a command, without raising
  Descriptor fd;                     // the device, or the command's standard input
  int child = -1;                    // pid of the command, or -1
  Descriptor errors;                 // the command's standard error, kept to be read when it ends
  std::vector<std::string> command;  // a command not yet started; empty when started or none
  std::string setting;
};

// True for the printer's DOS name, "LPT1" in any case (a trailing ":" too).
bool IsPrinterName(std::string_view name);

// Opens the printer as the setting says. Raises DosError 152 (device not
// ready) when the device cannot be opened or the command is not found.
void OpenPrinter(Printer& printer);

// Writes all of text, starting the command first when it has not started
// (152 when it cannot be); raises 160 (device write fault) when the text
// cannot be written, with the command's first line as the reason when it
// has ended failing.
void WriteToPrinter(Printer& printer, std::string_view text);

// Closes the device, or closes the command's input and waits for it: raises
// 160 when it failed, with the first line of its standard error (or its exit
// status when it said nothing) as the reason.
void ClosePrinter(Printer& printer);

}  // namespace sysopkit
