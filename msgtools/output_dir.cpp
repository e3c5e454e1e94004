#include "msgtools/output_dir.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "common/host/bounded_string.h"
#include "common/files/dir_search.h"
#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/files/file_id.h"
#include "common/files/file_kind.h"
#include "common/files/text_file.h"
#include "common/files/whole_file.h"

namespace sysopkit {
namespace {

// The host path of a file in the directory.
std::string HostFile(const OutputDir& dir, std::string_view file_name) {
  std::string path = dir.host_path.empty() ? "." : dir.host_path;
  if (path.back() != '/') path += '/';
  return path + std::string(file_name);
}

// ---- the names ----

constexpr std::size_t kBlockBytes = std::size_t{1} << 16;
constexpr std::uint64_t kPlaceBits = 40;
constexpr std::uint64_t kPlaceMask = (std::uint64_t{1} << kPlaceBits) - 1;

std::uint64_t HashOf(const NameSet& set, std::string_view upper) {
  return set.hash != nullptr ? set.hash(upper) : std::hash<std::string_view>{}(upper);
}

std::size_t SlotFor(std::uint64_t hash, std::size_t mask) {
  return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15u) >> 32) & mask;
}

std::uint64_t Tag(std::uint64_t hash) { return hash >> kPlaceBits << kPlaceBits; }

// The entry at a place (plus one) in the store: its mark, then its name.
unsigned char& MarkAt(NameSet& set, std::uint64_t place) {
  return reinterpret_cast<unsigned char&>(set.blocks[(place - 1) >> 16][(place - 1) & 0xFFFF]);
}

std::string_view NameAt(const NameSet& set, std::uint64_t place) {
  const std::string& block = set.blocks[(place - 1) >> 16];
  const std::size_t at = (place - 1) & 0xFFFF;
  const std::size_t size = static_cast<unsigned char>(block[at + 1]) |
                           static_cast<std::size_t>(static_cast<unsigned char>(block[at + 2])) << 8;
  return std::string_view(block).substr(at + 3, size);
}

// Puts a slot where the probe from hash finds the first empty one.
void PutSlot(NameSet& set, std::uint64_t hash, std::uint64_t slot) {
  const std::size_t mask = set.slots.size() - 1;
  std::size_t i = SlotFor(hash, mask);
  while (set.slots[i] != 0) i = (i + 1) & mask;
  set.slots[i] = slot;
}

// Stores name with mark; gives its place plus one. A host name is at most
// 255 bytes, and an output name far less: two bytes hold its length.
std::uint64_t AddName(NameSet& set, std::string_view name, unsigned mark) {
  const std::size_t need = name.size() + 3;
  if (set.blocks.empty() || set.blocks.back().size() + need > kBlockBytes) {
    set.blocks.emplace_back();
    set.blocks.back().reserve(kBlockBytes);
  }
  std::string& block = set.blocks.back();
  const std::uint64_t place = ((set.blocks.size() - 1) << 16 | block.size()) + 1;
  block += static_cast<char>(mark);
  block += static_cast<char>(name.size() & 0xFF);
  block += static_cast<char>(name.size() >> 8);
  block += name;
  if ((set.count + 1) * 8 > set.slots.size() * 7) {
    std::vector<std::uint64_t> old = std::move(set.slots);
    set.slots.assign(std::max<std::size_t>(64, old.size() * 2), 0);
    for (std::uint64_t slot : old) {
      if (slot != 0) PutSlot(set, HashOf(set, UpperCase(NameAt(set, slot & kPlaceMask))), slot);
    }
  }
  const std::uint64_t hash = HashOf(set, UpperCase(name));
  PutSlot(set, hash, Tag(hash) | place);
  ++set.count;
  return place;
}

// The names stored that are upper upper-cased: the one that is exactly name
// (its place, or 0), and the first of the others in byte order (0: none).
struct NamesOfCase {
  std::uint64_t exact = 0;
  std::uint64_t other = 0;
};

NamesOfCase FindNames(const NameSet& set, std::string_view name, std::string_view upper) {
  NamesOfCase found;
  if (set.slots.empty()) return found;
  const std::uint64_t hash = HashOf(set, upper);
  const std::size_t mask = set.slots.size() - 1;
  // A match of the hash is only a hint: the whole name decides.
  for (std::size_t i = SlotFor(hash, mask); set.slots[i] != 0; i = (i + 1) & mask) {
    const std::uint64_t slot = set.slots[i];
    if (Tag(slot) != Tag(hash)) continue;
    const std::uint64_t place = slot & kPlaceMask;
    const std::string_view stored = NameAt(set, place);
    if (!EqualNoCase(stored, upper)) continue;
    if (stored == name) {
      found.exact = place;
    } else if (found.other == 0 || stored < NameAt(set, found.other)) {
      found.other = place;
    }
  }
  return found;
}

// ---- the directory ----

// Reads the names the directory holds.
void OpenDir(OutputDir& dir, const std::string& shown_name) {
  dir.host_path = OutputDirHostPath(dir.name);
  std::vector<std::string> listing = DirectoryNamesHost(dir.host_path, "create", shown_name);
  // Each string goes once it is stored, so that the listing and the store
  // are not both whole at once.
  while (!listing.empty()) {
    AddName(dir.names, listing.back(), 0);
    listing.pop_back();
  }
  dir.opened = true;
}

bool IsThere(const OutputDir& dir, const std::string& file_name) {
  return FileKindHost(HostFile(dir, file_name), Links::kItself).kind != FileKind::kMissing;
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

// Marks the file put in place as holding a message of source; what it held
// before stays marked when it held the same bytes (kept).
void Remember(OutputDir& dir, unsigned source, bool kept) {
  dir.written = true;
  const OutputLanding& landing = dir.landing;
  const unsigned mark = SourceMark(source) | (kept ? landing.earlier : 0);
  if (landing.place != 0) {
    MarkAt(dir.names, landing.place) = static_cast<unsigned char>(mark);
  } else {
    AddName(dir.names, landing.file_name, mark);
  }
}

// Puts the copies that wait in place, after one sync of their data.
void PutWaiting(OutputDir& dir) { PutWaitingCopies(dir.waiting, dir.host_path, dir.name); }

}  // namespace

void SetOutputDir(OutputDir& dir, std::string_view name) { dir.name = std::string(name); }

std::string OutputDirHostPath(std::string_view name) {
  // The output names are the directory, "\" and the file's name: with no
  // directory they start at the root, as they are shown.
  return HostPath(name.empty() ? std::string_view("\\") : name);
}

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
  const NamesOfCase found = FindNames(dir.names, file_name, UpperCase(file_name));
  // A name not among them is new: nothing is looked up on disk.
  if (found.exact == 0 && found.other == 0) return landing;
  landing.exists = IsThere(dir, landing.file_name);
  std::uint64_t place = found.exact;
  if (!landing.exists && found.other != 0) {
    std::string other_case(NameAt(dir.names, found.other));
    if (IsThere(dir, other_case)) {
      landing.file_name = std::move(other_case);
      landing.exists = true;
      place = found.other;
    }
  }
  landing.place = place;
  if (landing.exists && place != 0) landing.earlier = MarkAt(dir.names, place);
  return landing;
}

void BeginMessageOutput(OutputDir& dir, const OutputLanding& landing, std::string_view shown_name) {
  AbandonMessageOutput(dir);
  dir.shown_name = std::string(shown_name);
  dir.landing = landing;
  // A file whose copy waits holds its old bytes yet: the copy takes the name
  // first, so that the file is compared with, and replaced after, it.
  if (IsWaiting(dir.waiting, HostFile(dir, landing.file_name))) PutWaiting(dir);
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
  if (dir.made.active()) {
    WriteLine(dir.made.out(), line);
  } else if (dir.replacing.active()) {
    WriteLine(dir.replacing.out(), line);
  } else {
    ThrowDos(kErrFileNotOpen, "write", dir.shown_name, "file not open");
  }
}

unsigned CommitMessageOutput(OutputDir& dir, unsigned source) {
  unsigned replaced = dir.landing.earlier;
  bool kept = false;
  if (dir.made.active()) {
    CommitNewOutputFile(dir.made);
  } else if (dir.replacing.active()) {
    // A message that comes twice, byte for byte, loses nothing.
    if (replaced != 0) {
      Flush(dir.replacing.out());
      kept = SameBytesHost(dir.replacing.temp_host(), dir.replacing.target_host());
      if (kept) replaced = 0;
    }
    CommitOutputFileLater(dir.replacing, dir.waiting);
    if (dir.waiting.copies.size() >= kWaitingAtMost) PutWaiting(dir);
  } else {
    ThrowDos(kErrFileNotOpen, "close", dir.shown_name, "file not open");
  }
  Remember(dir, source, kept);
  return replaced;
}

void AbandonMessageOutput(OutputDir& dir) noexcept {
  AbandonNewOutputFile(dir.made);
  AbandonOutputFile(dir.replacing);
}

void SyncOutputDir(OutputDir& dir) {
  PutWaiting(dir);
  if (!dir.written) return;
  SyncFileSystemOfHost(dir.host_path, dir.name);
  dir.written = false;
}

void PutWaitingOutput(OutputDir& dir) noexcept {
  try {
    PutWaitingCopies(dir.waiting, dir.host_path, dir.name, AtBreak::kGoOn);
  } catch (...) {
    // The failure that ends the run is the one reported.
  }
}

}  // namespace sysopkit
