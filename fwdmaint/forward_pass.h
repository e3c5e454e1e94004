// The pass over one forward file: its lines in, the rewritten lines out.
//
// The file is read once, block by block. A block whose first line (upper-
// cased) begins with "G", "F" or "H" is a BBS subsection: its header, head
// lines and end line go straight through, its entry lines are collected in
// the entry arrays, changed by the add or delete operation and written back
// sorted after the BBS name line. Any other block is copied upper-cased.
// Lines lose their trailing blanks, except the end line of a plain block.
//
// The pass streams: it takes a line source and a line sink, holds only the
// current line and the entries of the current subsection, and reports its
// phase, the subsection shown and the line count to an observer, so the
// screen stays apart from it. Lines of any length pass whole. It raises
// ArraySizeExceeded on a full entry array, and passes on whatever the source,
// sink or observer raise (DosError, CtrlBreak); nothing is undone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fwdmaint/entry_arrays.h"
#include "fwdmaint/entry_changes.h"

namespace sysopkit {

// The phases of the pass, in the order a subsection meets them.
enum class Phase {
  kParsingBlanks,
  kZeroingArrays,
  kReadingWriting,
  kReadingSorting,
  kWritingSortedData,
  kWritingToDisk,  // written by the caller after the pass, before the file is replaced
};

// The BBS name of a subsection header (upper-cased, trailing blanks removed):
// from column 4 to two columns after the first "-" (or to the end when that
// comes sooner, or when there is no "-"); "" for a header shorter than 4.
std::string BbsNameFromHeader(std::string_view header);

// Where the lines come from: has_line tells whether a line is left, read_line
// replaces the buffer's contents with the next line (reusing its storage).
struct LineSource {
  std::function<bool()> has_line;
  std::function<void(std::string&)> read_line;
};

// Where the rewritten lines go, one call per line, without line end.
struct LineSink {
  std::function<void(std::string_view)> write_line;
};

// What the run screen shows during the pass. Each member may be left empty.
// A phase is reported only when it differs from the one reported last in this
// pass (the first one always); redrawing the same phase would change nothing.
struct PassObserver {
  std::function<void(Phase)> phase_changed;
  // The BBS name of a subsection, or 9 blanks and plain_block for a plain block.
  std::function<void(std::string_view bbs_name, bool plain_block)> subsection_shown;
  // The line counter after each line read (16 bits, wraps to 0).
  std::function<void(std::uint16_t line_counter)> line_counted;
};

// The working state of the pass, allocated once and reused for every file:
// the entry arrays, the current line, the BBS name and the line counter.
struct ForwardPassState {
  EntryArrays arrays;
  std::string line;
  std::string bbs_name;
  std::uint16_t line_counter = 0;  // lines read from the current file
  bool phase_reported = false;
  Phase last_phase = Phase::kParsingBlanks;
};

// Runs the pass over one forward file: reads source to its end and writes the
// rewritten file to sink, applying change. The line counter starts at 0.
// Raises ArraySizeExceeded on the 501st distinct entry of one array of one
// subsection; the sink then holds the part written so far.
void ProcessForwardFile(ForwardPassState& state, const ForwardChange& change,
                        const LineSource& source, const LineSink& sink,
                        const PassObserver& observer);

// The same over lines held in memory: gives the rewritten lines.
std::vector<std::string> ProcessForwardFile(const std::vector<std::string>& lines,
                                            const ForwardChange& change,
                                            const PassObserver& observer = {});

}  // namespace sysopkit
