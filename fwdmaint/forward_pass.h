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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/bounded_string.h"
#include "common/files/line_source.h"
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

// The same in place: header becomes its BBS name in its own storage, so that
// a header of any length is never held twice.
void CutToBbsName(std::string& header);

// The parties of the pass are plain values whose members are called
// directly, once or more per line: no call through a function object.
//
// Where the lines come from: a LineSource (line_source.h) of any members,
// such as LinesOf(file) or LineSource{at_end, read_line} of two lambdas.
//
// Where the rewritten lines go: write_line(text), one call per line, without
// line end.
template <typename WriteLine>
struct LineSink {
  WriteLine write_line;
};

// Deduction from the members, for compilers without aggregate deduction.
template <typename WriteLine>
LineSink(WriteLine) -> LineSink<WriteLine>;

// An observer member that reports nothing.
struct NoReport {
  template <typename... Args>
  void operator()(Args&&...) const {}
};

// What the run screen shows during the pass: phase_changed(Phase),
// subsection_shown(bbs_name, plain_block) with the BBS name of a subsection,
// or 9 blanks and plain_block for a plain block, and line_counted(counter)
// after each line read (16 bits, wraps to 0). A member given as NoReport{}
// reports nothing: PassObserver{NoReport{}, NoReport{}, f}. Any type with these three
// members serves (the run screen's own, run_screen.h). A phase is reported
// only when it differs from the one reported last in this pass (the first
// one always); redrawing the same phase would change nothing.
template <typename PhaseChanged = NoReport, typename SubsectionShown = NoReport,
          typename LineCounted = NoReport>
struct PassObserver {
  PhaseChanged phase_changed{};
  SubsectionShown subsection_shown{};
  LineCounted line_counted{};
};
template <typename PhaseChanged, typename SubsectionShown, typename LineCounted>
PassObserver(PhaseChanged, SubsectionShown, LineCounted)
    -> PassObserver<PhaseChanged, SubsectionShown, LineCounted>;

// The working state of the pass, allocated once and reused for every file:
// the entry arrays, the current line, the BBS name and the line counter.
struct ForwardPassState {
  EntryArrays arrays;
  std::string line;
  std::string bbs_name;
  std::uint16_t line_counter = 0;   // lines read from the current file
  std::optional<Phase> last_phase;  // the phase reported last in this pass
};

// Runs the pass over one forward file: reads source to its end and writes the
// rewritten file to sink, applying change. The line counter starts at 0.
// Raises ArraySizeExceeded on the 501st distinct entry of one array of one
// subsection; the sink then holds the part written so far.
template <typename Source, typename Sink, typename Observer>
void ProcessForwardFile(ForwardPassState& state, const ForwardChange& change, const Source& source,
                        const Sink& sink, const Observer& observer);

// The same over lines held in memory: gives the rewritten lines.
template <typename Observer = PassObserver<>>
std::vector<std::string> ProcessForwardFile(const std::vector<std::string>& lines,
                                            const ForwardChange& change,
                                            const Observer& observer = {});

// ---- The pass itself, here so that each program's parties are called directly.

namespace forward_pass_steps {

inline bool StartsWith(const std::string& line, char c) { return !line.empty() && line[0] == c; }

inline bool IsHeaderStart(const std::string& line) {
  return StartsWith(line, 'G') || StartsWith(line, 'F') || StartsWith(line, 'H');
}

inline bool IsHeadLineStart(const std::string& line) {
  if (line.empty()) return false;
  const char c = line[0];
  return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '?' || c == '@' || c == '#';
}

inline bool IsEndLine(const std::string& line) { return StartsWith(line, '-'); }

// In place, so that a line of any length is held once.
inline void UpperCaseInPlace(std::string& line) {
  for (char& c : line) c = UpperAscii(c);
}

inline void TrimInPlace(std::string& line) { line.resize(StripTrailingBlanks(line).size()); }

inline constexpr std::string_view kNoBbsName = "         ";  // 9 blanks: a plain block

// One pass over one file: the state and the parties it talks to.
template <typename Source, typename Sink, typename Observer>
struct Pass {
  ForwardPassState& state;
  const ForwardChange& change;
  const Source& source;
  const Sink& sink;
  const Observer& observer;
};

template <typename P>
void ShowPhase(P& pass, Phase phase) {
  ForwardPassState& state = pass.state;
  if (state.last_phase == phase) return;
  state.last_phase = phase;
  pass.observer.phase_changed(phase);
}

template <typename P>
void ShowSubsection(P& pass, bool plain_block) {
  pass.observer.subsection_shown(pass.state.bbs_name, plain_block);
}

template <typename P>
void CountLine(P& pass) {
  ++pass.state.line_counter;
  pass.observer.line_counted(pass.state.line_counter);
}

template <typename P>
bool HasLine(P& pass) {
  return !pass.source.at_end();
}

// Reads the next line into the current line and counts it.
template <typename P>
void ReadCountedLine(P& pass) {
  pass.source.read_line(pass.state.line);
  CountLine(pass);
}

// The same, the line upper-cased before it is counted.
template <typename P>
void ReadUpperCasedLine(P& pass) {
  pass.source.read_line(pass.state.line);
  UpperCaseInPlace(pass.state.line);
  CountLine(pass);
}

template <typename P>
void TrimTrailingBlanks(P& pass) {
  ShowPhase(pass, Phase::kParsingBlanks);
  TrimInPlace(pass.state.line);
}

template <typename P>
void WriteLine(P& pass, std::string_view text) {
  pass.sink.write_line(text);
}

// The current line is the upper-cased header of a subsection.
template <typename P>
void ProcessSubsection(P& pass) {
  ForwardPassState& state = pass.state;
  std::string& line = state.line;
  ShowPhase(pass, Phase::kZeroingArrays);
  EmptyEntryArrays(state.arrays);
  TrimTrailingBlanks(pass);
  WriteLine(pass, line);
  // The header, written, becomes the BBS name where it stands; the line
  // takes the old name's storage for the next read.
  state.bbs_name.swap(line);
  CutToBbsName(state.bbs_name);
  ShowSubsection(pass, false);

  bool has_end_line = false;
  bool calls_added = false;
  if (HasLine(pass)) {
    // The line after the header, then the head lines: taken as read.
    ReadCountedLine(pass);
    ShowPhase(pass, Phase::kReadingWriting);
    bool has_entry_part = false;
    if (IsEndLine(line)) {
      has_end_line = true;
    } else {
      for (;;) {
        if (line.size() >= 2) {
          TrimTrailingBlanks(pass);
          WriteLine(pass, line);
        }
        if (!HasLine(pass)) break;
        ReadCountedLine(pass);
        if (IsHeadLineStart(line)) continue;
        if (IsEndLine(line)) {
          has_end_line = true;
        } else {
          has_entry_part = true;
        }
        break;
      }
    }
    if (has_entry_part) {
      // The first entry line stays as read; the later ones are upper-cased.
      ShowPhase(pass, Phase::kReadingSorting);
      AddEnteredCalls(pass.change, state.bbs_name, state.arrays);
      calls_added = true;
      for (;;) {
        if (!line.empty() && !IsDeletedLine(pass.change, state.bbs_name, line)) {
          PlaceEntry(state.arrays, line, state.bbs_name);
        }
        if (!HasLine(pass)) break;
        ReadUpperCasedLine(pass);
        // The last line of the file takes the end line's place.
        if (IsEndLine(line) || !HasLine(pass)) {
          has_end_line = true;
          break;
        }
      }
    }
  }
  // A subsection without entry lines still gets the added calls.
  if (!calls_added) AddEnteredCalls(pass.change, state.bbs_name, state.arrays);
  ShowPhase(pass, Phase::kWritingSortedData);
  WriteEntryGroups(state.arrays, state.bbs_name, pass.sink.write_line);
  if (has_end_line) {
    TrimTrailingBlanks(pass);
    WriteLine(pass, line);
  }
}

// The current line is the upper-cased first line of a plain block.
template <typename P>
void ProcessPlainBlock(P& pass) {
  ForwardPassState& state = pass.state;
  std::string& line = state.line;
  state.bbs_name.assign(kNoBbsName);
  ShowSubsection(pass, true);
  ShowPhase(pass, Phase::kReadingWriting);
  for (;;) {
    if (!line.empty()) {
      TrimTrailingBlanks(pass);
      WriteLine(pass, line);
    }
    if (!HasLine(pass)) return;
    ReadUpperCasedLine(pass);
    if (IsEndLine(line) || !HasLine(pass)) {
      // The end line keeps its trailing blanks.
      if (!StartsWith(line, '\r') && !StartsWith(line, '\n')) WriteLine(pass, line);
      return;
    }
  }
}

}  // namespace forward_pass_steps

template <typename Source, typename Sink, typename Observer>
void ProcessForwardFile(ForwardPassState& state, const ForwardChange& change, const Source& source,
                        const Sink& sink, const Observer& observer) {
  using namespace forward_pass_steps;
  Pass<Source, Sink, Observer> pass{state, change, source, sink, observer};
  state.line_counter = 0;
  state.last_phase.reset();
  while (HasLine(pass)) {
    ReadUpperCasedLine(pass);
    if (IsHeaderStart(state.line)) {
      ProcessSubsection(pass);
    } else {
      ProcessPlainBlock(pass);
    }
  }
}

template <typename Observer>
std::vector<std::string> ProcessForwardFile(const std::vector<std::string>& lines,
                                            const ForwardChange& change, const Observer& observer) {
  auto state = std::make_unique<ForwardPassState>();
  std::vector<std::string> out;
  std::size_t next = 0;
  const LineSource source{[&] { return next >= lines.size(); },
                          [&](std::string& line) { line = lines[next++]; }};
  const LineSink sink{[&](std::string_view line) { out.emplace_back(line); }};
  ProcessForwardFile(*state, change, source, sink, observer);
  return out;
}

}  // namespace sysopkit
