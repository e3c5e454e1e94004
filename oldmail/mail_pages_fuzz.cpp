// Fuzz target of the page layout: any mail file is shown with every line
// once, in order, on rows 1 to 24 (rows 2 on under the header on the first
// page), "<more>" only while at least two lines are left, and the last line
// one row below the next free row.
//
// Input: the file, its lines ended by CR.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "oldmail/mail_pages.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view file(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  while (!file.empty()) {
    const std::size_t cr = file.find('\r');
    lines.emplace_back(file.substr(0, std::min(cr, sysopkit::kMaxMailLine)));
    file.remove_prefix(cr == std::string_view::npos ? file.size() : cr + 1);
  }
  const sysopkit::AnyLineSource source = sysopkit::LinesOf(lines);

  std::size_t placed = 0;
  int last_row = 0;  // the row of the last line placed on this page (0: a fresh page)
  bool first_page = true;
  const sysopkit::MailPageSink sink{
      [&](int row, std::string_view line) {
        const std::size_t total = lines.empty() ? 1 : lines.size();
        Check(placed < total);
        Check(line == (lines.empty() ? std::string() : lines[placed]));
        Check(row >= (first_page ? 2 : 1) && row <= 24);
        const int next_free = last_row == 0 ? (first_page ? 2 : 1) : last_row + 1;
        ++placed;
        Check(row == (placed == total ? next_free + 1 : next_free));
        last_row = row;
      },
      [&] {
        const std::size_t total = lines.size();
        Check(placed + 2 <= total);
        Check(last_row == 22);
        first_page = false;
        last_row = 0;
      }};
  sysopkit::ShowMailPages(source, sink);
  Check(placed == (lines.empty() ? 1 : lines.size()));
  return 0;
}
