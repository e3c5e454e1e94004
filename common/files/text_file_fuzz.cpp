// Fuzz target of the text-line reader: any file reads as the lines a plain
// model of the format gives (a line ends at CR, one LF after it belongs to
// the line end, Ctrl-Z ends the text), whole or cut to a maximum.
//
// Input: the first byte gives the maximum of the cut reading (0 to 31); the
// rest is the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/text_file.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

std::vector<std::string> ModelLines(std::string_view file) {
  const std::string_view text = file.substr(0, file.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t cr = text.find('\r', i);
    if (cr == std::string_view::npos) {
      lines.emplace_back(text.substr(i));
      break;
    }
    lines.emplace_back(text.substr(i, cr - i));
    i = cr + 1;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  return lines;
}

// The file's bytes behind a name the reader opens as any other.
const std::string& FileHolding(std::string_view bytes) {
  static const int fd = memfd_create("text_file_fuzz", MFD_CLOEXEC);
  static const std::string name = "/proc/self/fd/" + std::to_string(fd);
  Require(fd >= 0);
  Require(ftruncate(fd, 0) == 0);
  Require(pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t max = data[0] % 32;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string& name = FileHolding(file);
  const std::vector<std::string> model = ModelLines(file);

  sysopkit::TextFile whole = sysopkit::OpenForReading(name);
  std::vector<std::string> lines;
  while (!sysopkit::IsEof(whole)) {
    lines.push_back(sysopkit::ReadLine(whole));
    Require(lines.size() <= model.size());
  }
  Require(lines == model);
  Require(sysopkit::ReadLine(whole).empty());
  sysopkit::Close(whole);

  sysopkit::TextFile cut = sysopkit::OpenForReading(name);
  std::vector<std::string> cut_lines;
  while (!sysopkit::IsEof(cut)) {
    cut_lines.push_back(sysopkit::ReadLineCut(cut, max));
    Require(cut_lines.size() <= model.size());
  }
  Require(cut_lines.size() == model.size());
  for (std::size_t i = 0; i < model.size(); ++i) Require(cut_lines[i] == model[i].substr(0, max));
  sysopkit::Close(cut);
  return 0;
}
