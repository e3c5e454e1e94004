#include "common/files/whole_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/host/descriptor.h"
#include "common/files/open_flags.h"
#include "common/host/sys_calls.h"

namespace sysopkit {
namespace {

constexpr std::size_t kCompareBlock = 65536;

// The regular file at the host path opened for reading (never waiting for a
// FIFO); none when it is missing, is no regular file or cannot be opened.
Descriptor OpenRegularHost(const std::string& host_path) {
  struct stat st {};
  if (stat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Descriptor();
  return Descriptor(Sys().open(host_path.c_str(), O_RDONLY | O_NONBLOCK | kOpenBaseFlags, 0));
}

// Reads up to size bytes, as many as there are before the end; -1 on a
// failure.
ssize_t ReadUpTo(int fd, char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = Sys().read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

std::optional<std::string> ReadWholeFileHost(const std::string& host_path) {
  const Descriptor fd = OpenRegularHost(host_path);
  if (fd.fd < 0) return std::nullopt;
  std::string bytes;
  char block[kCompareBlock];
  for (;;) {
    const ssize_t n = ReadUpTo(fd.fd, block, sizeof block);
    if (n < 0) return std::nullopt;
    bytes.append(block, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < sizeof block) return bytes;
  }
}

bool SameBytesHost(const std::string& host_a, const std::string& host_b) {
  const Descriptor a = OpenRegularHost(host_a);
  const Descriptor b = OpenRegularHost(host_b);
  if (a.fd < 0 || b.fd < 0) return false;
  std::vector<char> block_a(kCompareBlock), block_b(kCompareBlock);
  for (;;) {
    const ssize_t got_a = ReadUpTo(a.fd, block_a.data(), block_a.size());
    const ssize_t got_b = ReadUpTo(b.fd, block_b.data(), block_b.size());
    if (got_a < 0 || got_a != got_b) return false;
    if (got_a == 0) return true;
    if (std::memcmp(block_a.data(), block_b.data(), static_cast<std::size_t>(got_a)) != 0)
      return false;
  }
}

}  // namespace sysopkit
