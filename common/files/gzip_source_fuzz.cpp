// Fuzz target of the gzip block source: any bytes read as compressed data
// give the same text, or the same failure, whatever the sizes of the blocks
// read and filled; the bytes compressed by zlib read back as they were,
// also as two members, and cut short they always fail.
//
// Input: the first byte gives the size of the blocks read (1 to 64), the
// second the size of the blocks filled (1 to 64); the rest is the data.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/host/dos_error.h"
#include "common/files/gzip_source.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

// More text than this is not read: a small input may stand for a great deal.
constexpr std::size_t kTextMax = std::size_t{1} << 20;

struct Outcome {
  std::string text;
  int code = 0;  // the DosError's number; 0 when the data read whole
};

// The text of data, read in blocks of in bytes and filled in blocks of out.
Outcome Read(std::string_view data, std::size_t in, std::size_t out) {
  Outcome outcome;
  std::size_t at = 0;
  const sysopkit::RawRead read = [&](void* into, std::size_t size) {
    const std::size_t n = std::min({size, in, data.size() - at});
    std::memcpy(into, data.data() + at, n);
    at += n;
    return n;
  };
  try {
    const std::size_t first = std::min(in, data.size());
    at = first;
    sysopkit::GzipSource source = sysopkit::StartGzip(data.substr(0, first), in, "fuzz");
    std::string block(out, '\0');
    while (outcome.text.size() < kTextMax) {
      const std::size_t n = sysopkit::ReadGzipText(source, read, block.data(), out);
      Require(n <= out);
      if (n == 0) break;
      outcome.text.append(block.data(), n);
    }
  } catch (const sysopkit::DosError& e) {
    Require(e.code == sysopkit::kErrDeviceReadFault || e.code == sysopkit::kErrNotEnoughMemory);
    outcome.code = e.code;
  }
  return outcome;
}

// The bytes as one gzip member, compressed by zlib.
std::string Compressed(std::string_view bytes) {
  z_stream z{};
  Require(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                       Z_DEFAULT_STRATEGY) == Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  Require(deflate(&z, Z_FINISH) == Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t in = data[0] % 64 + 1;
  const std::size_t out = data[1] % 64 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  // The bytes as compressed data: the block sizes change nothing.
  const Outcome small = Read(bytes, in, out);
  const Outcome large = Read(bytes, 1 << 16, 1 << 16);
  const std::size_t common = std::min(small.text.size(), large.text.size());
  Require(small.text.compare(0, common, large.text, 0, common) == 0);
  if (small.text.size() < kTextMax && large.text.size() < kTextMax)
    Require(small.code == large.code);
  if (small.code == 0 && large.code == 0) Require(small.text == large.text);

  // The bytes compressed: read back whole, as two members, and never whole
  // when cut short.
  const std::string gz = Compressed(bytes);
  Require(sysopkit::StartsWithGzipMagic(gz));
  const Outcome one = Read(gz, in, out);
  Require(one.code == 0 && one.text == bytes);
  const Outcome two = Read(gz + gz, in, out);
  Require(two.code == 0 && two.text == std::string(bytes) + std::string(bytes));
  const std::size_t cut = size % gz.size() + 1;
  Require(Read(std::string_view(gz).substr(0, gz.size() - cut), in, out).code ==
          sysopkit::kErrDeviceReadFault);
  return 0;
}
