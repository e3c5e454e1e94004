/*
 * Turns a message's name into a single directory entry, cutting it to the room the shown directory
 * leaves and then replacing the bytes a file name may not hold here.
 */
#include "msgtools/output_name.h"

#include <algorithm>

namespace sysopkit {
namespace {

bool IsRefused(unsigned char c) { return c == '/' || c == '\\' || c < 0x20 || c == 0x7F; }

}  // namespace

std::string SafeFileName(std::string_view name) {
  if (name.empty()) return "_";
  if (name == "." || name == "..") return std::string(name.size(), '_');
  std::string safe(name);
  for (char& c : safe) {
    // Where char is signed, bytes from 80h up would be negative without the cast, count as below
    // 20h and be lost.
    if (IsRefused(static_cast<unsigned char>(c))) c = '_';
  }
  return safe;
}

std::string OutputFileName(char letter, std::string_view message_name,
                           std::size_t shown_dir_length) {
  // Comparing first keeps the unsigned subtraction from wrapping when the directory alone fills
  // the limit.
  std::size_t room = shown_dir_length < kOutNameMax ? kOutNameMax - shown_dir_length : 0;
  std::size_t max = std::max(room, kFileNameMin);
  std::string name(1, letter);
  name.append(message_name.substr(0, max - 1));
  return SafeFileName(name);
}

}  // namespace sysopkit
