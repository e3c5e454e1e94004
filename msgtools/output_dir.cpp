#include "msgtools/output_dir.h"

#include <algorithm>
#include <cstdint>
#include <functional>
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

// ---- the hashed names ----

std::uint64_t KeyOf(std::string_view upper) {
  const std::uint64_t hash = std::hash<std::string_view>{}(upper);
  const std::uint64_t key = hash & ~std::uint64_t{3};
  return key == 0 ? 4 : key;
}

std::size_t SlotFor(std::uint64_t key, std::size_t mask) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 32) & mask;
}

// The slot that holds key, or the empty slot where it would go.
std::uint64_t& SlotOf(NameSet& set, std::uint64_t key) {
  const std::size_t mask = set.slots.size() - 1;
  std::size_t i = SlotFor(key, mask);
  while (set.slots[i] != 0 && (set.slots[i] & ~std::uint64_t{3}) != key) i = (i + 1) & mask;
  return set.slots[i];
}

// The slot of key, or nullptr when it is not in the set.
const std::uint64_t* FindKey(NameSet& set, std::uint64_t key) {
  if (set.slots.empty()) return nullptr;
  const std::uint64_t& slot = SlotOf(set, key);
  return slot != 0 ? &slot : nullptr;
}

// Adds key with mark, or gives the key there the mark.
void MarkKey(NameSet& set, std::uint64_t key, unsigned mark) {
  if ((set.count + 1) * 8 > set.slots.size() * 7) {
    std::vector<std::uint64_t> old = std::move(set.slots);
    set.slots.assign(std::max<std::size_t>(64, old.size() * 2), 0);
    for (std::uint64_t slot : old) {
      if (slot != 0) SlotOf(set, slot & ~std::uint64_t{3}) = slot;
    }
  }
  std::uint64_t& slot = SlotOf(set, key);
  if (slot == 0) ++set.count;
  slot = key | mark;
}

// ---- the directory ----

// Reads the names the directory holds.
void OpenDir(OutputDir& dir, const std::string& shown_name) {
  // The output names are the directory, "\" and the file's name: with no
  // directory they start at the root, as they are shown.
  dir.host_path = HostPath(dir.name.empty() ? std::string_view("\\") : std::string_view(dir.name));
  for (const std::string& entry_name : DirectoryNamesHost(dir.host_path, "create", shown_name)) {
    const std::uint64_t key = KeyOf(UpperCase(entry_name));
    MarkKey(dir.names, key, FindKey(dir.names, key) != nullptr ? kSeveralNames : kNotWritten);
  }
  dir.opened = true;
}

bool IsThere(const OutputDir& dir, const std::string& file_name) {
  return FileKindHost(HostFile(dir, file_name), Links::kItself).kind != FileKind::kMissing;
}

// The first name in byte order in the directory that is upper upper-cased;
// "" when there is none.
std::string NameOfCase(const OutputDir& dir, const std::string& upper,
                       const std::string& shown_name) {
  std::string found;
  for (std::string& entry_name : DirectoryNamesHost(dir.host_path, "create", shown_name)) {
    if (UpperCase(entry_name) == upper && (found.empty() || entry_name < found))
      found = std::move(entry_name);
  }
  return found;
}

// Refuses what only this program must not replace: a symbolic link (the
// file would land where it leads, perhaps outside the directory) and a
// message file of the run. The service refuses the rest (see the header).
void CheckReplaceable(const OutputDir& dir) {
  const std::string host = HostFile(dir, dir.landing.file_name);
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
  dir.replacing =
      BeginOutputFileHost(HostFile(dir, dir.landing.file_name), dir.shown_name, {.sync = false});
}

void Remember(OutputDir& dir, unsigned source) {
  dir.written = true;
  const OutputLanding& landing = dir.landing;
  if (landing.several) {
    dir.several_written[landing.file_name] = source;
  } else {
    MarkKey(dir.names, landing.key, source);
  }
}

}  // namespace

void SetOutputDir(OutputDir& dir, std::string_view name) { dir.name = std::string(name); }

void KeepFile(OutputDir& dir, const std::string& host_path) {
  if (const std::optional<FileId> id = FileIdHost(host_path)) KeepFileId(dir, *id);
}

void KeepFileId(OutputDir& dir, const FileId& id) { dir.kept.push_back(id); }

OutputLanding FindOutputFile(OutputDir& dir, std::string_view file_name,
                             std::string_view shown_name) {
  const std::string shown(shown_name);
  if (!dir.opened) OpenDir(dir, shown);
  OutputLanding landing;
  landing.file_name = std::string(file_name);
  const std::string upper = UpperCase(file_name);
  landing.key = KeyOf(upper);
  const std::uint64_t* slot = FindKey(dir.names, landing.key);
  // A name not in the table is new: nothing is looked up on disk.
  if (slot == nullptr) return landing;
  const unsigned mark = static_cast<unsigned>(*slot & 3);
  landing.several = mark == kSeveralNames;
  landing.exists = IsThere(dir, landing.file_name);
  if (!landing.exists) {
    std::string other_case = NameOfCase(dir, upper, shown);
    if (!other_case.empty()) {
      landing.file_name = std::move(other_case);
      landing.exists = true;
    }
  }
  if (landing.exists) {
    if (!landing.several) {
      landing.earlier = mark;
    } else if (auto it = dir.several_written.find(landing.file_name);
               it != dir.several_written.end()) {
      landing.earlier = it->second;
    }
  }
  return landing;
}

void BeginMessageOutput(OutputDir& dir, const OutputLanding& landing, std::string_view shown_name) {
  AbandonMessageOutput(dir);
  dir.shown_name = std::string(shown_name);
  dir.landing = landing;
  if (!landing.exists) {
    // A new name: the file is made under it, never replacing anything.
    if (std::optional<NewOutputFile> made = BeginNewOutputFileHost(
            HostFile(dir, landing.file_name), dir.shown_name, {.sync = false})) {
      dir.made = std::move(*made);
      return;
    }
    // A file of that name came after the directory was read: it is
    // replaced through a temporary file, once it is seen to be one that may be.
  }
  Replace(dir);
}

void BeginMessageOutput(OutputDir& dir, std::string_view file_name, std::string_view shown_name) {
  BeginMessageOutput(dir, FindOutputFile(dir, file_name, shown_name), shown_name);
}

void WriteMessageLine(OutputDir& dir, std::string_view line) {
  if (dir.made.active) {
    WriteLine(dir.made.out, line);
  } else if (dir.replacing.active) {
    WriteLine(dir.replacing.out, line);
  } else {
    ThrowDos(kErrFileNotOpen, "write", dir.shown_name, "file not open");
  }
}

unsigned CommitMessageOutput(OutputDir& dir, unsigned source) {
  unsigned replaced = dir.landing.earlier;
  if (dir.made.active) {
    CommitNewOutputFile(dir.made);
  } else if (dir.replacing.active) {
    // A message that comes twice, byte for byte, loses nothing.
    if (replaced != 0) {
      Flush(dir.replacing.out);
      if (SameBytesHost(dir.replacing.temp_host, dir.replacing.target_host)) replaced = 0;
    }
    CommitOutputFile(dir.replacing);
  } else {
    ThrowDos(kErrFileNotOpen, "close", dir.shown_name, "file not open");
  }
  Remember(dir, source);
  return replaced;
}

void AbandonMessageOutput(OutputDir& dir) noexcept {
  AbandonNewOutputFile(dir.made);
  AbandonOutputFile(dir.replacing);
}

void SyncOutputDir(OutputDir& dir) {
  if (!dir.written) return;
  SyncFileSystemOfHost(dir.host_path, dir.name);
  dir.written = false;
}

}  // namespace sysopkit
