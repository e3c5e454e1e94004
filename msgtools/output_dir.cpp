#include "msgtools/output_dir.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/bounded_string.h"
#include "common/dos_error.h"
#include "common/dos_name.h"
#include "common/text_file.h"

namespace sysopkit {
namespace {

// The host path of a file in the directory.
std::string HostFile(const OutputDir& dir, std::string_view file_name) {
  std::string path = dir.host_path.empty() ? "." : dir.host_path;
  if (path.back() != '/') path += '/';
  return path + std::string(file_name);
}

// Reads the names the directory holds.
void OpenDir(OutputDir& dir, const std::string& shown_name) {
  // The output names are the directory, "\" and the file's name: with no
  // directory they start at the root, as they are shown.
  dir.host_path = HostPath(dir.name.empty() ? std::string_view("\\") : std::string_view(dir.name));
  for (std::string& entry_name : DirectoryNamesHost(dir.host_path, "create", shown_name)) {
    std::string upper = UpperCase(entry_name);
    auto [it, added] = dir.by_upper.emplace(upper, entry_name);
    if (!added && entry_name < it->second) it->second = entry_name;
    dir.exact.insert(std::move(entry_name));
  }
  dir.opened = true;
}

// The name in the directory that file_name stands for: itself when it is
// there, else one that differs only in case, else itself (a new file).
std::string NameInDir(const OutputDir& dir, const std::string& file_name) {
  if (dir.exact.count(file_name) != 0) return file_name;
  auto it = dir.by_upper.find(UpperCase(file_name));
  return it != dir.by_upper.end() ? it->second : file_name;
}

// Refuses what only this program must not replace: a symbolic link (the
// file would land where it leads, perhaps outside the directory) and a
// message file of the run. The service refuses the rest (see the header).
void CheckReplaceable(const OutputDir& dir) {
  const std::string host = HostFile(dir, dir.host_name);
  const FileKind kind = FileKindHost(host, Links::kItself).kind;
  if (kind == FileKind::kMissing) return;
  if (kind == FileKind::kLink) {
    ThrowDos(kErrAccessDenied, "create", dir.shown_name,
             "refused: a symbolic link, and the file would go where it leads");
  }
  const std::optional<FileId> id = FileIdHost(host);
  if (id && std::find(dir.kept.begin(), dir.kept.end(), *id) != dir.kept.end()) {
    ThrowDos(kErrAccessDenied, "create", dir.shown_name,
             "refused: that is a message file being split");
  }
}

void Replace(OutputDir& dir) {
  CheckReplaceable(dir);
  dir.rewrite = BeginOutputFileHost(HostFile(dir, dir.host_name), dir.shown_name, {.sync = false});
}

void Remember(OutputDir& dir) {
  dir.written = true;
  if (dir.exact.insert(dir.host_name).second)
    dir.by_upper.emplace(UpperCase(dir.host_name), dir.host_name);
}

}  // namespace

void SetOutputDir(OutputDir& dir, std::string_view name) { dir.name = std::string(name); }

void KeepFile(OutputDir& dir, const std::string& host_path) {
  if (const std::optional<FileId> id = FileIdHost(host_path)) dir.kept.push_back(*id);
}

void BeginMessageOutput(OutputDir& dir, std::string_view file_name, std::string_view shown_name) {
  AbandonMessageOutput(dir);
  dir.shown_name = std::string(shown_name);
  if (!dir.opened) OpenDir(dir, dir.shown_name);
  dir.host_name = NameInDir(dir, std::string(file_name));
  if (dir.exact.count(dir.host_name) != 0) {
    Replace(dir);
    return;
  }
  // A new name: the file is made under it, never replacing anything.
  dir.rewrite =
      BeginNewOutputFileHost(HostFile(dir, dir.host_name), dir.shown_name, {.sync = false});
  // A file of that name came after the directory was read: it is replaced
  // through a temporary file, once it is seen to be one that may be.
  if (dir.rewrite.kind != RewriteKind::kNewName) {
    try {
      CheckReplaceable(dir);
    } catch (...) {
      AbandonRewrite(dir.rewrite);
      throw;
    }
  }
}

void WriteMessageLine(OutputDir& dir, std::string_view line) {
  if (!dir.rewrite.active) ThrowDos(kErrFileNotOpen, "write", dir.shown_name, "file not open");
  WriteLine(dir.rewrite.out, line);
}

void CommitMessageOutput(OutputDir& dir) {
  if (!dir.rewrite.active) ThrowDos(kErrFileNotOpen, "close", dir.shown_name, "file not open");
  CommitRewrite(dir.rewrite);
  Remember(dir);
}

void AbandonMessageOutput(OutputDir& dir) noexcept { AbandonRewrite(dir.rewrite); }

void SyncOutputDir(OutputDir& dir) {
  if (!dir.written) return;
  SyncFileSystemOfHost(dir.host_path, dir.name);
  dir.written = false;
}

}  // namespace sysopkit
