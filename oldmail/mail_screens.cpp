#include "oldmail/mail_screens.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/command_line.h"
#include "common/screen/console.h"
#include "common/files/dir_search.h"
#include "common/host/dos_error.h"
#include "oldmail/mail_actions.h"
#include "oldmail/mail_files.h"
#include "oldmail/mail_pages.h"

namespace sysopkit {
namespace {

constexpr int kCantFindMs = 1500;
constexpr int kTotalMs = 1000;

struct OldMailRun {
  std::int64_t TotalBytes = 0;
  bool FilesKept = false;
  DirtyDirectories changed;  // by a delete or rename, synced at the end
};

// Reads one key; a function or cursor key gives kFunctionKey, its second code
// read and dropped here so that no later prompt takes it.
int ReadOneKey(Console& console) {
  const int key = ReadKey(console);
  if (key == 0) {
    ReadKey(console);
    return kFunctionKey;
  }
  return key;
}

void WriteHeader(Console& console, const DirEntry& entry) {
  GotoXY(console, 1, 1);
  HighVideo(console);
  Write(console, HeaderText(entry.name, entry.size));
  LowVideo(console);
}

void ShowMailFile(Console& console, const DirEntry& entry) {
  const MailPageSink sink{[&console](int row, std::string_view line) {
                            GotoXY(console, 1, row);
                            Write(console, line);
                          },
                          [&console] {
                            HighVideo(console);
                            GotoXY(console, kMoreColumn, kMoreRow);
                            Write(console, "<more>");
                            LowVideo(console);
                            ReadOneKey(console);
                            ClrScr(console);
                          }};
  ReadMailPages(entry, sink);
}

void AskNewName(Console& console, OldMailRun& run, const DirEntry& entry) {
  ClrScr(console);
  LowVideo(console);
  Write(console, "What would you like to change ");
  HighVideo(console);
  Write(console, entry.name);
  LowVideo(console);
  WriteLn(console, " to?");
  WriteLn(console, "Include full PATH to move file to another directory.");
  if (RenameMailFile(entry, ReadLine(console), run.changed) == Renamed::kCantFind) {
    WriteLn(console, "Can't find " + entry.name);
    Pause(console, kCantFindMs);
  }
}

// Gives false when the quit key ends the run.
bool AskFileAction(Console& console, OldMailRun& run, const DirEntry& entry) {
  WriteLn(console);
  GotoXY(console, 1, 23);
  HighVideo(console);
  Write(console, "D");
  LowVideo(console);
  Write(console, "elete   ");
  HighVideo(console);
  Write(console, "R");
  LowVideo(console);
  Write(console, "ename\\Move   ");
  HighVideo(console);
  Write(console, "Q");
  LowVideo(console);
  WriteLn(console, "uit");
  Write(console, "Any other key will leave file in Oldmail directory, unchanged.");
  switch (MenuChoiceOf(ReadOneKey(console))) {
    case MenuChoice::kDelete: DeleteMailFile(entry, run.changed); break;
    case MenuChoice::kRename: AskNewName(console, run, entry); break;
    case MenuChoice::kQuit: return false;
    case MenuChoice::kKeep: run.FilesKept = true; break;
  }
  ClrScr(console);
  return true;
}

void OfferArchive(Console& console) {
  WriteLn(console);
  HighVideo(console);
  WriteLn(console, "Press A to archive files in \\BBS\\OLDMAIL.ARC without deleting....");
  WriteLn(console,
          "Press D to archive files in \\BBS\\OLDMAIL.ARC and delete from OLDMAIL directory.");
  WriteLn(console, "Any other key will exit to DOS.");
  LowVideo(console);
  const ArchiveChoice choice = ArchiveChoiceOf(ReadOneKey(console));
  if (choice == ArchiveChoice::kNone) return;
  try {
    RunProgramOnConsole(console, kArchiverPath, ArchiverTail(choice));
  } catch (const DosError& error) {
    // An archiver that is missing or cannot be started ends the run
    // silently; the old-mail directory its tail names that cannot be read
    // does not.
    if (error.operation != "run") throw;
  }
}

}  // namespace

int RunOldmail(Console& console, const std::vector<std::string>& params) {
  std::string SearchPattern = ParamStr(params, 1, kMaxSearchPattern);
  if (SearchPattern.empty()) SearchPattern = kDefaultSearchPattern;
  OldMailRun run;
  ClrScr(console);
  // The matches are collected before the first action, so a file renamed
  // within the directory is not met again.
  const DirSearch search = FindFiles(SearchPattern, kAttrAny);
  for (const DirEntry& entry : search.entries) {
    WriteHeader(console, entry);
    run.TotalBytes += entry.size;
    ShowMailFile(console, entry);
    if (!AskFileAction(console, run, entry)) {
      SyncDirectories(run.changed);
      return 0;
    }
  }
  // The deletes and renames are on disk before the total is shown, and
  // before the archiver reads the directory.
  SyncDirectories(run.changed);
  WriteLn(console);
  WriteLn(console, TotalText(run.TotalBytes));
  if (run.FilesKept) {
    OfferArchive(console);
  } else {
    Pause(console, kTotalMs);
  }
  return 0;
}

}  // namespace sysopkit
