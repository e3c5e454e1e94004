/*
 * Opens the BBS log and classifies its lines by bytes at fixed columns. OpenLog settles whether
 * the log is compressed before any line is read, so the ReadLogLine forms and everything after
 * them see plain text. The tests and fields keep no state and look only at the line passed in, so
 * they can be called in any order.
 */
#include "logline/log_line.h"

#include "common/signals/ctrl_break.h"
#include "common/host/dos_error.h"

namespace sysopkit {

namespace {

// Whether the line reaches column and holds c there.
bool ColumnHolds(std::string_view line, std::size_t column, char c) {
  // The size test must come first, as it keeps the index inside the line; column must be at least
  // 1.
  return line.size() >= column && line[column - 1] == c;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the first occurrence of text in the line begins in column. Only the
// bytes up to the end of text at that column need a look.
bool FirstOccurrenceAt(std::string_view line, std::string_view text, std::size_t column) {
  // For "X" in column 11 only 11 bytes are searched and the hit must be at offset 10; a shorter
  // line gives npos, which never equals it.
  return line.substr(0, column - 1 + text.size()).find(text) == column - 1;
}

}  // namespace

TextFile OpenLog(std::string_view name, std::size_t buffer_size) {
  if (name.empty()) ThrowDos(kErrFileNotFound, "open", "", "no file name");
  CheckBreak();
  TextFile log = OpenForReading(name, buffer_size);
  ReadGzipAsText(log);  // a rotated log, as logrotate compresses it
  return log;
}

std::string ReadLogLine(TextFile& log) { return ReadLineCut(log, kLogLineMax); }

std::string_view ReadLogLine(TextFile& log, std::string& spill) {
  return ReadLineView(log, spill, kLogLineMax);
}

bool IsVisitStart(std::string_view line) { return ColumnHolds(line, 11, 'C'); }

bool IsVisitEnd(std::string_view line) { return FirstOccurrenceAt(line, "X", 11); }

bool IsFileActivity(std::string_view line) { return FirstOccurrenceAt(line, "F", 11); }

bool IsUpload(std::string_view line) {
  return ColumnHolds(line, 11, 'F') && ColumnHolds(line, 12, 'U');
}

bool IsKtLine(std::string_view line) { return FirstOccurrenceAt(line, "KT", 12); }

bool IsMfLine(std::string_view line) { return FirstOccurrenceAt(line, "MF", 11); }

bool HasTMark(std::string_view line) {
  if (line.size() <= 21) return false;
  // The highest index read is 19 (k = 18), which the length test above keeps in range.
  for (std::size_t k = 16; k <= 18; ++k) {
    if (IsDigit(line[k - 1]) && line[k] == 'T' && line[k + 1] == ' ') return true;
  }
  return false;
}

bool HasSysopMark(std::string_view line) { return line.find("***") != std::string_view::npos; }

bool NamesStation(std::string_view line, std::string_view callsign) {
  for (std::size_t at = line.find("V:"); at != std::string_view::npos;
       at = line.find("V:", at + 1)) {
    if (line.substr(at + 2).starts_with(callsign)) return true;
  }
  return false;
}

std::string CallsignField(std::string_view line) {
  // substr throws when its start lies past the end, hence the length test.
  std::string_view chars = line.size() >= 14 ? line.substr(13, kCallsignMax) : std::string_view{};
  for (std::size_t i = 2; i < chars.size(); ++i) {
    if (chars[i] == ' ') return std::string(chars.substr(0, i));
  }
  return std::string(chars);
}

std::string MessageNumberField(std::string_view line) {
  std::size_t blank = line.find(' ');
  // A blank in the last byte makes start equal the size, which substr accepts, giving an empty
  // field.
  std::size_t start = blank == std::string_view::npos ? 0 : blank + 1;
  std::string_view chars = line.substr(start, kMessageNumberMax);
  // Starting at 2 keeps two bytes unchecked: "7 ALL" stops at "A" and gives "7 ".
  for (std::size_t i = 2; i < chars.size(); ++i) {
    if (!IsDigit(chars[i])) return std::string(chars.substr(0, i));
  }
  return std::string(chars);
}

}  // namespace sysopkit
