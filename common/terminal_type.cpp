// The terminal's type as terminfo describes it (TerminalTypeProblem, see
// terminal.h). Apart from the drawing: <term.h> names every capability as
// a macro (lines, columns...), which no other code should meet.
#include "common/terminal.h"

#include <climits>
#include <cstring>
#include <string>

#include <term.h>  // last: its macros reach no header

namespace sysopkit {

std::string TerminalTypeProblem(const char* term, int fd) {
  if (term == nullptr || *term == '\0') return "";
  const std::string type = std::string("TERM=") + term;
  const std::string unknown =
      type + ": the terminal type is not known to terminfo (or is a generic type)";
  // An entry of the terminfo database is a file of the type's name: a longer
  // name than a file can have names none. setupterm would call it a missing
  // database.
  if (std::strlen(term) > NAME_MAX) return unknown;
  int status = 0;
  // setupterm keeps what it read as the current terminal; it is deleted at
  // once, and the one before (none, in the programs) put back.
  TERMINAL* const before = ::set_curterm(nullptr);
  const bool read = ::setupterm(term, fd, &status) == 0;
  bool can_place_cursor = false;
  if (read) {
    char* const cup = ::tigetstr(const_cast<char*>("cup"));
    can_place_cursor = cup != nullptr && cup != reinterpret_cast<char*>(-1) && *cup != '\0';
    ::del_curterm(cur_term);
  }
  ::set_curterm(before);
  if (!read && status == -1) return type + ": there is no terminfo database to look it up in";
  if (!read) return unknown;
  if (!can_place_cursor) {
    return type + ": the terminal cannot place the cursor (its terminfo entry has no cup)";
  }
  return "";
}

}  // namespace sysopkit
