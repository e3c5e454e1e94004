#include "msgtools/output_dir.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "common/bounded_string.h"
#include "common/ctrl_break.h"
#include "common/dos_error.h"
#include "common/dos_name.h"
#include "common/sys_calls.h"
#include "common/text_file.h"

namespace sysopkit {
namespace {

constexpr std::size_t kWriteChunk = std::size_t{1} << 16;

// The host path of a file in the directory.
std::string HostFile(const OutputDir& dir, std::string_view file_name) {
  std::string path = dir.host_path.empty() ? "." : dir.host_path;
  if (path.back() != '/') path += '/';
  return path + std::string(file_name);
}

// Opens the directory and reads the names it holds.
void OpenDir(OutputDir& dir, const std::string& shown_name) {
  // The output names are the directory, "\" and the file's name: with no
  // directory they start at the root, as they are shown.
  dir.host_path = HostPath(dir.name.empty() ? std::string_view("\\") : std::string_view(dir.name));
  const std::string path = dir.host_path.empty() ? "." : dir.host_path;
  int fd = -1;
  do {
    fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && BreakOrRetry(errno));
  if (fd < 0) {
    int err = errno;
    // A directory that is missing, or is no directory, is a path not found.
    if (err == ENOENT || err == ENOTDIR)
      ThrowDos(kErrPathNotFound, "create", shown_name, std::strerror(err));
    ThrowErrno(err, "create", shown_name);
  }
  int list_fd = dup(fd);
  DIR* d = list_fd < 0 ? nullptr : fdopendir(list_fd);
  if (d == nullptr) {
    int err = errno;
    if (list_fd >= 0) close(list_fd);
    close(fd);
    ThrowErrno(err, "create", shown_name);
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

bool IsKept(const OutputDir& dir, const struct stat& st) {
  for (const auto& [dev, ino] : dir.kept) {
    if (st.st_dev == dev && st.st_ino == ino) return true;
  }
  return false;
}

// Refuses what only this program must not replace: a symbolic link (the
// file would land where it leads, perhaps outside the directory) and a
// message file of the run. The service refuses the rest (see the header).
void CheckReplaceable(const OutputDir& dir) {
  struct stat st {};
  if (fstatat(dir.fd, dir.host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    ThrowDos(kErrAccessDenied, "create", dir.shown_name,
             "refused: a symbolic link, and the file would go where it leads");
  }
  if (IsKept(dir, st)) {
    ThrowDos(kErrAccessDenied, "create", dir.shown_name,
             "refused: that is a message file being split");
  }
}

void Replace(OutputDir& dir) {
  CheckReplaceable(dir);
  dir.rewrite = BeginOutputFileHost(HostFile(dir, dir.host_name), dir.shown_name, {.sync = false});
}

void WritePending(OutputDir& dir) {
  std::size_t done = 0;
  while (done < dir.pending.size()) {
    ssize_t n = Sys().write(dir.out_fd, dir.pending.data() + done, dir.pending.size() - done);
    if (n < 0) {
      if (BreakOrRetry(errno)) continue;
      ThrowErrno(errno, "write", dir.shown_name);
    }
    if (n == 0) ThrowDos(kErrDiskWrite, "write", dir.shown_name, "nothing written");
    done += static_cast<std::size_t>(n);
  }
  dir.pending.clear();
}

// Removes the new file that was not finished, unless something else has
// taken its name since.
void RemoveMade(OutputDir& dir) noexcept {
  struct stat now {};
  if (fstatat(dir.fd, dir.host_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == dir.made.st_dev && now.st_ino == dir.made.st_ino) {
    unlinkat(dir.fd, dir.host_name.c_str(), 0);
  }
}

void Remember(OutputDir& dir) {
  dir.written = true;
  if (dir.exact.insert(dir.host_name).second)
    dir.by_upper.emplace(UpperCase(dir.host_name), dir.host_name);
}

}  // namespace

OutputDir::~OutputDir() {
  AbandonMessageOutput(*this);
  if (fd >= 0) close(fd);
}

void SetOutputDir(OutputDir& dir, std::string_view name) { dir.name = std::string(name); }

void KeepFile(OutputDir& dir, const std::string& host_path) {
  struct stat st {};
  if (stat(host_path.c_str(), &st) == 0) dir.kept.emplace_back(st.st_dev, st.st_ino);
}

void BeginMessageOutput(OutputDir& dir, std::string_view file_name, std::string_view shown_name) {
  AbandonMessageOutput(dir);
  dir.shown_name = std::string(shown_name);
  if (dir.fd < 0) OpenDir(dir, dir.shown_name);
  dir.host_name = NameInDir(dir, std::string(file_name));
  if (dir.exact.count(dir.host_name) == 0) {
    // A new name: the file is made under it, never replacing anything.
    int fd = -1;
    do {
      fd = openat(dir.fd, dir.host_name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && BreakOrRetry(errno));
    if (fd >= 0) {
      dir.out_fd = fd;
      if (fstat(fd, &dir.made) != 0) {
        int err = errno;
        dir.made = {};
        AbandonMessageOutput(dir);
        ThrowErrno(err, "create", dir.shown_name);
      }
      return;
    }
    // A file of that name came after the directory was read: it is replaced.
    if (errno != EEXIST)
      ThrowPathErrno(errno, "create", dir.shown_name, HostFile(dir, dir.host_name));
  }
  Replace(dir);
}

void WriteMessageLine(OutputDir& dir, std::string_view line) {
  if (dir.rewrite.active) {
    WriteLine(dir.rewrite.out, line);
    return;
  }
  if (dir.out_fd < 0) ThrowDos(kErrFileNotOpen, "write", dir.shown_name, "file not open");
  dir.pending.append(line);
  dir.pending.append("\r\n");
  if (dir.pending.size() >= kWriteChunk) WritePending(dir);
}

void CommitMessageOutput(OutputDir& dir) {
  if (dir.rewrite.active) {
    CommitRewrite(dir.rewrite);
    Remember(dir);
    return;
  }
  if (dir.out_fd < 0) ThrowDos(kErrFileNotOpen, "close", dir.shown_name, "file not open");
  try {
    WritePending(dir);
  } catch (...) {
    AbandonMessageOutput(dir);
    throw;
  }
  const int fd = std::exchange(dir.out_fd, -1);
  if (Sys().close(fd) != 0 && errno != EINTR) {
    int err = errno;
    RemoveMade(dir);
    ThrowErrno(err, "close", dir.shown_name);
  }
  Remember(dir);
}

void AbandonMessageOutput(OutputDir& dir) noexcept {
  AbandonRewrite(dir.rewrite);
  if (dir.out_fd >= 0) {
    RemoveMade(dir);
    Sys().close(dir.out_fd);
  }
  dir.out_fd = -1;
  dir.pending.clear();
}

void SyncOutputDir(OutputDir& dir) {
  if (!dir.written) return;
  if (Sys().syncfs(dir.fd) != 0) ThrowErrno(errno, "sync", dir.name);
  dir.written = false;
}

}  // namespace sysopkit
