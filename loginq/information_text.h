// The information screen that loginq shows for a second before its menu.
#pragma once

#include <string_view>

namespace sysopkit {

inline constexpr std::string_view kInformationTitle =
    "                         sysopkit LOG INQUIRY";

// Each line shorter than the screen is wide, so none runs on to the next row.
inline constexpr std::string_view kInformationText[] = {
    "",
    "sysopkit is a set of ten small programs for the sysop of a packet-radio",
    "bulletin board.  They look after the files the BBS keeps: its forward files,",
    "its log, its old mail and its message files, and they switch the relay for",
    "outside equipment.  None of them is part of the BBS itself; they work beside",
    "it, on the same files, one at a time.",
    "",
    "This one reads the log of the BBS and finds in it what you ask for: a text",
    "anywhere in a line, file activity, one message number, the uploads, or",
    "everything one station did while it was connected.  Each line found is",
    "shown on the screen as it stands in the log, and, if you choose, sent to",
    "the printer or to a file as well.  The log itself is never changed.",
    "",
    "Pick a search by its number on the menu; 6 chooses where the lines go",
    "besides the screen, and 0 ends the program.  A file you choose holds the",
    "lines of the last search that you ran.",
    "",
    "The menu follows in a moment.",
};

}  // namespace sysopkit
