// Reading what each program of the night did, for its line in the journal.
//
// The programs say little by themselves: agemove lists every file it looks
// at, moved or not; msgsplit names each file it writes; logproc and
// trailtrim say nothing when they work. So the counts come from the output
// where it has them and from the files otherwise: the names that left the
// old-mail directory, the lines of the listing written, the lines of a text
// file that end in a blank before it is cleaned. Whatever a program wrote is
// shown in the journal only through JournalLines, every byte that is not
// printable ASCII escaped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/signals/process.h"

namespace sysopkit {

// The files agemove's standard output lists: its lines after the first (the
// count of months), a run-time error line not counted.
std::size_t AgemoveFilesListed(std::string_view out);

// The files msgsplit's standard output names, one a line, a run-time error
// line not counted.
std::size_t MsgsplitFilesWritten(std::string_view out);

// How many names of before are not among after: the files that left a
// directory between two readings of it.
std::size_t NamesGone(const std::vector<std::string>& before,
                      const std::vector<std::string>& after);

// What a text file's lines are, counted by CountTextLines.
struct TextLineCount {
  std::size_t lines = 0;           // every line up to a Ctrl-Z, an empty one too
  std::size_t not_empty = 0;       // lines that hold a byte
  std::size_t trailing_blank = 0;  // lines whose last byte is a blank (20h)
};

// Counts the lines of the text file at the host path as the suite reads
// text (text_file.h: a line ends at CR, a Ctrl-Z ends the text); nothing
// when it cannot be read whole (the failure is the program's to report).
std::optional<TextLineCount> CountTextLines(const std::string& host_path);

// What a DOS error number stands for ("access denied"), "" for a number the
// suite does not end with; 255 is a Ctrl-Break, or keys that ran out.
std::string DosErrorMeaning(int code);

// How a program that failed ended, for its step's line: "exit code 5
// (access denied)", "exit code 7", "ended by signal 9 (KILL)".
std::string FailedEndText(const ProgramEnd& end);

// The most lines of a program's output shown under its step.
constexpr std::size_t kJournalLines = 20;
// The most bytes of one such line shown; the rest is cut.
constexpr std::size_t kJournalLineBytes = 200;

// The lines of a program's output as the journal shows them under its step:
// each escaped (message.h), cut to kJournalLineBytes with "..." after it, a
// CR at its end dropped; empty lines left out; the first kJournalLines of
// them, then "(N more lines)" when there are more.
std::vector<std::string> JournalLines(std::string_view output);

}  // namespace sysopkit
