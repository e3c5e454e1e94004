// Feeds arbitrary bytes to the searches as a log and an answer, and checks
// that the buffered pass over the log, with its passing over of lines, writes
// exactly what the rules give over the log's lines split one byte at a time.
//
// Input: byte 0 picks the search (1 to 5) and the read buffer's size; byte 1
// is the answer's length; then the answer; the rest is the log.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

  std::vector<std::string> expected;
  SearchState rules = StartSearch(search, answer);
  const LineSink to_expected = [&expected](std::string_view line) { expected.emplace_back(line); };
  for (const std::string& line : SplitLog(log_bytes)) ExamineLine(rules, line, to_expected);
  EndOfLog(rules, to_expected);

  std::vector<std::string> written;
  {
    TextFile log = OpenLog("/proc/self/fd/" + std::to_string(fd), buffer_size);
    SearchState state = StartSearch(search, answer);
    RunSearch(state, log, [&written](std::string_view line) {
      if (line.size() > kLogLineMax) std::abort();
      written.emplace_back(line);
    });
  }
  close(fd);
  if (written != expected) std::abort();
  return 0;
}
