// The condensed listing of the BBS log: which lines of the log concern
// messages, with whose call, in which order and in which groups.
//
// One pass feeds every line of the log, first to last, to ProcessLogLine,
// which keeps the selected lines (the lines with a T mark and the KT lines)
// and the call of the station acting at that point of the log. After the
// last line, SortMessageTable orders them by message number, as text, lines
// with equal numbers staying in the order of the log; WriteTable then gives
// the listing: one empty line, then the groups of lines of one number, each
// followed by one empty line. There is no limit on the number of selected
// lines; the table holds only them (their bytes and 16 bytes each), and the
// sort takes n log n steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/text_file.h"

namespace sysopkit {

// One selected line: its bytes (held by the table) and its message number,
// packed into one sort key: the number's bytes from bit 63 down, filled up
// with 00h, then its length, so that keys order as the numbers do as text
// (a number that begins another is smaller); the line's length below.
struct MessageEntry {
  const char* text = nullptr;
  std::uint64_t key = 0;

  std::string_view Line() const { return {text, static_cast<std::size_t>(key & 0xFF)}; }
  std::uint64_t NumberKey() const { return key >> 16; }
  std::string Number() const;
};

// The selected lines. Their bytes sit in blocks that never move, so an entry
// stays valid while the table lives.
struct MessageTable {
  std::vector<MessageEntry> entries;  // log order until sorted, then listing order
  std::vector<std::unique_ptr<char[]>> blocks;
  std::size_t block_size = 0;     // bytes of the last block
  std::size_t used_in_block = 0;  // bytes used in it
};

// What the pass carries from line to line.
struct LogProcState {
  std::string ActingCall;  // the call of the station acting, "sysop", or "" at the start
  MessageTable table;
};

// The call that lines after a sysop marker carry.
constexpr std::string_view kSysopCall = "sysop";

// Examines one line (as read, at most 255 bytes): a visit start makes its
// callsign the acting call, a sysop marker makes "sysop" the acting call
// (after the visit start, so a line with both leaves "sysop"); a KT line and
// a line of more than 21 bytes with a T mark are kept, with their message
// number as it stands before anything is added. Of the kept lines, a KT line
// and an MF line without "V:" get one blank and the acting call added, cut to
// 255 bytes; an MF line without a T mark is not kept.
void ProcessLogLine(LogProcState& state, std::string_view line);

// Reads the open log from its first line to its last, each line through
// ProcessLogLine, checking for Ctrl-Break now and then. Raises DosError for
// a read error and CtrlBreak.
void ReadMessageTable(LogProcState& state, TextFile& log);

// Adds a line with its number to the table, after every entry so far.
void AddEntry(MessageTable& table, std::string_view line, std::string_view number);

// Orders the entries by number (byte by byte, a number that begins another
// first), keeping entries with equal numbers in the order they were added.
void SortMessageTable(MessageTable& table);

// Gives the listing of the sorted table line by line: an empty line (the
// table's leading entry, of empty number), then each entry's line, and an
// empty line after each entry whose number differs from the next one's (the
// last entry's number is compared with an empty one).
void WriteTable(const MessageTable& table, const std::function<void(std::string_view)>& write_line);

}  // namespace sysopkit
