// Finding a text in a long run of bytes, fast: the search through the
// buffered log for a text that every selected line must hold.
#pragma once

#include <cstddef>
#include <string_view>

namespace sysopkit {

// The offset of the first occurrence of needle in haystack, byte for byte, or
// std::string_view::npos; an empty needle is found at 0. The same answer as
// haystack.find(needle), found 128 bytes at a time where the processor has
// AVX2, else 16 at a time.
std::size_t FindText(std::string_view haystack, std::string_view needle);

// The same, 16 bytes at a time on every processor (for tests: FindText's way
// on a processor without AVX2).
std::size_t FindTextIn16ByteBlocks(std::string_view haystack, std::string_view needle);

}  // namespace sysopkit
