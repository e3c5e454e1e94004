#include "loginq/log_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/ctrl_break.h"
#include "common/dos_error.h"
#include "common/dos_name.h"
#include "common/printer.h"
#include "common/sys_calls.h"
#include "common/text_file.h"
#include "loginq/text_find.h"

namespace sysopkit {
namespace {

constexpr char kCtrlZ = 0x1A;

// Reads the next piece of the text into the buffer from its start; false
// when no byte of the text is left. A Ctrl-Z ends the text where it stands.
bool Fill(LogReader& log) {
  log.pos = 0;
  log.end = 0;
  if (log.text_ended) return false;
  for (;;) {
    // A search that writes nothing still notices Ctrl-Break at every piece.
    CheckBreak();
    if (log.may_wait && !WaitForInputOrBreak(log.fd, 0))
      WaitForInputOrBreak(log.fd, -1, log.before_wait);
    const ssize_t n = Sys().read(log.fd, log.buffer.data(), log.buffer.size());
    if (n > 0) {
      log.end = static_cast<std::size_t>(n);
      break;
    }
    if (n == 0) {
      log.text_ended = true;
      return false;
    }
    if (BreakOrRetry(errno)) continue;
    ThrowReadErrno(errno, "read", log.name);
  }
  const void* ctrl_z = std::memchr(log.buffer.data(), kCtrlZ, log.end);
  if (ctrl_z != nullptr) {
    log.end = static_cast<std::size_t>(static_cast<const char*>(ctrl_z) - log.buffer.data());
    log.text_ended = true;
  }
  return log.end > 0;
}

// Moves past a line end whose CR was the byte before pos: an LF right after
// it belongs to it, also when it comes first in the next piece.
void PassLineEnd(LogReader& log) {
  if (log.pos < log.end) {
    if (log.buffer[log.pos] == '\n') ++log.pos;
  } else if (!log.text_ended) {
    log.skip_lf = true;
  }
}

void AppendCut(std::string& held, const char* bytes, std::size_t size) {
  if (held.size() < kLogLineMax) held.append(bytes, std::min(size, kLogLineMax - held.size()));
}

void Release(LogReader& log) {
  if (log.fd >= 0) Sys().close(log.fd);
  log.fd = -1;
  log.buffer.clear();
  log.buffer.shrink_to_fit();
  log.pos = 0;
  log.end = 0;
  log.text_ended = true;
  log.skip_lf = false;
  log.held.clear();
}

}  // namespace

LogReader::LogReader(LogReader&& other) noexcept
    : name(std::move(other.name)),
      fd(std::exchange(other.fd, -1)),
      buffer(std::move(other.buffer)),
      pos(other.pos),
      end(other.end),
      text_ended(other.text_ended),
      skip_lf(other.skip_lf),
      held(std::move(other.held)),
      may_wait(other.may_wait),
      before_wait(std::move(other.before_wait)) {
  other.pos = other.end = 0;
}

LogReader& LogReader::operator=(LogReader&& other) noexcept {
  if (this == &other) return *this;
  Release(*this);
  name = std::move(other.name);
  fd = std::exchange(other.fd, -1);
  buffer = std::move(other.buffer);
  pos = other.pos;
  end = other.end;
  text_ended = other.text_ended;
  skip_lf = other.skip_lf;
  held = std::move(other.held);
  may_wait = other.may_wait;
  before_wait = std::move(other.before_wait);
  other.pos = other.end = 0;
  return *this;
}

LogReader::~LogReader() { Release(*this); }

LogReader OpenLog(std::string_view name, std::size_t buffer_size) {
  LogReader log;
  log.name = std::string(name);
  // An empty answer names no file; it never means the standard input, which
  // holds the keys.
  if (name.empty()) ThrowDos(kErrFileNotFound, "open", log.name, "no file name");
  if (IsPrinterName(name))
    ThrowDos(kErrAccessDenied, "open", log.name, "the printer cannot be read");
  // A FIFO waits here for its writer; Ctrl-Break ends the wait.
  CheckBreak();
  ReadDescriptor opened = OpenDescriptorForReading(HostPath(name), log.name);
  if (opened.regular) {
    posix_fadvise(opened.fd.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  } else {
    log.may_wait = true;
  }
  log.fd = Release(opened.fd);
  log.buffer.resize(std::max<std::size_t>(buffer_size, 1));
  log.text_ended = false;
  return log;
}

bool NextLogLine(LogReader& log, std::string_view& line) {
  bool holding = false;
  log.held.clear();
  for (;;) {
    if (log.pos == log.end) {
      if (!Fill(log)) {
        if (!holding) return false;
        line = log.held;
        return true;
      }
      if (log.skip_lf) {
        log.skip_lf = false;
        if (log.buffer[0] == '\n') log.pos = 1;
        continue;
      }
    }
    const char* start = log.buffer.data() + log.pos;
    const std::size_t avail = log.end - log.pos;
    const char* cr = static_cast<const char*>(std::memchr(start, '\r', avail));
    if (cr == nullptr && !log.text_ended) {
      AppendCut(log.held, start, avail);
      holding = true;
      log.pos = log.end;
      continue;
    }
    const std::size_t length = cr != nullptr ? static_cast<std::size_t>(cr - start) : avail;
    log.pos += cr != nullptr ? length + 1 : length;
    if (cr != nullptr) PassLineEnd(log);
    if (!holding) {
      line = std::string_view(start, std::min(length, kLogLineMax));
    } else {
      AppendCut(log.held, start, length);
      line = log.held;
    }
    return true;
  }
}

void SkipToCandidate(LogReader& log, std::string_view needle) {
  if (needle.empty() || needle.find_first_of("\r\n\x1A") != std::string_view::npos) return;
  if (log.pos >= log.end) return;
  const char* start = log.buffer.data() + log.pos;
  const std::size_t avail = log.end - log.pos;
  const std::size_t hit = FindText(std::string_view(start, avail), needle);
  // Lines that end before the first occurrence cannot hold it.
  const std::size_t before = hit != std::string_view::npos ? hit : avail;
  const void* cr = memrchr(start, '\r', before);
  if (cr == nullptr) return;
  log.pos = static_cast<std::size_t>(static_cast<const char*>(cr) - log.buffer.data()) + 1;
  PassLineEnd(log);
}

void CloseLog(LogReader& log) { Release(log); }

}  // namespace sysopkit
