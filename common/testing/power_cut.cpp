/*
 * Records what a piece of work does to a directory tree and derives the files that a power cut
 * after each step could leave. RecordPowerCut scans the tree into a model and installs wrappers
 * that make the real call, then repeat its effect on the model. The model exists twice: now
 * follows each change, while durable moves forward only at a sync. Each step stores a copy of
 * both, and CrashStatesOf later mixes them into file images for the checks. The wrappers and most
 * helpers reach the model through g_recorder without testing it, so it must be set before they
 * run.
 */
#include "common/testing/power_cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "common/host/message.h"
#include "common/host/sys_calls.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// What a descriptor was opened on. A file is held by its number, so writes and syncs still reach
// the right bytes after it has been renamed or unlinked; path is only for the step's text.
struct OpenFile {
  bool is_dir = false;
  std::string dir;  // a directory's path under the root
  int file = 0;     // a file's number in the model
  std::string path;
};

// In a ModelDisk, dirs maps a directory to its names and their file numbers, and data maps a
// number to bytes. Keeping the two apart lets a name become durable without its bytes, and the
// reverse. Two hard links are two names with one number.
struct Recorder {
  std::string root;
  ModelDisk now;
  ModelDisk durable;
  std::vector<EntryChange> pending;
  std::map<int, OpenFile> open;
  std::vector<CutStep> steps;
  // Numbers are not used again, so an old entry in durable cannot come to mean a newer file.
  int next_file = 1;
  PowerCutOptions options;
  std::map<ino_t, int> file_of_inode;  // the model's file of each inode it has met
};

Recorder* g_recorder = nullptr;  // the recorder of the RecordPowerCut that runs

// realpath needs the path to exist, so for a name still to be created the callers resolve its
// parent instead.
std::string Canonical(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return "";
  return buffer;
}

// The path under the root ("" for the root itself), or "/" when it is not
// in the tree.
std::string UnderRoot(const std::string& full) {
  const std::string& root = g_recorder->root;
  if (full == root) return "";
  // The slash test keeps out neighbours that merely share a prefix: with root /t/a, the path
  // /t/ab/x is not in the tree, while /t/a/b/x gives b/x.
  if (full.size() > root.size() && full.compare(0, root.size(), root) == 0 &&
      full[root.size()] == '/')
    return full.substr(root.size() + 1);
  return "/";
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

// A name as (its directory under the root, its last part); false when it
// is not in the tree.
bool Place(const char* path, std::string& dir, std::string& name) {
  const std::string p = path;
  const auto slash = p.rfind('/');
  // Only the parent is resolved, because the last part may not exist yet, and rename and unlink
  // act on a link itself. "x" has the parent ".", "/x" has "/", and "out/x" has "out".
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : p.substr(0, slash);
  name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  const std::string full = Canonical(parent);
  if (full.empty()) return false;
  dir = UnderRoot(full);
  return dir != "/";
}

// Must be called after the model has been updated: it copies the state as it stands, and later
// changes do not touch the copy.
void Step(const std::string& op) {
  Recorder& r = *g_recorder;
  r.steps.push_back(CutStep{op, r.now, r.durable, r.pending});
}

// Adds an entry change that stays pending until each directory it touches has been synced. A
// rename within one directory lists that directory once, a rename from a to b lists both. The
// model's dirs must already hold the change, as the step is taken here.
void ChangeEntries(EntryChange change) {
  Recorder& r = *g_recorder;
  // The root's own directory is the empty string, so the name has to be tested as well.
  if (!change.from_dir.empty() || !change.from_name.empty())
    change.unsynced_dirs.push_back(change.from_dir);
  if (!change.to_name.empty() && std::find(change.unsynced_dirs.begin(), change.unsynced_dirs.end(),
                                           change.to_dir) == change.unsynced_dirs.end())
    change.unsynced_dirs.push_back(change.to_dir);
  r.pending.push_back(change);
  Step(change.op);
}

void SyncDir(const std::string& dir) {
  Recorder& r = *g_recorder;
  // The directory's whole entry table becomes durable, and no other. After a rename from a to b,
  // syncing b alone makes the new name durable while durable still has the old one in a, and the
  // change stays pending for a.
  r.durable.dirs[dir] = r.now.dirs[dir];
  for (auto& change : r.pending) std::erase(change.unsynced_dirs, dir);
  std::erase_if(r.pending, [](const EntryChange& c) { return c.unsynced_dirs.empty(); });
}

// A file's bytes read past the seam, as the recorder looks at the tree.
std::string BytesOnDisk(const std::string& full) {
  std::ifstream in(full, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The model's file for an inode found in the tree: the file the model
// knows by it while that file still has a name or is open, else a new file,
// whose bytes are as found and were never synced.
int FileOfInode(ino_t inode, const std::set<int>& alive, const std::string& full) {
  Recorder& r = *g_recorder;
  const auto known = r.file_of_inode.find(inode);
  // A file system may give the inode of a deleted file to a new one, so the number counts only
  // while the model's file is alive.
  if (known != r.file_of_inode.end() && alive.count(known->second) != 0) return known->second;
  const int file = r.next_file++;
  // The bytes go into now alone, so until a sync a cut can leave this file empty.
  r.now.data[file] = BytesOnDisk(full);
  r.file_of_inode[inode] = file;
  return file;
}

// Takes in what other programs changed in the tree since the last call,
// each change a step that no sync has covered: first the data written to
// files the model knows, then the names given (a rename when the file lost
// a name, else a create or a link) and the names taken away. Only the
// directories the model knows are looked at.
void TakeInOtherPrograms() {
  Recorder& r = *g_recorder;
  if (!r.options.other_programs) return;
  // The files that still have a name or an open descriptor. An unlinked file that is open keeps
  // its inode, so its number must stay valid.
  std::set<int> alive;
  for (const auto& [dir, entries] : r.now.dirs) {
    for (const auto& [name, file] : entries) alive.insert(file);
  }
  for (const auto& [fd, open] : r.open) {
    if (!open.is_dir) alive.insert(open.file);
  }
  std::map<std::string, std::map<std::string, int>> found;
  // Keeps a file with several hard links from being read and compared once per name.
  std::set<int> compared;
  for (const auto& [dir, entries] : r.now.dirs) {
    auto& here = found[dir];
    const std::string full_dir = dir.empty() ? r.root : r.root + "/" + dir;
    std::error_code error;
    // A directory that has vanished gives an empty range through error, and its names then count
    // as gone.
    for (const auto& entry : std::filesystem::directory_iterator(full_dir, error)) {
      const std::string full = entry.path().string();
      struct stat st {};
      if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // Worked out before FileOfInode, which registers the inode. A file met for the first time
      // has just been read, so there is nothing to compare.
      const bool known =
          r.file_of_inode.count(st.st_ino) != 0 && alive.count(r.file_of_inode[st.st_ino]) != 0;
      const int file = FileOfInode(st.st_ino, alive, full);
      alive.insert(file);
      here[entry.path().filename().string()] = file;
      if (!known || !compared.insert(file).second) continue;
      std::string bytes = BytesOnDisk(full);
      if (bytes == r.now.data[file]) continue;
      r.now.data[file] = std::move(bytes);
      Step("another program: write(" + Join(dir, entry.path().filename().string()) + ", " +
           std::to_string(r.now.data[file].size()) + " bytes)");
    }
  }
  struct Name {
    std::string dir, name;
    int file;
  };
  // The names that the model has and the tree no longer has. The loop below takes out those that
  // turn out to be the old side of a rename; the rest become unlinks.
  std::vector<Name> gone;
  for (const auto& [dir, entries] : r.now.dirs) {
    for (const auto& [name, file] : entries) {
      if (found[dir].count(name) == 0) gone.push_back({dir, name, file});
    }
  }
  for (const auto& [dir, entries] : found) {
    for (const auto& [name, file] : entries) {
      auto& model = r.now.dirs[dir];
      const auto was = model.find(name);
      // The same name for the same file is no change. The same name for another number means the
      // file was replaced.
      if (was != model.end() && was->second == file) continue;
      // Asked before the new name is entered, so it tells a further link to a known file from a
      // file that is new to the model.
      const bool named = std::any_of(r.now.dirs.begin(), r.now.dirs.end(), [&](const auto& d) {
        return std::any_of(d.second.begin(), d.second.end(),
                           [&](const auto& e) { return e.second == file; });
      });
      // With the model holding a as 1 and b as 2, and the tree holding only b as 1, a is in gone
      // with file 1. The result is one rename from a to b instead of a replace and an unlink.
      const auto from =
          std::find_if(gone.begin(), gone.end(), [&](const Name& g) { return g.file == file; });
      EntryChange change{"", "", "", dir, name, file, {}};
      if (from != gone.end()) {
        change.op = "another program: rename(" + Join(from->dir, from->name) + " -> " +
                    Join(dir, name) + ")";
        change.from_dir = from->dir;
        change.from_name = from->name;
        r.now.dirs[from->dir].erase(from->name);
        // Taken off the list so that the loop at the end does not report the old name as unlinked
        // too.
        gone.erase(from);
      } else {
        change.op = std::string("another program: ") +
                    (was != model.end() ? "replace("
                     : named            ? "link("
                                        : "create(") +
                    Join(dir, name) + ")";
      }
      r.now.dirs[dir][name] = file;
      ChangeEntries(change);
    }
  }
  for (const Name& g : gone) {
    r.now.dirs[g.dir].erase(g.name);
    ChangeEntries(EntryChange{
        "another program: unlink(" + Join(g.dir, g.name) + ")", g.dir, g.name, "", "", g.file, {}});
  }
}

int RecordedOpen(const char* path, int flags, mode_t mode) {
  // Runs before the call itself, so that what others did comes as earlier steps and is not
  // mistaken for an effect of this open.
  TakeInOtherPrograms();
  Recorder& r = *g_recorder;
  std::string dir;
  std::string name;
  const bool in_tree = Place(path, dir, name);
  const int fd = HostSysCalls().open(path, flags, mode);
  if (fd < 0) return fd;
  struct stat st {};
  if (fstat(fd, &st) != 0) return fd;
  if (S_ISDIR(st.st_mode)) {
    const std::string under = UnderRoot(Canonical(path));
    // Directories are remembered so that an fsync of the descriptor can make their entries
    // durable. The root is shown as "./".
    if (under != "/") r.open[fd] = OpenFile{true, under, 0, under.empty() ? "./" : under + "/"};
    return fd;
  }
  if (!S_ISREG(st.st_mode)) return fd;
  // A symbolic link leads to the file that is opened.
  const std::string real = Canonical(path);
  // Resolved after the open, when a new file exists too. If the path no longer resolves, the place
  // found before the open is used, provided it was in the tree.
  if (!real.empty()) {
    const auto slash = real.rfind('/');
    dir = UnderRoot(real.substr(0, slash));
    name = real.substr(slash + 1);
  } else if (!in_tree) {
    return fd;
  }
  if (dir == "/") return fd;
  const std::string shown = Join(dir, name);
  auto& entries = r.now.dirs[dir];
  auto entry = entries.find(name);
  if (entry == entries.end()) {
    // A regular file whose name the model lacks is taken as created by this open. It is empty in
    // now and absent from durable.
    const int file = r.next_file++;
    entries[name] = file;
    r.now.data[file] = "";
    ChangeEntries(EntryChange{"create(" + shown + ")", "", "", dir, name, file, {}});
    entry = entries.find(name);
  } else if ((flags & O_TRUNC) != 0 && !r.now.data[entry->second].empty()) {
    // Only now loses the bytes. Those last synced stay in durable, so a cut may still bring them
    // back. A file that was already empty makes no step.
    r.now.data[entry->second].clear();
    Step("truncate(" + shown + ")");
  }
  r.open[fd] = OpenFile{false, dir, entry->second, shown};
  // Ties the inode to the number, so that the next look at the tree knows this file and does not
  // report it as another program's.
  r.file_of_inode[st.st_ino] = entry->second;
  return fd;
}

ssize_t RecordedWrite(int fd, const void* data, size_t size) {
  TakeInOtherPrograms();
  const ssize_t n = HostSysCalls().write(fd, data, size);
  Recorder& r = *g_recorder;
  const auto it = r.open.find(fd);
  if (n <= 0 || it == r.open.end() || it->second.is_dir) return n;
  // The offset is read after the write, which also gives the right place for a descriptor in
  // append mode. If 3 bytes end at offset 10, they start at 7; a model of 5 bytes first grows to
  // 10, with zeros at 5 and 6 as in a hole.
  const off_t end = lseek(fd, 0, SEEK_CUR);
  const auto start = static_cast<std::size_t>(end - n);
  std::string& bytes = r.now.data[it->second.file];
  if (bytes.size() < start + static_cast<std::size_t>(n)) bytes.resize(start + n);
  bytes.replace(start, static_cast<std::size_t>(n), static_cast<const char*>(data), n);
  Step("write(" + it->second.path + ", " + std::to_string(n) + " bytes)");
  return n;
}

int RecordedFsync(int fd) {
  TakeInOtherPrograms();
  const int result = HostSysCalls().fsync(fd);
  Recorder& r = *g_recorder;
  const auto it = r.open.find(fd);
  if (result != 0 || it == r.open.end()) return result;
  if (it->second.is_dir) {
    SyncDir(it->second.dir);
  } else {
    // Only the bytes become durable. The name of a new file still needs an fsync of its directory.
    r.durable.data[it->second.file] = r.now.data[it->second.file];
  }
  Step("fsync(" + it->second.path + ")");
  return result;
}

int RecordedSyncfs(int fd) {
  TakeInOtherPrograms();
  const int result = HostSysCalls().syncfs(fd);
  if (result != 0) return result;
  Recorder& r = *g_recorder;
  // Covers bytes and entries of the whole model at once, so nothing stays pending.
  r.durable = r.now;
  r.pending.clear();
  Step("syncfs");
  return result;
}

bool CrossDevice(const char* from) {
  const std::string& cross = g_recorder->options.cross_device_from;
  if (cross.empty() || cross != from) return false;
  errno = EXDEV;
  return true;
}

int RecordedRename(const char* old_path, const char* new_path, unsigned flags) {
  TakeInOtherPrograms();
  // Refused before the host is asked, so neither the tree nor the model changes and no step is
  // made.
  if (CrossDevice(old_path)) return -1;
  std::string from_dir, from_name, to_dir, to_name;
  const bool from_in = Place(old_path, from_dir, from_name);
  const bool to_in = Place(new_path, to_dir, to_name);
  const int result = HostSysCalls().rename(old_path, new_path, flags);
  Recorder& r = *g_recorder;
  if (result != 0 || !from_in || !to_in) return result;
  auto& from = r.now.dirs[from_dir];
  const auto it = from.find(from_name);
  if (it == from.end()) return result;  // a directory or a link: not in the model
  const int file = it->second;
  from.erase(it);
  // A file that had the new name loses it, but its bytes stay in data. Until the directory is
  // synced, durable may still name that file, and a cut brings it back.
  r.now.dirs[to_dir][to_name] = file;
  ChangeEntries(
      EntryChange{"rename(" + Join(from_dir, from_name) + " -> " + Join(to_dir, to_name) + ")",
                  from_dir,
                  from_name,
                  to_dir,
                  to_name,
                  file,
                  {}});
  return result;
}

int RecordedUnlink(const char* path) {
  TakeInOtherPrograms();
  std::string dir, name;
  const bool in = Place(path, dir, name);
  const int result = HostSysCalls().unlink(path);
  Recorder& r = *g_recorder;
  if (result != 0 || !in) return result;
  auto& entries = r.now.dirs[dir];
  const auto it = entries.find(name);
  if (it == entries.end()) return result;
  // Taken out first, because the erase makes the iterator invalid.
  const int file = it->second;
  entries.erase(it);
  ChangeEntries(EntryChange{"unlink(" + Join(dir, name) + ")", dir, name, "", "", file, {}});
  return result;
}

int RecordedLink(const char* old_path, const char* new_path) {
  TakeInOtherPrograms();
  if (CrossDevice(old_path)) return -1;
  std::string from_dir, from_name, to_dir, to_name;
  const bool from_in = Place(old_path, from_dir, from_name);
  const bool to_in = Place(new_path, to_dir, to_name);
  const int result = HostSysCalls().link(old_path, new_path);
  Recorder& r = *g_recorder;
  if (result != 0 || !from_in || !to_in) return result;
  const auto& from = r.now.dirs[from_dir];
  const auto it = from.find(from_name);
  if (it == from.end()) return result;
  r.now.dirs[to_dir][to_name] = it->second;
  // The from fields are left empty, since a link takes no name away: only the new name's directory
  // has to be synced.
  ChangeEntries(
      EntryChange{"link(" + Join(from_dir, from_name) + " -> " + Join(to_dir, to_name) + ")",
                  "",
                  "",
                  to_dir,
                  to_name,
                  it->second,
                  {}});
  return result;
}

int RecordedClose(int fd) {
  TakeInOtherPrograms();
  // Forgotten whatever close returns, since the system may give the same number to the next open.
  g_recorder->open.erase(fd);
  return HostSysCalls().close(fd);
}

const SysCalls& RecordingCalls() {
  static const SysCalls calls = [] {
    // Starts from the host's table, so the calls not replaced here, such as read, go unrecorded.
    SysCalls c = HostSysCalls();
    c.open = RecordedOpen;
    c.write = RecordedWrite;
    c.fsync = RecordedFsync;
    c.rename = RecordedRename;
    c.close = RecordedClose;
    c.unlink = RecordedUnlink;
    c.link = RecordedLink;
    c.syncfs = RecordedSyncfs;
    return c;
  }();
  return calls;
}

// Fills the model from the tree as found and takes all of it as already synced. It uses UnderRoot,
// so g_recorder must point to the recorder by then.
void ScanTree(Recorder& r) {
  namespace fs = std::filesystem;
  std::map<ino_t, int> files;
  // Makes an entry for the root even when the tree is empty. Subdirectories get theirs below,
  // because TakeInOtherPrograms looks only into directories the model has.
  r.now.dirs[""];
  for (const auto& entry : fs::recursive_directory_iterator(r.root)) {
    const std::string full = entry.path().string();
    const std::string under = UnderRoot(full);
    const auto slash = under.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : under.substr(0, slash);
    const std::string name = slash == std::string::npos ? under : under.substr(slash + 1);
    struct stat st {};
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      r.now.dirs[under];
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    // emplace takes next_file only for an inode not seen before. A second hard link gets the first
    // one's number, and its bytes are not read again.
    auto [it, fresh] = files.emplace(st.st_ino, r.next_file);
    if (fresh) {
      r.now.data[r.next_file++] = ReadFileBytes(full);
    }
    r.now.dirs[dir][name] = it->second;
  }
  for (const auto& [inode, file] : files) r.file_of_inode[inode] = file;
  r.durable = r.now;
}

FileImage ImageOf(const std::map<std::string, std::map<std::string, int>>& dirs,
                  const std::map<int, std::string>& data) {
  FileImage image;
  for (const auto& [dir, entries] : dirs) {
    for (const auto& [name, file] : entries) {
      const auto it = data.find(file);
      // A name without bytes shows as an empty file: the entry reached the disk, the data did not.
      image[Join(dir, name)] = it == data.end() ? "" : it->second;
    }
  }
  return image;
}

// Works on its own copy of dirs, so the recorded step stays as it was.
std::map<std::string, std::map<std::string, int>> WithChange(
    std::map<std::string, std::map<std::string, int>> dirs, const EntryChange& change) {
  if (!change.from_name.empty()) {
    auto& from = dirs[change.from_dir];
    const auto it = from.find(change.from_name);
    // The old name may be missing in durable, if its creation was never synced, or may belong to
    // another file there. It is removed only when it is this change's file.
    if (it != from.end() && it->second == change.file) from.erase(it);
  }
  if (!change.to_name.empty()) dirs[change.to_dir][change.to_name] = change.file;
  return dirs;
}

std::string Listing(const FileImage& files) {
  std::string text;
  for (const auto& [path, bytes] : files) {
    text += (text.empty() ? "" : ", ") + EscapeUnprintable(path) + " (" +
            std::to_string(bytes.size()) + ")";
  }
  return text.empty() ? "no files" : text;
}

std::string Shown(const std::string& path) { return "\"" + EscapeUnprintable(path) + "\""; }

}  // namespace

PowerCutRun RecordPowerCut(const std::string& root, const std::function<int()>& work,
                           const PowerCutOptions& options) {
  Recorder recorder;
  recorder.options = options;
  recorder.root = Canonical(root);
  if (recorder.root.empty()) throw std::runtime_error("no such tree: " + root);
  Recorder* saved = g_recorder;
  g_recorder = &recorder;
  ScanTree(recorder);
  // Step 0 is the untouched tree. It also means that steps is never empty, which FinalFiles and
  // ChangesNotDurable rely on when they take the last one.
  Step("before the run");
  PowerCutRun run;
  {
    ScopedSysCalls calls(RecordingCalls());
    try {
      run.code = work();
      // Takes in what other programs did after the work's last call, which no later call would
      // notice.
      TakeInOtherPrograms();
    } catch (...) {
      g_recorder = saved;
      throw;
    }
  }
  g_recorder = saved;
  run.root = recorder.root;
  run.steps = std::move(recorder.steps);
  return run;
}

// Each step gives three states, plus one for each pending entry change, so a step with 2 pending
// changes gives 5.
std::vector<CrashState> CrashStatesOf(const PowerCutRun& run) {
  std::vector<CrashState> states;
  for (std::size_t i = 0; i < run.steps.size(); ++i) {
    const CutStep& s = run.steps[i];
    states.push_back({i, s.op, "synced only", ImageOf(s.durable.dirs, s.durable.data)});
    // Shows a rename made before the new file was synced: the name is there, with the bytes last
    // synced or none.
    states.push_back({i, s.op, "entries, no data", ImageOf(s.now.dirs, s.durable.data)});
    states.push_back({i, s.op, "data, no entries", ImageOf(s.durable.dirs, s.now.data)});
    // Each pending change is applied alone to the durable entries, as if the disk had written just
    // that one, out of order with the others.
    for (const EntryChange& change : s.pending) {
      states.push_back({i, s.op, "one entry: " + change.op,
                        ImageOf(WithChange(s.durable.dirs, change), s.durable.data)});
    }
  }
  return states;
}

FileImage FinalFiles(const PowerCutRun& run) {
  const CutStep& last = run.steps.back();
  return ImageOf(last.now.dirs, last.now.data);
}

std::string FirstBrokenState(const PowerCutRun& run, const CutCheck& check) {
  for (const CrashState& state : CrashStatesOf(run)) {
    const std::string wrong = check(state.files);
    if (wrong.empty()) continue;
    // Step 0 is the state before the run, so the size less one is the number of the last step.
    // Only the first state that fails the check is reported.
    return "a cut after step " + std::to_string(state.step) + " of " +
           std::to_string(run.steps.size() - 1) + ", " + state.op + ", state " + state.kind + ": " +
           wrong + "; the files: " + Listing(state.files);
  }
  return "";
}

std::string ChangesNotDurable(const PowerCutRun& run) {
  const CutStep& last = run.steps.back();
  const FileImage synced = ImageOf(last.durable.dirs, last.durable.data);
  const FileImage final_files = FinalFiles(run);
  // The images are compared, not the pending list. A temporary file created and unlinked without a
  // sync may leave changes pending, yet a cut loses nothing by it.
  if (synced == final_files) return "";
  std::string text = "after the run, a cut leaves " + Listing(synced) + " where the run left " +
                     Listing(final_files);
  for (const EntryChange& change : last.pending) text += "; not synced: " + change.op;
  return text;
}

// Gives "" when the file is whole in either version. A missing file is an error even if the path
// was new to the run.
std::string OldOrNew(const FileImage& disk, const std::string& path, const std::string& old_bytes,
                     const std::string& new_bytes) {
  const auto it = disk.find(path);
  if (it == disk.end()) return Shown(path) + " is gone";
  if (it->second == old_bytes || it->second == new_bytes) return "";
  return Shown(path) + " holds " + std::to_string(it->second.size()) + " bytes, neither the old " +
         std::to_string(old_bytes.size()) + " nor the new " + std::to_string(new_bytes.size());
}

std::string InFileOrInDir(const FileImage& disk, const std::string& text, const std::string& path,
                          const std::string& dir) {
  for (const auto& [name, bytes] : disk) {
    // Only files directly in dir count: for "log", the name log/a matches, while log/x/a and
    // logs/a do not.
    const bool in_dir = name.size() > dir.size() + 1 &&
                        name.compare(0, dir.size() + 1, dir + "/") == 0 &&
                        name.find('/', dir.size() + 1) == std::string::npos;
    if ((name == path || in_dir) && bytes.find(text) != std::string::npos) return "";
  }
  return "a text of " + std::to_string(text.size()) + " bytes (" +
         EscapeUnprintable(text.substr(0, 20)) + "...) is neither in " + Shown(path) + " nor in " +
         Shown(dir + "/");
}

std::string InOneOf(const FileImage& disk, const std::string& name, const std::string& bytes,
                    const std::string& dir_a, const std::string& dir_b) {
  // For a file on its way from one directory to the other: one full copy is enough, and a partial
  // copy beside it does no harm. An empty directory name means the root.
  for (const std::string& dir : {dir_a, dir_b}) {
    const auto it = disk.find(Join(dir, name));
    if (it != disk.end() && it->second == bytes) return "";
  }
  return Shown(name) + " is whole neither in " + Shown(dir_a + "/") + " nor in " +
         Shown(dir_b + "/");
}

}  // namespace sysopkit
