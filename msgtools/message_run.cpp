#include "msgtools/message_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "common/host/bounded_string.h"
#include "common/signals/ctrl_break.h"
#include "common/host/descriptor.h"
#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/files/erase.h"
#include "common/files/file_id.h"
#include "common/files/file_policy.h"
#include "common/host/host_dir.h"
#include "common/replace/dirty_directories.h"
#include "common/replace/leftover_temps.h"
#include "common/host/message.h"
#include "common/replace/rewrite.h"
#include "common/files/text_file.h"
#include "msgtools/message_split.h"
#include "msgtools/output_dir.h"
#include "msgtools/output_name.h"

namespace sysopkit {
namespace {

struct MessageFile {
  std::string name;  // as the sysop wrote it
  std::string host_path;
  TextFile file;
  FileId id;          // of the file opened
  FileStamp at_read;  // of the file opened, as it stood when its split began
  // What of it is in no output file: the first loss found, and how many.
  std::string missing;
  std::uint64_t losses = 0;
};

// The directory locks the run holds: one for each directory of its message
// files, taken before the file is opened, and one for the output directory,
// taken before anything is written; each directory once, and all held to
// the end of the run.
struct HeldLocks {
  std::vector<Descriptor> fds;
  std::vector<FileId> dirs;
};

// One run over its message files (one for msgsplit, one or two for msgsort).
struct Run {
  HeldLocks locks;  // first, so that they go last
  const char* program = "";
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
  OutputDir dir;
  std::string shown_dir;
  MessageFile files[2];
  std::size_t opened = 0;  // files[0..opened) are open
};

// Where the split of one message file stands.
struct Progress {
  std::uint64_t line = 0;          // lines read so far
  std::uint64_t next_line = 1;     // the line the next message begins at
  std::uint64_t message = 0;       // the message at hand, counted from 1
  std::uint64_t message_line = 0;  // the line it begins at
  OutputLanding landing;           // where its file goes
  std::string shown;               // and that file as shown
};

bool IsMissing(int code) { return code == kErrFileNotFound || code == kErrPathNotFound; }

// An end line that holds nothing but the end mark: "/EX" with blanks (space,
// tab) around it or none. Nothing of it is lost.
bool IsBareEndMark(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  const std::size_t last = line.find_last_not_of(" \t");
  return line.substr(first, last - first + 1) == "/EX";
}

// Takes the lock of the directory host_dir, unless the run holds it already
// (flock refuses a second taking by the same run); false when there is no
// such directory.
bool LockDirectory(HeldLocks& held, const std::string& host_dir, const std::string& name) {
  const std::string dir = host_dir.empty() ? "." : host_dir;
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    ThrowPathErrno(errno, "open", name, dir);
  }
  if (!S_ISDIR(st.st_mode)) return false;
  const FileId id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  if (std::find(held.dirs.begin(), held.dirs.end(), id) != held.dirs.end()) return true;
  Descriptor lock;
  try {
    lock = LockDirectoryHost(dir, name);
  } catch (const DosError& error) {
    if (IsMissing(error.code)) return false;
    throw;
  }
  held.fds.push_back(std::move(lock));
  held.dirs.push_back(id);
  return true;
}

// Takes the lock of the directory that holds host_path; false when that
// directory is missing.
bool LockDirectoryOf(HeldLocks& held, const std::string& host_path, const std::string& name) {
  return LockDirectory(held, HostDirectoryOf(host_path), name);
}

// Takes the lock of the output directory, so that two runs never write
// there at once: each would replace the files of the other as files from
// before it. An output directory that is not there is not locked: the
// first output file fails on it, as ever.
void LockOutputDir(Run& run, const std::string& name) {
  std::string host_dir;
  try {
    host_dir = OutputDirHostPath(name);
  } catch (const DosError&) {
    return;  // the first output file reports it
  }
  LockDirectory(run.locks, host_dir, name.empty() ? std::string("\\") : name);
  // The copies that killed runs left there go before this run makes its own.
  RemoveEndedTemporaries(host_dir);
}

// Opens a message file of the run, its directory locked first (a second run
// on it is refused there). False when it is missing: no such file or path.
// Any other failure raises; a file that is not a regular one, or whose
// owner has no read permission (also for root, as the owner write bit
// decides for a write), is refused with 5. The open never waits (for a
// FIFO's other side).
bool OpenMessageFile(Run& run, const std::string& name) {
  MessageFile& message_file = run.files[run.opened];
  message_file.name = name;
  message_file.host_path = HostPath(name);
  if (message_file.host_path.empty()) return false;
  if (!LockDirectoryOf(run.locks, message_file.host_path, name)) return false;
  try {
    message_file.file = OpenForReadingHost(message_file.host_path, name, OpenWait::kNever);
  } catch (const DosError& error) {
    if (IsMissing(error.code)) return false;
    throw;
  }
  struct stat st {};
  if (fstat(DescriptorOf(message_file.file), &st) != 0) ThrowErrno(errno, "open", name);
  if (!S_ISREG(st.st_mode)) ThrowDos(kErrAccessDenied, "open", name, NotRegularReason(st.st_mode));
  if ((st.st_mode & S_IRUSR) == 0) {
    ThrowDos(kErrAccessDenied, "open", name, "refused: its owner has no read permission");
  }
  message_file.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  // The same file under a second name (msgsort) is split once.
  for (std::size_t i = 0; i < run.opened; ++i) {
    if (run.files[i].id == message_file.id) {
      run.files[run.opened] = MessageFile{};
      return false;
    }
  }
  // Held open to the end: no output file can get its inode meanwhile.
  KeepFileId(run.dir, message_file.id);
  ++run.opened;
  return true;
}

// Notes what of message_file is in no output file.
void NoteLoss(MessageFile& message_file, std::string what) {
  if (message_file.losses++ == 0) message_file.missing = std::move(what);
}

void ShowName(std::FILE* out, const std::string& shown) {
  std::fputs(EscapeUnprintable(shown).c_str(), out);
  std::fputc('\n', out);
}

// "message 2 (line 4, out/TA1)", with " of FILE" when from another file.
std::string MessageAt(const Progress& at, const MessageFile* of) {
  return "message " + std::to_string(at.message) + (of != nullptr ? " of " + of->name : "") +
         " (line " + std::to_string(at.message_line) + ", " + at.shown + ")";
}

// The sink that puts each message of the run's file numbered source into its
// output file, its name shown first, and notes what goes to no file.
MessageSink OutputSink(Run& run, unsigned source, Progress& at) {
  MessageFile& message_file = run.files[source - 1];
  return {
      [&run, &at](char letter, std::string_view name) {
        ++at.message;
        at.message_line = at.next_line;
        const std::string file_name = OutputFileName(letter, name, run.shown_dir.size());
        try {
          at.landing = FindOutputFile(run.dir, file_name, run.shown_dir + file_name);
        } catch (const DosError&) {
          ShowName(run.out, run.shown_dir + file_name);
          throw;
        }
        // The name the file has on disk, which may differ in case.
        at.shown = run.shown_dir + at.landing.file_name;
        ShowName(run.out, at.shown);
        BeginMessageOutput(run.dir, at.landing, at.shown);
      },
      [&run](std::string_view line) { WriteMessageLine(run.dir, line); },
      [&run, &at, &message_file, source] {
        const unsigned lost = CommitMessageOutput(run.dir, source);
        at.next_line = at.line + 1;
        // Earlier messages of the run stood in the file this one replaced.
        for (unsigned earlier = 1; earlier <= 2; ++earlier) {
          if ((lost & SourceMark(earlier)) == 0) continue;
          MessageFile& loser = run.files[earlier - 1];
          NoteLoss(loser,
                   MessageAt(at, earlier == source ? nullptr : &message_file) +
                       " replaced the file of " +
                       (earlier == source ? "an earlier message" : "a message of " + loser.name) +
                       ", which is in no file now");
        }
      },
      [&at, &message_file](std::string_view line) {
        if (IsBareEndMark(line)) return;
        NoteLoss(message_file, MessageAt(at, nullptr) + " ends at line " + std::to_string(at.line) +
                                   ", which holds more than \"/EX\" and is in no file" +
                                   (line.find('\n') != std::string_view::npos
                                        ? "; the file's lines end in LF without CR"
                                        : ""));
      },
  };
}

// Splits the run's file numbered source (1 or 2), msgsort's way when call
// is given.
void SplitFile(Run& run, unsigned source, const std::string* call) {
  MessageFile& message_file = run.files[source - 1];
  const std::optional<FileStamp> at_read = FileStampOfDescriptor(DescriptorOf(message_file.file));
  if (!at_read) ThrowErrno(errno, "open", message_file.name);
  message_file.at_read = *at_read;
  Progress at;
  const auto file_lines = LinesOf(message_file.file);
  const AnyLineSource lines{file_lines.at_end,
                            [&at, read = file_lines.read_line](std::string& line) {
                              ++at.line;
                              read(line);
                            }};
  const MessageSink sink = OutputSink(run, source, at);
  if (call != nullptr) {
    SortMessages(lines, *call, sink);
  } else {
    SplitMessages(lines, sink);
  }
  if (HasTextAfterCtrlZ(message_file.file)) {
    NoteLoss(message_file, "it holds text after the Ctrl-Z that ends its messages");
  }
}

// Everything written to the standard output (the names, the usage line) has
// reached it.
void FlushNames(std::FILE* out) {
  if (std::fflush(out) != 0 || std::ferror(out)) ThrowErrno(errno, "write", "standard output");
}

// Whether the file at the name is still the one read, as it was.
bool IsUnchanged(const MessageFile& message_file) {
  const std::optional<FileStamp> now = FileStampHost(message_file.host_path);
  return now && IsUnchangedSince(message_file.at_read, *now);
}

// Closes and erases each message file whose messages are all out, its
// directory noted in erased.
void EraseEach(Run& run, DirtyDirectories& erased) {
  for (std::size_t i = 0; i < run.opened; ++i) {
    MessageFile& message_file = run.files[i];
    Close(message_file.file);
    CheckBreak();
    if (message_file.losses != 0) {
      std::string more;
      if (message_file.losses > 1)
        more = " (" + std::to_string(message_file.losses) + " losses in all)";
      WriteMessage(run.err, run.program,
                   "kept " + message_file.name + ": " + message_file.missing + more);
      continue;
    }
    if (!IsUnchanged(message_file)) {
      ThrowDos(kErrAccessDenied, "erase", message_file.name,
               "refused: the file changed while it was split");
    }
    EraseFile(message_file.name);
    AddDirectoryOf(erased, message_file.host_path, message_file.name);
  }
}

// Splits the run's files in turn; a failure puts the output files committed
// before it in place, so that they stand, and raises.
void SplitFiles(Run& run, const std::string* call) {
  try {
    for (unsigned source = 1; source <= run.opened; ++source) SplitFile(run, source, call);
  } catch (...) {
    PutWaitingOutput(run.dir);
    throw;
  }
}

// After the messages of every file are out: puts them on disk, then closes
// each message file and erases it, unless something of it is in no output
// file (one line on the standard error says what, and it stays). Each
// directory of an erased file is synced once at the end, so that no file
// erased comes back after a power cut to be split again.
void EraseWhenOut(Run& run) {
  SyncOutputDir(run.dir);
  FlushNames(run.out);
  DirtyDirectories erased;
  try {
    EraseEach(run, erased);
  } catch (...) {
    try {
      SyncDirectories(erased);
    } catch (...) {
      // The failure that ends the run is the one reported.
    }
    throw;
  }
  SyncDirectories(erased);
}

}  // namespace

int RunMsgsplit(const std::vector<std::string>& params, std::FILE* out, std::FILE* err) {
  if (params.size() != 2) {
    std::fprintf(out, "%s\n", kMsgsplitUsage);
    FlushNames(out);
    return 0;
  }
  Run run;
  run.program = "msgsplit";
  run.out = out;
  run.err = err;
  SetOutputDir(run.dir, params[1]);
  if (!OpenMessageFile(run, params[0])) return 0;
  LockOutputDir(run, params[1]);
  run.shown_dir = ShownDirectory(params[1]);
  SplitFiles(run, nullptr);
  EraseWhenOut(run);
  return 0;
}

// Both message files are opened (and their directories locked), and the
// output directory locked, before the first is split; each is erased only
// after both are split: a message of the second may replace the file of one
// of the first.
int RunMsgsort(const std::vector<std::string>& params, std::FILE* out, std::FILE* err) {
  if (params.size() != 4) {
    std::fprintf(out, "%s\n", kMsgsortUsage);
    FlushNames(out);
    return 0;
  }
  const std::string call = CutTo(params[2], kCallMax);
  Run run;
  run.program = "msgsort";
  run.out = out;
  run.err = err;
  SetOutputDir(run.dir, params[3]);
  OpenMessageFile(run, params[0]);
  OpenMessageFile(run, params[1]);
  if (run.opened == 0) return 0;
  LockOutputDir(run, params[3]);
  run.shown_dir = ShownDirectory(params[3]);
  SplitFiles(run, &call);
  EraseWhenOut(run);
  return 0;
}

}  // namespace sysopkit
