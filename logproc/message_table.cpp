/*
 * Packs each selected log line into a byte block and a 64-bit sort key, then sorts and lists the
 * entries by those keys. ProcessLogLine decides whether a line is kept and hands it to AddEntry,
 * which copies its bytes through StoreBytes. The acting call carries over from line to line, so
 * lines must arrive in log order. SortMessageTable must run before WriteTable, which compares only
 * neighbouring entries.
 */
#include "logproc/message_table.h"

#include <algorithm>
#include <cstring>

#include "common/signals/ctrl_break.h"
#include "logline/log_line.h"

namespace sysopkit {

namespace {

// Blocks grow from 4 KiB to 1 MiB, so a short log takes little memory and a
// long one few blocks.
constexpr std::size_t kFirstBlockSize = std::size_t{1} << 12;
constexpr std::size_t kLargestBlockSize = std::size_t{1} << 20;

// The bytes must fit into 4 KiB, because a new block is not checked against their size; the cut in
// AddEntry sees to that. Block sizes go 4096, 8192 and so on up to 1 MiB, and what is left at the
// end of the previous block stays unused.
const char* StoreBytes(MessageTable& table, std::string_view bytes) {
  if (table.blocks.empty() || table.block_size - table.used_in_block < bytes.size()) {
    table.block_size = std::clamp(table.block_size * 2, kFirstBlockSize, kLargestBlockSize);
    table.blocks.push_back(std::unique_ptr<char[]>(new char[table.block_size]));  // not zeroed
    table.used_in_block = 0;
  }
  char* at = table.blocks.back().get() + table.used_in_block;
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  table.used_in_block += bytes.size();
  return at;
}

}  // namespace

void AddEntry(MessageTable& table, std::string_view line, std::string_view number) {
  line = line.substr(0, kLogLineMax);
  number = number.substr(0, kMessageNumberMax);
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < kMessageNumberMax; ++i) {
    key = key << 8 | (i < number.size() ? static_cast<unsigned char>(number[i]) : 0u);
  }
  // Number "123" with a line of 30 bytes gives 31 32 33 00 00, length 03 and line length 001E:
  // 313233000003001E in hex.
  key = (key << 8 | number.size()) << 16 | line.size();
  table.entries.push_back({StoreBytes(table, line), key});
}

std::string MessageEntry::Number() const {
  std::string number;
  const std::size_t length = (key >> 16) & 0xFF;
  for (std::size_t i = 0; i < length; ++i) number += static_cast<char>(key >> (56 - 8 * i));
  return number;
}

void ProcessLogLine(LogProcState& state, std::string_view line) {
  if (IsVisitStart(line)) state.ActingCall = CallsignField(line);
  if (HasSysopMark(line)) state.ActingCall = kSysopCall;
  bool selected = false;
  bool append_call = false;
  if (IsKtLine(line)) {
    selected = true;
    append_call = true;
  }
  if (line.size() > 21) {
    if (HasTMark(line)) selected = true;
    if (IsMfLine(line) && line.find("V:") == std::string_view::npos) append_call = true;
  }
  if (!selected) return;
  const std::string number = MessageNumberField(line);
  if (!append_call) {
    AddEntry(state.table, line, number);
    return;
  }
  std::string with_call;
  with_call.reserve(line.size() + 1 + state.ActingCall.size());
  with_call.append(line).append(1, ' ').append(state.ActingCall);
  AddEntry(state.table, with_call, number);
}

void ReadMessageTable(LogProcState& state, TextFile& log) {
  std::string spill;  // a line that runs over the buffer's end
  for (std::size_t count = 1; !IsEof(log); ++count) {
    ProcessLogLine(state, ReadLogLine(log, spill));
    if (count % 4096 == 0) CheckBreak();
  }
}

void SortMessageTable(MessageTable& table) {
  std::stable_sort(
      table.entries.begin(), table.entries.end(),
      [](const MessageEntry& a, const MessageEntry& b) { return a.NumberKey() < b.NumberKey(); });
}

void WriteTable(const MessageTable& table,
                const std::function<void(std::string_view)>& write_line) {
  constexpr std::string_view kEmptyLine = "";
  // The leading entry: an empty line of empty number.
  write_line(kEmptyLine);
  std::uint64_t number = 0;  // the empty number's key
  for (const MessageEntry& entry : table.entries) {
    if (entry.NumberKey() != number) write_line(kEmptyLine);
    write_line(entry.Line());
    number = entry.NumberKey();
  }
  // Key 0 belongs to the empty number alone, since a number of one NUL byte still has length 1 in
  // its key. An empty table thus lists just the leading line.
  if (number != 0) write_line(kEmptyLine);
}

}  // namespace sysopkit
