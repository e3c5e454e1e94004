#include "msgtools/output_dir.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/bounded_string.h"
#include "common/dos_error.h"
#include "common/dos_name.h"

namespace sysopkit {
namespace {

constexpr std::size_t kWriteChunk = std::size_t{1} << 16;
constexpr int kTempTries = 100;

// The host path of a file in the directory, for error reports.
std::string HostFile(const OutputDir& dir, std::string_view file_name) {
  std::string path = dir.host_path.empty() ? "." : dir.host_path;
  if (path.back() != '/') path += '/';
  return path + std::string(file_name);
}

// Opens the directory and reads the names it holds.
void OpenDir(OutputDir& dir, std::string_view shown_name) {
  dir.host_path = HostPath(dir.name);
  const std::string path = dir.host_path.empty() ? "." : dir.host_path;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    // A directory that is missing, or is no directory, is a path not found.
    if (err == ENOENT || err == ENOTDIR) ThrowDos(kErrPathNotFound, "create", std::string(shown_name), std::strerror(err));
    ThrowErrno(err, "create", std::string(shown_name));
  }
  int list_fd = dup(fd);
  DIR* d = list_fd < 0 ? nullptr : fdopendir(list_fd);
  if (d == nullptr) {
    int err = errno;
    if (list_fd >= 0) close(list_fd);
    close(fd);
    ThrowErrno(err, "create", std::string(shown_name));
  }
  while (const dirent* entry = readdir(d)) {
    std::string entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    std::string upper = UpperCase(entry_name);
    auto [it, added] = dir.by_upper.emplace(upper, entry_name);
    if (!added && entry_name < it->second) it->second = entry_name;
    dir.exact.insert(std::move(entry_name));
  }
  closedir(d);
  dir.fd = fd;
}

// The name in the directory that file_name stands for: itself when it is
// there, else one that differs only in case, else itself (a new file).
std::string NameInDir(const OutputDir& dir, const std::string& file_name) {
  if (dir.exact.count(file_name) != 0) return file_name;
  auto it = dir.by_upper.find(UpperCase(file_name));
  return it != dir.by_upper.end() ? it->second : file_name;
}

// Refuses to replace what may not be replaced (see the header).
void CheckReplaceable(const OutputDir& dir) {
  struct stat st {};
  if (fstatat(dir.fd, dir.host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    ThrowErrno(errno, "create", dir.shown_name);
  }
  const char* refusal = nullptr;
  if (S_ISDIR(st.st_mode)) {
    refusal = std::strerror(EISDIR);
  } else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    refusal = "refused: not a regular file";
  } else if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    refusal = "read-only file";
  } else {
    for (const auto& [dev, ino] : dir.kept) {
      if (st.st_dev == dev && st.st_ino == ino) refusal = "refused: that is a message file being split";
    }
  }
  if (refusal != nullptr) ThrowDos(kErrAccessDenied, "create", dir.shown_name, refusal);
}

void CreateTemp(OutputDir& dir) {
  for (int n = 0; n < kTempTries; ++n) {
    dir.temp_name = "." + std::to_string(getpid()) + "-" + std::to_string(n) + ".msg@@@";
    int fd = openat(dir.fd, dir.temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      dir.temp_fd = fd;
      return;
    }
    if (errno != EEXIST) break;
  }
  int err = errno;
  std::string temp = dir.temp_name;
  dir.temp_name.clear();
  ThrowPathErrno(err, "create", dir.shown_name, HostFile(dir, temp));
}

void WritePending(OutputDir& dir) {
  std::size_t done = 0;
  while (done < dir.pending.size()) {
    ssize_t n = write(dir.temp_fd, dir.pending.data() + done, dir.pending.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, "write", dir.shown_name);
    }
    if (n == 0) ThrowDos(kErrDiskWrite, "write", dir.shown_name, "nothing written");
    done += static_cast<std::size_t>(n);
  }
  dir.pending.clear();
}

void Forget(OutputDir& dir) {
  dir.temp_name.clear();
  dir.temp_fd = -1;
  dir.pending.clear();
}

}  // namespace

OutputDir::~OutputDir() {
  DiscardOutputFile(*this);
  if (fd >= 0) close(fd);
}

void SetOutputDir(OutputDir& dir, std::string_view name) { dir.name = std::string(name); }

void KeepFile(OutputDir& dir, const std::string& host_path) {
  struct stat st {};
  if (stat(host_path.c_str(), &st) == 0) dir.kept.emplace_back(st.st_dev, st.st_ino);
}

void BeginOutputFile(OutputDir& dir, std::string_view file_name, std::string_view shown_name) {
  DiscardOutputFile(dir);
  dir.shown_name = std::string(shown_name);
  if (dir.fd < 0) OpenDir(dir, shown_name);
  dir.host_name = NameInDir(dir, std::string(file_name));
  CheckReplaceable(dir);
  CreateTemp(dir);
}

void WriteOutputLine(OutputDir& dir, std::string_view line) {
  if (dir.temp_fd < 0) ThrowDos(kErrFileNotOpen, "write", dir.shown_name, "file not open");
  dir.pending.append(line);
  dir.pending.append("\r\n");
  if (dir.pending.size() >= kWriteChunk) WritePending(dir);
}

void EndOutputFile(OutputDir& dir) {
  if (dir.temp_fd < 0) ThrowDos(kErrFileNotOpen, "close", dir.shown_name, "file not open");
  try {
    WritePending(dir);
    int fd = dir.temp_fd;
    dir.temp_fd = -1;
    if (close(fd) != 0 && errno != EINTR) ThrowErrno(errno, "close", dir.shown_name);
    if (renameat(dir.fd, dir.temp_name.c_str(), dir.fd, dir.host_name.c_str()) != 0) {
      ThrowPathErrno(errno, "create", dir.shown_name, HostFile(dir, dir.host_name));
    }
  } catch (...) {
    DiscardOutputFile(dir);
    throw;
  }
  dir.temp_name.clear();
  dir.written = true;
  if (dir.exact.insert(dir.host_name).second) dir.by_upper.emplace(UpperCase(dir.host_name), dir.host_name);
}

void DiscardOutputFile(OutputDir& dir) noexcept {
  if (dir.temp_fd >= 0) close(dir.temp_fd);
  if (!dir.temp_name.empty()) unlinkat(dir.fd, dir.temp_name.c_str(), 0);
  Forget(dir);
}

void SyncOutputDir(OutputDir& dir) {
  if (!dir.written) return;
  if (syncfs(dir.fd) != 0) ThrowErrno(errno, "sync", dir.name);
  dir.written = false;
}

}  // namespace sysopkit
