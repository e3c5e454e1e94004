/*
 * Inflates gzip data block by block into the caller's buffer. StartGzip sets up the stream on
 * bytes already read, and ReadGzipText carries on from where the last call stopped, since Stream
 * keeps the unread input and the place within a member. A zlib failure is raised as a DOS error,
 * with memory shortage kept apart from damage.
 */
#include "common/files/gzip_source.h"

#include <zlib.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "common/host/dos_error.h"

namespace sysopkit {

// Not copyable, and kept behind a pointer: zlib's state refers back to its z_stream, so z must
// stay at one address while a GzipSource is moved.
struct GzipSource::Stream {
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() {
    if (started) inflateEnd(&z);
  }

  z_stream z{};
  bool started = false;    // inflateInit2 succeeded
  bool in_member = false;  // inside a member; between members another may follow
  bool input_end = false;  // read gave its end
  std::vector<unsigned char> input;
  std::string name;
};

namespace {

[[noreturn]] void ThrowDamaged(const std::string& name, const std::string& what) {
  ThrowDos(kErrDeviceReadFault, "read", name, "compressed data " + what);
}

[[noreturn]] void ThrowNoMemory(const std::string& name) {
  ThrowDos(kErrNotEnoughMemory, "read", name, "not enough memory to decompress");
}

}  // namespace

// Defaulted here, where Stream is complete, because unique_ptr needs the whole type to delete it.
GzipSource::GzipSource() = default;
GzipSource::GzipSource(GzipSource&&) noexcept = default;
GzipSource& GzipSource::operator=(GzipSource&&) noexcept = default;
GzipSource::~GzipSource() = default;

bool StartsWithGzipMagic(std::string_view bytes) { return bytes.starts_with(kGzipMagic); }

GzipSource StartGzip(std::string_view first, std::size_t input_size, std::string name) {
  GzipSource source;
  source.stream = std::make_unique<GzipSource::Stream>();
  GzipSource::Stream& s = *source.stream;
  s.name = std::move(name);
  s.input.assign(first.begin(), first.end());
  // At least 1, since a read of 0 bytes would pass for the end of the input. With 10 first bytes
  // and an input_size of 4 the block is 10.
  s.input.resize(std::max<std::size_t>({input_size, first.size(), 1}));
  // Set after the resize, which may move the bytes.
  s.z.next_in = s.input.data();
  s.z.avail_in = static_cast<uInt>(first.size());
  // gzip members only (16), with the largest window.
  const int rc = inflateInit2(&s.z, 16 + MAX_WBITS);
  if (rc == Z_MEM_ERROR) ThrowNoMemory(s.name);
  if (rc != Z_OK) ThrowDamaged(s.name, "not readable");
  s.started = true;
  // Starting inside a member makes empty input raise "cut short" on the first read for text, not
  // pass for an empty text.
  s.in_member = true;
  return source;
}

std::size_t ReadGzipText(GzipSource& source, const RawRead& read, char* data, std::size_t size) {
  GzipSource::Stream& s = *source.stream;
  s.z.next_out = reinterpret_cast<Bytef*>(data);
  s.z.avail_out = static_cast<uInt>(size);
  while (s.z.avail_out > 0) {
    if (s.z.avail_in == 0 && !s.input_end) {
      const std::size_t n = read(s.input.data(), s.input.size());
      s.input_end = n == 0;
      s.z.next_in = s.input.data();
      s.z.avail_in = static_cast<uInt>(n);
    }
    if (!s.in_member) {
      if (s.z.avail_in == 0) break;  // the end of the last member
      // Bytes after a member: the next member, or damage inflate will name.
      if (inflateReset(&s.z) != Z_OK) ThrowDamaged(s.name, "not readable");
      s.in_member = true;
    }
    const int rc = inflate(&s.z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      s.in_member = false;
    } else if (rc == Z_MEM_ERROR) {
      ThrowNoMemory(s.name);
    } else if (rc == Z_BUF_ERROR) {
      // Z_BUF_ERROR only means no progress was possible; while input may still come, the loop goes
      // round and reads more.
      if (s.z.avail_in == 0 && s.input_end) ThrowDamaged(s.name, "cut short");
    } else if (rc != Z_OK) {
      ThrowDamaged(s.name, s.z.msg != nullptr ? s.z.msg : "damaged");
    }
  }
  return size - s.z.avail_out;
}

}  // namespace sysopkit
