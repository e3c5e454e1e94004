#include "fwdmaint/forward_pass.h"

#include <algorithm>

namespace sysopkit {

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

}  // namespace sysopkit
