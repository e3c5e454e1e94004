/*
 * Gives tests a scratch directory, a temporary environment setting and whole-file byte access
 * through plain system calls. Each scope object stores the earlier state in its constructor and
 * puts it back in its destructor, so nested scopes must end in reverse order. Set-up failures and
 * write failures throw with the text of errno, while the directory's destructor passes over
 * errors.
 */
#include "common/test_dir.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sysopkit {

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

ScopedTempDir::ScopedTempDir() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) Fail("getcwd");
  previous = cwd;
  // mkdtemp writes the final name over the six X's, so this must be a writable array and path can
  // be taken from it only afterwards.
  char tmpl[] = "/tmp/sysopkit-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) Fail("mkdtemp");
  path = tmpl;
  if (chdir(path.c_str()) != 0) Fail("chdir " + path);
}

ScopedTempDir::~ScopedTempDir() {
  namespace fs = std::filesystem;
  if (chdir(previous.c_str()) != 0) {
    // Nothing to be done in a destructor; the removal below needs no cwd.
  }
  std::error_code ec;
  // A directory without owner write or search permission could not be emptied.
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // is_directory follows a symbolic link, so the second test keeps the change of mode off a
    // directory outside the tree. The bits are added before increment, which is what enters the
    // directory.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path, ec);
}

void WriteFileBytes(const std::string& path, std::string_view bytes, unsigned mode) {
  struct stat st {};
  // A file left at mode 0400, say, would refuse the open below to an ordinary user. The mode asked
  // for is set at the end.
  if (stat(path.c_str(), &st) == 0) chmod(path.c_str(), 0600);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("open " + path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      close(fd);
      Fail("write " + path);
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) Fail("close " + path);
  // Unlike the mode given to open, this one is not cut down by the umask.
  if (chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) Fail("chmod " + path);
}

std::string ReadFileBytes(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string bytes;
  char block[65536];
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace sysopkit

namespace sysopkit {

ScopedEnv::ScopedEnv(const char* name_in, const char* value) : name(name_in) {
  if (const char* old = std::getenv(name_in)) {
    had_value = true;
    // Copied before setenv or unsetenv runs, since either may invalidate the pointer getenv gave.
    old_value = old;
  }
  if (value != nullptr) {
    setenv(name_in, value, 1);
  } else {
    unsetenv(name_in);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_value) {
    setenv(name.c_str(), old_value.c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

bool OnlyPrintableLines(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\n' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

}  // namespace sysopkit
