// The terminal's type as terminfo describes it (TerminalTypeProblem,
// TerminalStrings, see terminal.h). Apart from the drawing: <term.h> names
// every capability as a macro (lines, columns...), which no other code
// should meet.
#include "common/screen/terminal.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include <term.h>  // last but termcap.h: their macros reach no header
#include <termcap.h>

namespace sysopkit {

struct TerminfoEntry {
  TERMINAL* term = nullptr;
  ~TerminfoEntry() {
    if (term != nullptr) ::del_curterm(term);
  }
};

namespace {

// tputs writes through a function of one character: the string it appends
// to is the one of the UsingEntry in force.
thread_local std::string* t_tputs_out = nullptr;

int AppendToTputsOut(int c) {
  t_tputs_out->push_back(static_cast<char>(c));
  return c;
}

// Makes entry libtinfo's current terminal while it lives, and puts back the
// one before and what set_curterm set beside it, so that nothing of the
// drawing stays in libtinfo.
class UsingEntry {
 public:
  explicit UsingEntry(TERMINAL* entry)
      : before_(::set_curterm(entry)), ospeed_(ospeed), pc_(PC), bc_(BC), up_(UP) {}
  ~UsingEntry() {
    ::set_curterm(before_);
    ospeed = ospeed_;
    PC = pc_;
    BC = bc_;
    UP = up_;
    t_tputs_out = nullptr;
  }
  UsingEntry(const UsingEntry&) = delete;
  UsingEntry& operator=(const UsingEntry&) = delete;

  // The string s as tputs sends it (its padding given or dropped as the
  // entry and the line's speed say), appended to out.
  static void Put(std::string& out, const char* s) {
    t_tputs_out = &out;
    ::tputs(s, 1, AppendToTputsOut);
    t_tputs_out = nullptr;
  }

 private:
  TERMINAL* before_;
  NCURSES_OSPEED ospeed_;
  char pc_;
  char* bc_;
  char* up_;
};

// The current entry's capability name, or nullptr when it has none.
const char* Capability(const char* name) {
  const char* const s = ::tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<const char*>(-1) || *s == '\0') return nullptr;
  return s;
}

std::string Sent(const char* name) {
  std::string out;
  if (const char* s = Capability(name)) UsingEntry::Put(out, s);
  return out;
}

// The strings of the current entry.
TerminalStrings StringsOfEntry(std::shared_ptr<const TerminfoEntry> entry) {
  TerminalStrings strings;
  strings.entry = std::move(entry);
  strings.clear = Sent("clear");
  strings.normal = Sent("sgr0");
  strings.bold = strings.normal.empty() ? "" : Sent("bold");
  strings.normal_bold = strings.bold.empty() ? "" : strings.normal + strings.bold;
  strings.hide_cursor = Sent("civis");
  strings.show_cursor = Sent("cnorm");
  if (strings.hide_cursor.empty() || strings.show_cursor.empty()) {
    strings.hide_cursor.clear();
    strings.show_cursor.clear();
  }
  strings.scroll_up = Sent("ind");
  strings.scrolling_region = Capability("csr") != nullptr;
  const char* const ask = Capability("u7");
  strings.asks_cursor_place =
      ask != nullptr && std::strcmp(ask, "\x1b[6n") == 0 && !strings.scroll_up.empty();
  return strings;
}

// The capability name of the entry with parameters a and b, as tputs sends it.
std::string WithParameters(const TerminfoEntry& entry, const char* name, int a, int b) {
  std::string out;
  const UsingEntry using_entry(entry.term);
  if (const char* s = Capability(name)) {
    if (const char* made = ::tiparm(s, a, b)) UsingEntry::Put(out, made);
  }
  return out;
}

}  // namespace

std::string TerminalTypeProblem(const char* term, int fd, TerminalStrings* strings) {
  if (term == nullptr || *term == '\0') {
    if (strings != nullptr) *strings = TerminalStrings{};
    return "";
  }
  const std::string type = std::string("TERM=") + term;
  const std::string unknown =
      type + ": the terminal type is not known to terminfo (or is a generic type)";
  // An entry of the terminfo database is a file of the type's name: a longer
  // name than a file can have names none. setupterm would call it a missing
  // database.
  if (std::strlen(term) > NAME_MAX) return unknown;
  int status = 0;
  // setupterm makes what it read the current terminal; it is kept apart
  // (for the strings) or deleted at once, and the one before (none, in the
  // programs) put back.
  auto entry = std::make_shared<TerminfoEntry>();
  bool read = false;
  {
    const UsingEntry using_none(nullptr);
    read = ::setupterm(term, fd, &status) == 0;
    if (read) entry->term = cur_term;
  }
  if (!read && status == -1) return type + ": there is no terminfo database to look it up in";
  if (!read) return unknown;
  bool can_place_cursor = false;
  {
    const UsingEntry using_entry(entry->term);
    can_place_cursor = Capability("cup") != nullptr;
    if (can_place_cursor && strings != nullptr) *strings = StringsOfEntry(entry);
  }
  if (!can_place_cursor) {
    return type + ": the terminal cannot place the cursor (its terminfo entry has no cup)";
  }
  return "";
}

std::string CursorTo(const TerminalStrings& strings, int column, int row) {
  if (strings.entry == nullptr) {
    return "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
  }
  return WithParameters(*strings.entry, "cup", row - 1, column - 1);
}

std::string ScrollingRegion(const TerminalStrings& strings, int top, int bottom, int rows) {
  if (strings.entry == nullptr) {
    if (bottom == 0) return "\x1b[r";
    return "\x1b[" + std::to_string(top) + ';' + std::to_string(bottom) + 'r';
  }
  if (!strings.scrolling_region) return "";
  if (bottom == 0) {
    if (rows <= 0) {
      const UsingEntry using_entry(strings.entry->term);
      rows = ::tigetnum(const_cast<char*>("lines"));
    }
    bottom = std::max(rows, kScreenRows);
  }
  return WithParameters(*strings.entry, "csr", top - 1, bottom - 1);
}

}  // namespace sysopkit
