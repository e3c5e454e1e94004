/*
 * Maps the old-mail manager's keys to choices, choices to archiver command tails, and sizes and
 * typed names to the texts and host paths it uses. The functions run nothing themselves; they hand
 * back values for the caller to act on.
 */
#include "oldmail/mail_actions.h"

#include "common/host/dos_name.h"
#include "common/host/host_dir.h"

namespace sysopkit {

MenuChoice MenuChoiceOf(int key) {
  switch (key) {
    case 'D':
    case 'd': return MenuChoice::kDelete;
    case 'R':
    case 'r': return MenuChoice::kRename;
    case 'Q':
    case 'q': return MenuChoice::kQuit;
    default: return MenuChoice::kKeep;
  }
}

ArchiveChoice ArchiveChoiceOf(int key) {
  switch (key) {
    case 'A':
    case 'a': return ArchiveChoice::kKeepFiles;
    case 'D':
    case 'd': return ArchiveChoice::kDeleteFiles;
    default: return ArchiveChoice::kNone;
  }
}

std::string_view ArchiverTail(ArchiveChoice choice) {
  switch (choice) {
    case ArchiveChoice::kKeepFiles: return kArchiveKeepTail;
    case ArchiveChoice::kDeleteFiles: return kArchiveDeleteTail;
    // With no default here, a compiler that warns about unhandled enumerators can point out a new
    // choice.
    case ArchiveChoice::kNone: break;
  }
  return {};
}

std::string HeaderText(std::string_view name, std::uint32_t size) {
  return std::string(name) + " (" + std::to_string(size) + " bytes)";
}

std::string TotalText(std::int64_t total_bytes) {
  return "Total size of this directory was " + std::to_string(total_bytes) + " bytes";
}

std::string RenameTargetHost(const std::string& match_host, std::string_view new_name) {
  if (!DirPart(new_name).empty()) return HostPath(new_name);
  // A match without a slash has no directory to keep, so the bare name is mapped by itself.
  if (match_host.find('/') == std::string::npos) return HostPath(new_name);
  return HostPathIn(HostDirectoryOf(match_host), new_name);
}

}  // namespace sysopkit
