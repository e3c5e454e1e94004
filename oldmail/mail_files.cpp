/*
 * Opens, pages, erases and renames a mail file found by a search. Reading and renaming both pass
 * through OpenMailFile, so its check of the file's kind covers both. Delete and rename add the
 * directories they touched to the caller's set, and leave the syncing to the caller.
 */
#include "oldmail/mail_files.h"

#include "common/host/dos_error.h"
#include "common/files/erase.h"
#include "common/files/file_kind.h"
#include "common/files/file_policy.h"
#include "common/replace/move_file.h"
#include "oldmail/mail_actions.h"

namespace sysopkit {
namespace {

bool CanOpen(const DirEntry& entry) {
  try {
    TextFile file = OpenMailFile(entry);
    Close(file);
    return true;
  } catch (const DosError&) {
    return false;
  }
}

}  // namespace

TextFile OpenMailFile(const DirEntry& entry) {
  // The kind has to be known before the open, because opening a FIFO can itself block.
  const FileKindFound found = FileKindHost(entry.host_path);
  if (found.kind == FileKind::kOther) {
    ThrowDos(kErrAccessDenied, "open", entry.name, NotRegularReason(found.mode));
  }
  return OpenForReadingHost(entry.host_path, entry.name);
}

void ReadMailPages(const DirEntry& entry, const MailPageSink& sink) {
  TextFile mail = OpenMailFile(entry);
  const AnyLineSource source = LinesOf(mail, kMaxMailLine);
  ShowMailPages(source, sink);
  Close(mail);
}

void DeleteMailFile(const DirEntry& entry, DirtyDirectories& changed) {
  EraseFileHost(entry.host_path, entry.name);
  // Reached when the erase did not raise, so a refused delete leaves changed as it was.
  AddDirectoryOf(changed, entry.host_path, entry.name);
}

Renamed RenameMailFile(const DirEntry& entry, std::string new_name, DirtyDirectories& changed) {
  // A name of 300 bytes goes on as its first 255.
  if (new_name.size() > kMaxNewName) new_name.resize(kMaxNewName);
  if (new_name.empty()) return Renamed::kNoName;
  if (!CanOpen(entry)) return Renamed::kCantFind;
  const std::string target = RenameTargetHost(entry.host_path, new_name);
  MoveFileHost(entry.host_path, target, entry.name, new_name, kRenameRules);
  // The new name's directory first: it is synced first (see
  // dirty_directories.h).
  AddDirectoryOf(changed, target, new_name);
  AddDirectoryOf(changed, entry.host_path, entry.name);
  return Renamed::kRenamed;
}

}  // namespace sysopkit
