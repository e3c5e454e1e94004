/*
 * Turns text into printable ASCII and writes it as one flushed line.
 */
#include "common/host/message.h"

#include <cstdint>

namespace sysopkit {

std::string EscapeUnprintable(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, byte FFh would be negative and its shift would index before the
    // digits.
    const auto b = static_cast<std::uint8_t>(c);
    if (b >= 0x20 && b <= 0x7E) {
      out += c;
    } else {
      out += "\\x";
      out += kHexDigits[b >> 4];
      out += kHexDigits[b & 0x0F];
    }
  }
  return out;
}

void WriteMessage(std::FILE* err, std::string_view program, std::string_view text) {
  std::string line = EscapeUnprintable(program);
  line += ": ";
  line += EscapeUnprintable(text);
  // Added after the escaping, so it stays the only real line end.
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), err);
  std::fflush(err);
}

}  // namespace sysopkit
