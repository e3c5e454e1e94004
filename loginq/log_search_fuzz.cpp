// Feeds arbitrary bytes to the searches as a log and an answer, and checks
// that the buffered pass over the log, with its passing over of lines, writes
// exactly what the rules give over the log's lines split one byte at a time.
// A log that begins with gzip's magic is its text decompressed, or fails as
// decompressing it fails.
//
// Input: byte 0 picks the search (1 to 5) and the read buffer's size; byte 1
// is the answer's length; then the answer; the rest is the log.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/dos_error.h"
#include "common/files/gzip_source.h"
#include "loginq/log_search.h"
#include "logline/log_line.h"

namespace {

// The log's lines, by the rules of the BBS's text files, the plain way.
std::vector<std::string> SplitLog(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t cr = bytes.find('\r', pos);
    const std::size_t end = cr == std::string_view::npos ? bytes.size() : cr;
    lines.emplace_back(bytes.substr(pos, std::min(end - pos, sysopkit::kLogLineMax)));
    pos = end == bytes.size() ? end : end + 1;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

// The text of a compressed log, read in blocks of block bytes; failure: the
// DosError's number. A failed read gives the text of the blocks before the
// one that failed.
std::string Decompressed(std::string_view bytes, std::size_t block, int& failure) {
  std::string text;
  std::size_t at = 0;
  const sysopkit::RawRead read = [&](void* into, std::size_t size) {
    const std::size_t n = std::min(size, bytes.size() - at);
    std::memcpy(into, bytes.data() + at, n);
    at += n;
    return n;
  };
  try {
    sysopkit::GzipSource source = sysopkit::StartGzip({}, 1 << 16, "bbs.log");
    std::string filled(block, '\0');
    while (const std::size_t n = sysopkit::ReadGzipText(source, read, filled.data(), block))
      text.append(filled.data(), n);
  } catch (const sysopkit::DosError& e) {
    failure = e.code;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sysopkit;
  if (size < 2) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto search = static_cast<Search>(1 + static_cast<unsigned char>(input[0]) % 5);
  constexpr std::size_t kSizes[] = {1, 2, 3, 5, 16, 64, 256, kTextBufferSize};
  const std::size_t buffer_size = kSizes[(static_cast<unsigned char>(input[0]) / 5) % 8];
  const std::size_t answer_length =
      std::min<std::size_t>(static_cast<unsigned char>(input[1]), size - 2);
  const std::string_view answer = input.substr(2, answer_length);
  const std::string_view log_bytes = input.substr(2 + answer_length);

  const int fd = memfd_create("bbs.log", 0);
  if (fd < 0) std::abort();
  if (write(fd, log_bytes.data(), log_bytes.size()) != static_cast<ssize_t>(log_bytes.size()))
    std::abort();

  int failure = 0;
  std::string text = StartsWithGzipMagic(log_bytes) ? Decompressed(log_bytes, 1 << 16, failure)
                                                    : std::string(log_bytes);
  // The lines a failed read may give before it stand in the text before the
  // fault, which a reader of small blocks comes closer to: read it a byte at
  // a time.
  if (failure != 0) text = Decompressed(log_bytes, 1, failure);
  std::vector<std::string> expected;
  SearchState rules = StartSearch(search, answer);
  const LineSink to_expected = [&expected](std::string_view line) { expected.emplace_back(line); };
  for (const std::string& line : SplitLog(text)) ExamineLine(rules, line, to_expected);
  EndOfLog(rules, to_expected);

  std::vector<std::string> written;
  int raised = 0;
  try {
    TextFile log = OpenLog("/proc/self/fd/" + std::to_string(fd), buffer_size);
    SearchState state = StartSearch(search, answer);
    RunSearch(state, log, [&written](std::string_view line) {
      if (line.size() > kLogLineMax) std::abort();
      written.emplace_back(line);
    });
  } catch (const DosError& e) {
    raised = e.code;
  }
  close(fd);
  if (raised != failure) std::abort();
  // A failed read may have written some lines before it; they are the log's.
  if (failure != 0 ? written.size() > expected.size() ||
                         !std::equal(written.begin(), written.end(), expected.begin())
                   : written != expected)
    std::abort();
  return 0;
}
