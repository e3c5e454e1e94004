#include "msgtools/message_file.h"

#include <cstddef>
#include <memory>

namespace sysopkit {

bool HasEndMark(std::string_view line) { return line.find("/EX") != std::string_view::npos; }

std::string MessageName(std::string_view header) {
  std::size_t bracket = header.find(']');
  if (bracket == std::string_view::npos || bracket < 2) return "";
  return std::string(header.substr(1, bracket - 1));
}

LineSource LinesOf(TextFile& file) {
  return {[&file] { return IsEof(file); }, [&file] { return ReadLine(file); }};
}

LineSource LinesOf(const std::vector<std::string>& lines) {
  auto next = std::make_shared<std::size_t>(0);
  return {[&lines, next] { return *next >= lines.size(); },
          [&lines, next] { return *next < lines.size() ? lines[(*next)++] : std::string(); }};
}

}  // namespace sysopkit
