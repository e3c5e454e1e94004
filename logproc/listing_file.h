// logproc's files: the log it condenses and the file that gets the listing.
//
// The listing goes to a file when a second parameter names one: a name, or
// "" (the standard output) when that is no terminal; the standard output
// that is the terminal takes the listing through the screen instead, so that
// the cursor stays after it. The file is an output file (output_file.h):
// the listing takes its place only when it is whole on disk, so that a
// failure or Ctrl-Break on the way leaves no part of it and the old file as
// it was. The log's own file is refused as the output (its listing would
// replace it), however it is named.
#pragma once

#include <string>
#include <vector>

#include "common/files/text_file.h"
#include "logproc/message_table.h"

namespace sysopkit {

// Opens the log for reading (logline's OpenLog); false when it cannot be
// opened, for whatever reason, an empty name among them.
bool OpenLogIfValid(const std::string& name, TextFile& log);

// Whether the parameters send the listing to a file rather than the screen,
// given whether the standard output is the terminal.
bool ListingGoesToFile(const std::vector<std::string>& params, bool stdout_is_terminal);

// Writes the listing of the sorted table to the output file out_name (a DOS
// name, "" the standard output, "LPT1" the printer), what killed runs left
// where its copy is made removed first, checking for Ctrl-Break now and then.
// Raises DosError 5, before anything is created, when out_name is the log's
// own file (or a read-only file); DosError for any failure of the file, the
// old file then as it was; CtrlBreak.
void WriteListingToFile(const std::string& out_name, const TextFile& log,
                        const MessageTable& table);

}  // namespace sysopkit
