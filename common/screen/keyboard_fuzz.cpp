// Fuzz target of the key decoder: whatever bytes a terminal or a pipe sends,
// decoding gives key values of one byte each, and gives the same keys whether
// the bytes come at once or one by one, as the keyboard reads them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/screen/keyboard.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

void RequireKeyValues(const std::vector<int>& keys) {
  for (int key : keys) Require(key >= 0 && key <= 0xFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using sysopkit::DecodePipedKeys;
  using sysopkit::DecodeTerminalKeys;
  using sysopkit::DecodeTerminalPrefix;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::vector<int> keys = DecodeTerminalKeys(bytes);
  RequireKeyValues(keys);

  // What a complete prefix gives, then the rest, is what the whole gives.
  std::vector<int> split;
  const std::size_t used = DecodeTerminalPrefix(bytes, split);
  Require(used <= size);
  const std::vector<int> rest = DecodeTerminalKeys(bytes.substr(used));
  split.insert(split.end(), rest.begin(), rest.end());
  Require(split == keys);

  // Byte by byte, as the keyboard reads a terminal, the end flushed.
  std::vector<int> one_by_one;
  std::string partial;
  for (char c : bytes) {
    partial += c;
    partial.erase(0, DecodeTerminalPrefix(partial, one_by_one));
  }
  const std::vector<int> flushed = DecodeTerminalKeys(partial);
  one_by_one.insert(one_by_one.end(), flushed.begin(), flushed.end());
  Require(one_by_one == keys);

  // Piped keys: at most two values a byte, the same at once or in pieces.
  bool last_was_cr = false;
  const std::vector<int> piped = DecodePipedKeys(bytes, last_was_cr);
  RequireKeyValues(piped);
  Require(piped.size() <= 2 * size);
  bool piece_cr = false;
  std::vector<int> pieces;
  for (std::size_t i = 0; i < size; i += 3) {
    const std::vector<int> got = DecodePipedKeys(bytes.substr(i, 3), piece_cr);
    pieces.insert(pieces.end(), got.begin(), got.end());
  }
  Require(pieces == piped);
  return 0;
}
