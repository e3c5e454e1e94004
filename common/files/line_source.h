// Line sources: where a pass over the lines of a text takes them from, one at
// a time, so that the pass can be tried on lines in memory as well as run on
// a file.
//
// A line source has two members: at_end() is true when no line is left, and
// read_line(line) replaces line's contents with the next line (its storage
// reused; "" when none is left). A pass that is a template calls the members
// of LinesOf's sources directly, with no call through a function object
// (fwdmaint's pass, once or more per line); a pass compiled once for every
// source takes an AnyLineSource. What the members raise (DosError, CtrlBreak)
// passes through the pass to its caller.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/files/text_file.h"

namespace sysopkit {

template <typename AtEnd, typename ReadLine>
struct LineSource {
  LineSource(AtEnd at_end_in, ReadLine read_line_in)
      : at_end(std::move(at_end_in)), read_line(std::move(read_line_in)) {}

  // A source of other members that can hold these (an AnyLineSource made
  // from LinesOf's).
  template <typename OtherAtEnd, typename OtherReadLine>
  LineSource(const LineSource<OtherAtEnd, OtherReadLine>& other)  // NOLINT: converts
      : at_end(other.at_end), read_line(other.read_line) {}

  AtEnd at_end;
  ReadLine read_line;
};

template <typename AtEnd, typename ReadLine>
LineSource(AtEnd, ReadLine) -> LineSource<AtEnd, ReadLine>;

// Any line source behind one type; every LineSource converts to it.
using AnyLineSource = LineSource<std::function<bool()>, std::function<void(std::string&)>>;

// The lines of an open text file, each whole (ReadLine); a Ctrl-Z ends the
// text. file must outlive the source.
inline auto LinesOf(TextFile& file) {
  return LineSource{[&file] { return IsEof(file); },
                    [&file](std::string& line) { ReadLine(file, line); }};
}

// The same, each line cut to its first max bytes (ReadLineCut).
inline auto LinesOf(TextFile& file, std::size_t max) {
  return LineSource{[&file] { return IsEof(file); },
                    [&file, max](std::string& line) { ReadLineCut(file, max, line); }};
}

// The lines of a list, in order. lines must outlive the source; copies of
// the source share their place in the list.
inline auto LinesOf(const std::vector<std::string>& lines) {
  auto next = std::make_shared<std::size_t>(0);
  return LineSource{[&lines, next] { return *next >= lines.size(); },
                    [&lines, next](std::string& line) {
                      if (*next < lines.size()) {
                        line = lines[(*next)++];
                      } else {
                        line.clear();
                      }
                    }};
}

}  // namespace sysopkit
