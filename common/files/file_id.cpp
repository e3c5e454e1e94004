/*
 * Turns stat results into identities and stamps to compare later. Both stamp functions fill theirs
 * through StampOf, so a stamp taken from an open descriptor can be compared with one taken by
 * path. A failed stat or fstat gives nothing, and its errno is not passed on.
 */
#include "common/files/file_id.h"

#include <sys/stat.h>

namespace sysopkit {
namespace {

FileStamp StampOf(const struct stat& st) {
  FileStamp stamp;
  stamp.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  stamp.size = st.st_size;
  stamp.changed_sec = st.st_mtim.tv_sec;
  stamp.changed_nsec = st.st_mtim.tv_nsec;
  stamp.status_sec = st.st_ctim.tv_sec;
  stamp.status_nsec = st.st_ctim.tv_nsec;
  return stamp;
}

}  // namespace

std::optional<FileId> FileIdHost(const std::string& host_path) {
  struct stat st {};
  if (stat(host_path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool IsSameFileHost(const std::string& host_a, const std::string& host_b) {
  const std::optional<FileId> a = FileIdHost(host_a);
  // Two missing paths must not count as one file, so this ends before the empty values could be
  // compared.
  if (!a) return false;
  const std::optional<FileId> b = FileIdHost(host_b);
  return b && *a == *b;
}

std::optional<FileStamp> FileStampHost(const std::string& host_path) {
  struct stat st {};
  if (stat(host_path.c_str(), &st) != 0) return std::nullopt;
  return StampOf(st);
}

std::optional<FileStamp> FileStampOfDescriptor(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::nullopt;
  return StampOf(st);
}

// Times are compared for equality, not order: an older file put in place counts as changed too.
bool IsUnchangedSince(const FileStamp& then, const FileStamp& now) {
  return now.id == then.id && now.size == then.size && now.changed_sec == then.changed_sec &&
         now.changed_nsec == then.changed_nsec && now.status_sec == then.status_sec &&
         now.status_nsec == then.status_nsec;
}

}  // namespace sysopkit
