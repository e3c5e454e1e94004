#include "fwdmaint/forward_pass.h"

#include <algorithm>
#include <memory>

#include "common/bounded_string.h"

namespace sysopkit {

namespace {

constexpr std::string_view kNoBbsName = "         ";  // 9 blanks: a plain block

// One pass over one file: the state and the parties it talks to.
struct Pass {
  ForwardPassState& state;
  const ForwardChange& change;
  const LineSource& source;
  const LineSink& sink;
  const PassObserver& observer;
};

bool StartsWith(const std::string& line, char c) { return !line.empty() && line[0] == c; }

bool IsHeaderStart(const std::string& line) {
  return StartsWith(line, 'G') || StartsWith(line, 'F') || StartsWith(line, 'H');
}

bool IsHeadLineStart(const std::string& line) {
  if (line.empty()) return false;
  const char c = line[0];
  return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '?' || c == '@' || c == '#';
}

bool IsEndLine(const std::string& line) { return StartsWith(line, '-'); }

void ShowPhase(Pass& pass, Phase phase) {
  ForwardPassState& state = pass.state;
  if (state.phase_reported && state.last_phase == phase) return;
  state.phase_reported = true;
  state.last_phase = phase;
  if (pass.observer.phase_changed) pass.observer.phase_changed(phase);
}

void ShowSubsection(Pass& pass, bool plain_block) {
  if (pass.observer.subsection_shown) {
    pass.observer.subsection_shown(pass.state.bbs_name, plain_block);
  }
}

void CountLine(Pass& pass) {
  ++pass.state.line_counter;
  if (pass.observer.line_counted) pass.observer.line_counted(pass.state.line_counter);
}

bool HasLine(Pass& pass) { return pass.source.has_line(); }

// Reads the next line into the current line and counts it.
void ReadCountedLine(Pass& pass) {
  pass.source.read_line(pass.state.line);
  CountLine(pass);
}

void UpperCaseLine(Pass& pass) {
  std::string& line = pass.state.line;
  // In place: a line of any length is held once.
  for (char& c : line) c = UpperAscii(c);
}

void TrimTrailingBlanks(Pass& pass) {
  ShowPhase(pass, Phase::kParsingBlanks);
  std::string& line = pass.state.line;
  line.resize(StripTrailingBlanks(line).size());
}

void WriteLine(Pass& pass, std::string_view text) { pass.sink.write_line(text); }

// The current line is the upper-cased header of a subsection.
void ProcessSubsection(Pass& pass) {
  ForwardPassState& state = pass.state;
  std::string& line = state.line;
  ShowPhase(pass, Phase::kZeroingArrays);
  EmptyEntryArrays(state.arrays);
  TrimTrailingBlanks(pass);
  WriteLine(pass, line);
  state.bbs_name = BbsNameFromHeader(line);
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
        pass.source.read_line(line);
        UpperCaseLine(pass);
        CountLine(pass);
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
void ProcessPlainBlock(Pass& pass) {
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
    pass.source.read_line(line);
    UpperCaseLine(pass);
    CountLine(pass);
    if (IsEndLine(line) || !HasLine(pass)) {
      // The end line keeps its trailing blanks.
      if (!StartsWith(line, '\r') && !StartsWith(line, '\n')) WriteLine(pass, line);
      return;
    }
  }
}

}  // namespace

std::string BbsNameFromHeader(std::string_view header) {
  constexpr std::size_t kNameStart = 3;  // column 4
  if (header.size() <= kNameStart) return "";
  std::size_t end = header.size();  // one past the name's last byte
  const std::size_t dash = header.find('-');
  // The name runs to column p + 2 for the first "-" at column p (index p - 1).
  if (dash != std::string_view::npos) end = std::min(end, dash + 3);
  if (end <= kNameStart) return "";
  return std::string(header.substr(kNameStart, end - kNameStart));
}

void ProcessForwardFile(ForwardPassState& state, const ForwardChange& change,
                        const LineSource& source, const LineSink& sink,
                        const PassObserver& observer) {
  Pass pass{state, change, source, sink, observer};
  state.line_counter = 0;
  state.phase_reported = false;
  while (HasLine(pass)) {
    source.read_line(state.line);
    UpperCaseLine(pass);
    CountLine(pass);
    if (IsHeaderStart(state.line)) {
      ProcessSubsection(pass);
    } else {
      ProcessPlainBlock(pass);
    }
  }
}

std::vector<std::string> ProcessForwardFile(const std::vector<std::string>& lines,
                                            const ForwardChange& change,
                                            const PassObserver& observer) {
  auto state = std::make_unique<ForwardPassState>();
  std::vector<std::string> out;
  std::size_t next = 0;
  const LineSource source{[&] { return next < lines.size(); },
                          [&](std::string& line) { line = lines[next++]; }};
  const LineSink sink{[&](std::string_view line) { out.emplace_back(line); }};
  ProcessForwardFile(*state, change, source, sink, observer);
  return out;
}

}  // namespace sysopkit
