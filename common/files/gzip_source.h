// The text of gzip-compressed data, block by block: the reader's source of
// blocks for a compressed file (text_file.h, ReadGzipAsText).
//
// The compressed bytes come from a read function, a block at a time, never
// sought; the text goes into the caller's buffer. Members follow one another
// as gzip concatenates them, and their texts follow one another. Memory
// stays flat whatever the size: the input block and inflate's window.
// Compressed data that is cut short, fails its check (CRC or length), holds a
// member that is not gzip's, or has any bytes after its last member raises
// DosError 161 (a device read fault), so that no part of it passes for the
// whole; a failed allocation 8.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sysopkit {

// gzip's magic, the first two bytes of every member.
constexpr std::string_view kGzipMagic = "\x1f\x8b";

// Reads up to size bytes into data; 0 at the end of the compressed bytes.
using RawRead = std::function<std::size_t(void* data, std::size_t size)>;

struct GzipSource {
  GzipSource();
  GzipSource(GzipSource&&) noexcept;
  GzipSource& operator=(GzipSource&&) noexcept;
  ~GzipSource();

  struct Stream;                   // the inflate stream and its input (gzip_source.cpp)
  std::unique_ptr<Stream> stream;  // none: not started
};

// Whether bytes begin with kGzipMagic.
bool StartsWithGzipMagic(std::string_view bytes);

// Starts the source on the compressed bytes read first (first may be empty);
// later bytes come through read in blocks of up to input_size bytes. name is
// the file as messages name it.
GzipSource StartGzip(std::string_view first, std::size_t input_size, std::string name);

// Fills data with up to size bytes of the next text, reading compressed bytes
// as it needs them; gives fewer only at the end of the last member, 0 after
// it. Raises as above.
std::size_t ReadGzipText(GzipSource& source, const RawRead& read, char* data, std::size_t size);

}  // namespace sysopkit
