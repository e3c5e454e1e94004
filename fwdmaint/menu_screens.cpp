/*
 * Carries the user from the title through menu choices to runs over the forward files, one run per
 * accepted choice. Each round builds a new change from the key pressed and, for add and delete,
 * from two typed lists, then gets the wildcard and hands both to the rewriting. The pass's working
 * state is the one thing besides the console that lasts from round to round. The loop ends on the
 * quit key or on a full entry array, both with exit code 0; other exceptions leave through the
 * caller.
 */
#include "fwdmaint/menu_screens.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/screen/console.h"
#include "fwdmaint/forward_files.h"
#include "fwdmaint/run_screen.h"
#include "fwdmaint/title_art.h"

namespace sysopkit {
namespace {

void DrawArt(Console& console, int column, int first_row, const auto& art) {
  int row = first_row;
  for (std::string_view line : art) {
    std::string bytes(line.size(), ' ');
    // Each art character becomes exactly one screen byte, so the columns of the art stay aligned.
    for (std::size_t i = 0; i < line.size(); ++i) bytes[i] = ArtByte(line[i]);
    WriteAt(console, column, row++, bytes);
  }
}

void ShowTitle(Console& console) {
  ClrScr(console);
  HighVideo(console);
  DrawArt(console, 20, 1, kTitleArtFwd);
  Pause(console, 500);
  DrawArt(console, 10, 9, kTitleArtMaint);
  Pause(console, 500);
  DrawArt(console, 25, 15, kTitleArtBbs);
  Pause(console, 500);
  LowVideo(console);
  WriteAt(console, 1, 22,
          "sysopkit forward-file maintainer: adds, deletes and sorts your forwarding calls");
  WriteAt(console, 1, 23, "September 29, 1988");
  WriteAt(console, 1, 24, "For BBS versions 3, 4 and 5.xx");
  HighVideo(console);
  // Continues from the cursor the previous text left: 30 characters and 28 blanks put the prompt
  // at column 59 of row 24.
  Write(console, std::string(28, ' ') + "Press any key...");
  LowVideo(console);
  ReadKey(console);
}

void ShowMenu(Console& console) {
  ClrScr(console);
  WriteAt(console, 35, 5, "MENU");
  WriteAt(console, 23, 6, std::string(29, '-'));
  WriteAt(console, 23, 7, "(a)  Add Calls");
  WriteAt(console, 23, 8, "(d)  Delete Calls");
  WriteAt(console, 23, 9, "(s)  Sort only");
  WriteAt(console, 23, 10, "(q)  Quit - Return to DOS");
  GotoXY(console, 18, 24);
  HighVideo(console);
  WriteLn(console, "Pick an Option by Pressing indicated Key.");
  LowVideo(console);
}

// Reads typed lines into list until an empty one; lines beyond the list's
// room are read and dropped.
void ReadList(Console& console, std::vector<std::string>& list) {
  for (std::string line = ReadLine(console); !line.empty(); line = ReadLine(console)) {
    StoreTypedEntry(list, line);
  }
}

// The operation must already be set, as it picks the wording. Calls come first, then BBSs, and an
// empty line ends each list.
void EnterLists(Console& console, ForwardChange& change) {
  const bool add = change.operation == Operation::kAdd;
  WriteLn(console, add ? "What callsigns or @designations would you like to add?"
                       : "What callsigns or @designations would you like to delete?");
  WriteLn(console);
  WriteLn(console, "The program can handle up to 15 at a time.  Press <ENTER>");
  WriteLn(console, add ? "after each one ---- No call will end this routine"
                       : "after each one --- No call will end this routine");
  ReadList(console, change.CallList);
  WriteLn(console);
  WriteLn(console);
  WriteLn(console, "What BBSs will get this change?  Enter ALL if this should");
  WriteLn(console, "be added to all stations you forward to.  Press <ENTER>");
  WriteLn(console, "after each one --- No BBS will end this routine");
  ReadList(console, change.BbsList);
}

}  // namespace

int RunFwdmaint(Console& console, const std::vector<std::string>& params) {
  const bool pattern_given = !params.empty();
  // Shared by all rounds; the pass resets its counter and phase per file and empties the arrays
  // per subsection.
  ForwardPassState state;
  ShowTitle(console);
  for (;;) {
    ShowMenu(console);
    const int key = ReadKey(console);
    ClrScr(console);
    // Made anew each round, so calls and BBSs typed for an earlier choice cannot leak into this
    // one.
    ForwardChange change;
    switch (key) {
      case 'a':
      case 'A': change.operation = Operation::kAdd; break;
      case 'd':
      case 'D': change.operation = Operation::kDelete; break;
      case 's':
      case 'S': change.operation = Operation::kSort; break;
      // Works without being listed on the menu; the run screen then shows no heading for the
      // operation.
      case 'b':
      case 'B': change.operation = Operation::kSortWithoutHeading; break;
      case 'q':
      case 'Q': return 0;
      // Any other key goes back to the loop's start and redraws the menu.
      default: continue;
    }
    if (change.operation == Operation::kAdd || change.operation == Operation::kDelete) {
      EnterLists(console, change);
    }
    std::string pattern;
    // A given wildcard serves every round; parameters after the first are not looked at.
    if (pattern_given) {
      pattern = params[0];
    } else {
      WriteLn(console, "Enter global filename that will call all your fwding files.");
      pattern = ReadLine(console);
    }
    try {
      DrawRunFrame(console);
      RewriteForwardFiles(state, change, pattern, RunScreenObserver{console});
    } catch (const ArraySizeExceeded&) {
      // Written over the run screen, which is not cleared, so the message appears inside the
      // frame.
      HighVideo(console);
      WriteAt(console, 33, 23, kArraySizeExceededText);
      LowVideo(console);
      return 0;
    }
  }
}

}  // namespace sysopkit
