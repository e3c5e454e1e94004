// Feeds arbitrary bytes to the log processor as a log (lines ended by CR, an
// LF after the CR belonging to the line end, cut to 255 bytes as read) and
// checks its listing against the one-by-one insertion into a table that the
// listing must equal: stable by message number, one empty line after each
// group, the leading empty line first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logline/log_line.h"
#include "logproc/message_table.h"

namespace {

using Entry = std::pair<std::string, std::string>;  // line, number

// Puts the entry after every entry of the same or a smaller number.
void InsertEntry(std::vector<Entry>& table, Entry entry) {
  std::size_t i = 0;
  while (i < table.size() && !(entry.second < table[i].second)) ++i;
  table.insert(table.begin() + static_cast<std::ptrdiff_t>(i), std::move(entry));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sysopkit::LogProcState state;
  std::vector<Entry> reference = {{"", ""}};
  std::string acting;
  while (!bytes.empty()) {
    std::size_t cr = bytes.find('\r');
    std::string_view line = bytes.substr(0, std::min(cr, sysopkit::kLogLineMax));
    bytes.remove_prefix(cr == std::string_view::npos ? bytes.size() : cr + 1);
    if (!bytes.empty() && bytes[0] == '\n') bytes.remove_prefix(1);
    const std::size_t before = state.table.entries.size();
    sysopkit::ProcessLogLine(state, line);
    const std::size_t added = state.table.entries.size() - before;
    if (added > 1) std::abort();
    if (added == 1) {
      const sysopkit::MessageEntry& e = state.table.entries.back();
      if (e.Line().substr(0, line.size()) != line.substr(0, e.Line().size())) std::abort();
      if (e.Number() != sysopkit::MessageNumberField(line)) std::abort();
      InsertEntry(reference, {std::string(e.Line()), std::string(e.Number())});
    }
  }
  sysopkit::SortMessageTable(state.table);
  std::vector<std::string> listing;
  sysopkit::WriteTable(state.table,
                       [&listing](std::string_view line) { listing.emplace_back(line); });

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    expected.push_back(reference[i].first);
    const std::string next = i + 1 < reference.size() ? reference[i + 1].second : "";
    if (reference[i].second != next) expected.emplace_back();
  }
  if (listing != expected) std::abort();
  return 0;
}
