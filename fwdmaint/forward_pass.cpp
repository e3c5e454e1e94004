#include "fwdmaint/forward_pass.h"

#include <algorithm>

namespace sysopkit {

namespace {

constexpr std::size_t kNameStart = 3;  // column 4

// One past the name's last byte; kNameStart or less for no name.
std::size_t BbsNameEnd(std::string_view header) {
  std::size_t end = header.size();
  const std::size_t dash = header.find('-');
  // The name runs to column p + 2 for the first "-" at column p (index p - 1).
  if (dash != std::string_view::npos) end = std::min(end, dash + 3);
  return end;
}

}  // namespace

std::string BbsNameFromHeader(std::string_view header) {
  const std::size_t end = BbsNameEnd(header);
  if (end <= kNameStart) return "";
  return std::string(header.substr(kNameStart, end - kNameStart));
}

void CutToBbsName(std::string& header) {
  const std::size_t end = BbsNameEnd(header);
  if (end <= kNameStart) {
    header.clear();
    return;
  }
  header.resize(end);
  header.erase(0, kNameStart);
}

}  // namespace sysopkit
