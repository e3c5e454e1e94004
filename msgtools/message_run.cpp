#include "msgtools/message_run.h"

#include <cerrno>
#include <optional>

#include "common/bounded_string.h"
#include "common/ctrl_break.h"
#include "common/dos_error.h"
#include "common/dos_name.h"
#include "common/file_ops.h"
#include "common/message.h"
#include "common/text_file.h"
#include "msgtools/message_split.h"
#include "msgtools/output_dir.h"
#include "msgtools/output_name.h"

namespace sysopkit {
namespace {

struct MessageFile {
  std::string name;  // as the sysop wrote it
  std::string host_path;
  TextFile file;
  FileStamp at_open;  // of the file opened
};

// Opens the message file; false when it cannot be opened. Only a regular
// file is read, and the open never waits (for a FIFO's other side).
bool OpenMessageFile(const std::string& name, MessageFile& message_file) {
  message_file.name = name;
  message_file.host_path = HostPath(name);
  if (message_file.host_path.empty()) return false;
  try {
    message_file.file = OpenForReadingHost(message_file.host_path, name, OpenWait::kNever);
  } catch (const DosError&) {
    return false;
  }
  const std::optional<FileStamp> at_open = FileStampOfDescriptor(message_file.file.fd);
  if (message_file.file.is_device || !at_open) {
    message_file.file = TextFile{};
    return false;
  }
  message_file.at_open = *at_open;
  return true;
}

// Whether the file at the name is still the one read, as it was.
bool IsUnchanged(const MessageFile& message_file) {
  const std::optional<FileStamp> now = FileStampHost(message_file.host_path);
  return now && IsUnchangedSince(message_file.at_open, *now);
}

// The sink that puts each message into its output file, its name shown first.
MessageSink OutputSink(OutputDir& dir, const std::string& shown_dir, std::FILE* out) {
  return {
      [&dir, &shown_dir, out](char letter, std::string_view name) {
        std::string file_name = OutputFileName(letter, name, shown_dir.size());
        std::string shown = shown_dir + file_name;
        std::fputs(EscapeUnprintable(shown).c_str(), out);
        std::fputc('\n', out);
        BeginMessageOutput(dir, file_name, shown);
      },
      [&dir](std::string_view line) { WriteMessageLine(dir, line); },
      [&dir] { CommitMessageOutput(dir); },
  };
}

// Everything written to the standard output (the names, the usage line) has
// reached it.
void FlushNames(std::FILE* out) {
  if (std::fflush(out) != 0 || std::ferror(out)) ThrowErrno(errno, "write", "standard output");
}

// After the messages of message_file are out: puts them on disk, then closes
// and erases the message file, unless it must stay (see the header).
void EraseWhenOut(MessageFile& message_file, OutputDir& dir, const char* program, std::FILE* out,
                  std::FILE* err) {
  bool text_after_end = HasTextAfterCtrlZ(message_file.file);
  SyncOutputDir(dir);
  FlushNames(out);
  Close(message_file.file);
  CheckBreak();
  if (text_after_end) {
    WriteMessage(
        err, program,
        "kept " + message_file.name + ": it holds text after the Ctrl-Z that ends its messages");
    return;
  }
  if (!IsUnchanged(message_file)) {
    ThrowDos(kErrAccessDenied, "erase", message_file.name,
             "refused: the file changed while it was split");
  }
  EraseFile(message_file.name);
}

}  // namespace

int RunMsgsplit(const std::vector<std::string>& params, std::FILE* out, std::FILE* err) {
  if (params.size() != 2) {
    std::fprintf(out, "%s\n", kMsgsplitUsage);
    FlushNames(out);
    return 0;
  }
  MessageFile message_file;
  if (!OpenMessageFile(params[0], message_file)) return 0;
  OutputDir dir;
  SetOutputDir(dir, params[1]);
  KeepFile(dir, message_file.host_path);
  const std::string shown_dir = ShownDirectory(params[1]);
  SplitMessages(LinesOf(message_file.file), OutputSink(dir, shown_dir, out));
  EraseWhenOut(message_file, dir, "msgsplit", out, err);
  return 0;
}

int RunMsgsort(const std::vector<std::string>& params, std::FILE* out, std::FILE* err) {
  if (params.size() != 4) {
    std::fprintf(out, "%s\n", kMsgsortUsage);
    FlushNames(out);
    return 0;
  }
  const std::string call = CutTo(params[2], kCallMax);
  OutputDir dir;
  SetOutputDir(dir, params[3]);
  KeepFile(dir, HostPath(params[0]));
  KeepFile(dir, HostPath(params[1]));
  const std::string shown_dir = ShownDirectory(params[3]);
  MessageSink sink = OutputSink(dir, shown_dir, out);
  bool second_done = false;
  MessageFile message_file;
  if (!OpenMessageFile(params[0], message_file)) {
    second_done = true;
    if (!OpenMessageFile(params[1], message_file)) return 0;
  }
  for (;;) {
    SortMessages(LinesOf(message_file.file), call, sink);
    EraseWhenOut(message_file, dir, "msgsort", out, err);
    if (second_done) return 0;
    second_done = true;
    const FileStamp first = message_file.at_open;
    message_file = MessageFile{};
    if (!OpenMessageFile(params[1], message_file)) return 0;
    // The first file under another name (it was kept): it is split once.
    if (message_file.at_open.id == first.id) return 0;
  }
}

}  // namespace sysopkit
