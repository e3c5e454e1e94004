// The BBS log, read once from its first line to its last through one large
// buffer, one line at a time.
//
// The log is a text file of the BBS: a line ends at CR, and one LF right
// after the CR belongs to that line end; a lone LF is an ordinary byte. A
// Ctrl-Z (1Ah) or the physical end ends the log; a last line without CR is
// still a line. Of a line longer than kLogLineMax bytes only the first
// kLogLineMax are given; the rest of the line is skipped. The log may be a
// regular file, a FIFO or a pipe (such as a shell's <(zcat ...)): it is only
// ever read, from the start to the end, never sought.
//
// Failures raise DosError: opening a missing log 2 (an empty name too), a
// missing directory 3, a directory 5; a failed read as the host's errno maps.
// A Ctrl-Break while an open or a read waits (a FIFO with no writer yet, a
// pipe whose writer is slow) raises CtrlBreak.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "logline/log_line.h"

namespace sysopkit {

// The size of the read buffer: big enough that reads are few, small enough
// that what a read brings is still in the processor's cache when it is scanned.
constexpr std::size_t kLogBufferSize = std::size_t{1} << 16;

struct LogReader {
  LogReader() = default;
  LogReader(LogReader&& other) noexcept;
  LogReader& operator=(LogReader&& other) noexcept;
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;
  ~LogReader();  // closes the log

  std::string name;  // as the program gave it
  int fd = -1;
  std::vector<char> buffer;
  std::size_t pos = 0;      // the next byte not yet given
  std::size_t end = 0;      // the bytes of the text in the buffer
  bool text_ended = false;  // no bytes of the text follow the buffer's
  bool skip_lf = false;     // a CR ended the buffer: an LF first in the next belongs to it
  std::string held;         // the start of a line that runs over the buffer's end
  bool may_wait = false;    // a FIFO, pipe or device: a read can wait for its writer
  // Called when a read is about to wait for the writer, and again when a
  // resize cuts the wait short (the screen is brought up to date then, so
  // that what was found so far is seen).
  std::function<void()> before_wait;
};

// Opens the log for reading from its first line. buffer_size is for tests.
LogReader OpenLog(std::string_view name, std::size_t buffer_size = kLogBufferSize);

// Gives the next line as a view that stays valid until the next call, or
// false at the end of the log.
bool NextLogLine(LogReader& log, std::string_view& line);

// For a search whose lines must all contain needle: moves past lines that
// cannot contain it, as far as the buffer shows, without reading. The next
// NextLogLine then gives the first line that may hold it (or the line that
// runs over the buffer's end, or the end of the log). Does nothing for an
// empty needle or one holding CR, LF or Ctrl-Z.
void SkipToCandidate(LogReader& log, std::string_view needle);

// Closes the log; the reader gives no more lines.
void CloseLog(LogReader& log);

}  // namespace sysopkit
