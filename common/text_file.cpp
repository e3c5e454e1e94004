#include "common/text_file.h"

#include <cerrno>
#include <new>
#include <stdexcept>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <utility>

#include "common/cp437.h"
#include "common/ctrl_break.h"
#include "common/descriptor.h"
#include "common/dos_error.h"
#include "common/file_ops.h"
#include "common/dos_name.h"
#include "common/dos_time.h"
#include "common/printer.h"
#include "common/sys_calls.h"

namespace sysopkit {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 16;
constexpr char kCtrlZ = 0x1A;
constexpr std::uint64_t kWriteBehindBytes = std::uint64_t{8} << 20;

bool IsStandardOutput(const TextFile& file) {
  return file.mode == FileMode::kWrite && !file.owns_fd && !file.printer;
}

// The file as a message names it: the standard input and output have no
// name of their own.
std::string Shown(const TextFile& file) {
  if (!file.name.empty() || file.owns_fd || file.printer) return file.name;
  return file.mode == FileMode::kRead ? "standard input" : "standard output";
}

void CheckReadable(const TextFile& file, const char* operation) {
  if (file.mode == FileMode::kClosed)
    ThrowDos(kErrFileNotOpen, operation, file.name, "file not open");
  if (file.mode != FileMode::kRead) {
    ThrowDos(kErrNotOpenForInput, operation, file.name, "file not open for input");
  }
}

void CheckWritable(const TextFile& file) {
  if (file.mode == FileMode::kClosed)
    ThrowDos(kErrFileNotOpen, "write", file.name, "file not open");
  if (file.mode != FileMode::kWrite) {
    ThrowDos(kErrNotOpenForOutput, "write", file.name, "file not open for output");
  }
}

// Reads the next block into the buffer; false at the physical end.
bool Fill(TextFile& file) {
  if (file.at_physical_end) return false;
  file.pos = 0;
  file.end = 0;
  file.text_end = 0;
  for (;;) {
    // A pipe or FIFO may keep the read waiting: the wait is where Ctrl-Break
    // ends it.
    if (file.is_device) WaitForInputOrBreak(file.fd, -1);
    ssize_t n = Sys().read(file.fd, file.buffer.data(), file.buffer.size());
    if (n > 0) {
      file.end = static_cast<std::size_t>(n);
      const void* ctrl_z = std::memchr(file.buffer.data(), kCtrlZ, file.end);
      file.text_end =
          ctrl_z != nullptr
              ? static_cast<std::size_t>(static_cast<const char*>(ctrl_z) - file.buffer.data())
              : file.end;
      return true;
    }
    if (n == 0) {
      file.at_physical_end = true;
      return false;
    }
    if (BreakOrRetry(errno)) continue;
    ThrowReadErrno(errno, "read", Shown(file));
  }
}

void WriteBytes(TextFile& file, const char* data, std::size_t size) {
  if (file.printer) {
    WriteToPrinter(*file.printer, std::string_view(data, size));
    return;
  }
  const int err = WriteAll(file.fd, std::string_view(data, size), AtBreak::kRaise);
  if (err != 0) ThrowErrno(err, "write", Shown(file));
  if (file.write_behind) {
    // The disk writes while the next blocks are made, so that the sync at
    // the end has little left to wait for.
    file.unsynced += size;
    if (file.unsynced >= kWriteBehindBytes) {
      file.unsynced = 0;
      sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
  }
}

void FlushBuffer(TextFile& file) {
  if (file.pos == 0) return;
  std::size_t held = file.pos;
  file.pos = 0;  // dropped even when the write fails, so it is not tried again
  WriteBytes(file, file.buffer.data(), held);
}

void Append(TextFile& file, std::string_view text) {
  if (file.pos + text.size() > file.buffer.size()) {
    FlushBuffer(file);
    if (text.size() >= file.buffer.size()) {
      WriteBytes(file, text.data(), text.size());
      return;
    }
  }
  std::memcpy(file.buffer.data() + file.pos, text.data(), text.size());
  file.pos += text.size();
}

// Appends the text as the file shows it: its bytes, or their glyphs.
void AppendText(TextFile& file, std::string_view text) {
  if (file.glyphs == Glyphs::kNone) {
    Append(file, text);
    return;
  }
  file.shown.clear();
  AppendCp437Glyphs(file.shown, text, file.glyphs == Glyphs::kUtf8);
  Append(file, file.shown);
}

// Releases the descriptor or printer and marks the file closed.
void Release(TextFile& file) {
  if (file.printer) {
    ClosePrinter(*file.printer);
    file.printer.reset();
  } else if (file.owns_fd && file.fd >= 0) {
    Sys().close(file.fd);
  }
  file.fd = -1;
  file.owns_fd = false;
  file.is_device = false;
  file.mode = FileMode::kClosed;
  file.buffer.clear();
  file.buffer.shrink_to_fit();
  file.pos = 0;
  file.end = 0;
  file.text_end = 0;
  file.write_behind = false;
  file.unsynced = 0;
  file.at_physical_end = false;
  file.saw_ctrl_z = false;
  file.glyphs = Glyphs::kNone;
}

// Closes without raising: pending bytes are written if they can be.
void CloseQuietly(TextFile& file) {
  if (file.mode == FileMode::kClosed) return;
  if (file.mode == FileMode::kWrite) {
    try {
      FlushBuffer(file);
    } catch (const DosError&) {
    } catch (const CtrlBreak&) {
      MarkBreak();  // a close cannot raise it; the next check does
    }
  }
  Release(file);
}

// Appends bytes to a line being read. Out of memory (a line longer than the
// memory can hold, or than the file's line limit) raises DosError 8: the
// line is not cut, it cannot be held whole.
void AppendToLine(TextFile& file, std::string& line, const char* bytes, std::size_t size) {
  try {
    if (line.size() + size > file.line_limit) throw std::bad_alloc();
    line.append(bytes, size);
  } catch (const std::bad_alloc&) {
    ThrowDos(kErrNotEnoughMemory, "read", Shown(file),
             "not enough memory for a line of more than " + std::to_string(line.size()) + " bytes");
  } catch (const std::length_error&) {
    ThrowDos(kErrNotEnoughMemory, "read", Shown(file), "a line too long to hold");
  }
}

// Reads a line into line (its storage reused), keeping its first max bytes.
void ReadLineUpTo(TextFile& file, std::string& line, std::size_t max) {
  CheckReadable(file, "read");
  line.clear();
  if (file.saw_ctrl_z) return;
  for (;;) {
    if (file.pos == file.end && !Fill(file)) return;
    const char* start = file.buffer.data() + file.pos;
    std::size_t avail = file.end - file.pos;
    const char* cr = static_cast<const char*>(std::memchr(start, '\r', avail));
    std::size_t scan = cr != nullptr ? static_cast<std::size_t>(cr - start) : avail;
    const char* ctrl_z = static_cast<const char*>(std::memchr(start, kCtrlZ, scan));
    std::size_t take = ctrl_z != nullptr ? static_cast<std::size_t>(ctrl_z - start) : scan;
    if (line.size() < max) AppendToLine(file, line, start, std::min(take, max - line.size()));
    if (ctrl_z != nullptr) {
      file.pos += take;  // the Ctrl-Z stays: the text ends there
      file.saw_ctrl_z = true;
      return;
    }
    if (cr == nullptr) {
      file.pos = file.end;
      CheckBreak();  // a line of many blocks is no reason to wait for Ctrl-Break
      continue;
    }
    file.pos += take + 1;
    if (file.pos == file.end && !Fill(file)) return;
    if (file.buffer[file.pos] == '\n') ++file.pos;
    return;
  }
}

}  // namespace

TextFile::TextFile(TextFile&& other) noexcept { *this = std::move(other); }

TextFile& TextFile::operator=(TextFile&& other) noexcept {
  if (this == &other) return *this;
  CloseQuietly(*this);
  name = std::move(other.name);
  host_path = std::move(other.host_path);
  mode = other.mode;
  fd = other.fd;
  owns_fd = other.owns_fd;
  is_device = other.is_device;
  printer = std::move(other.printer);
  buffer = std::move(other.buffer);
  pos = other.pos;
  end = other.end;
  text_end = other.text_end;
  line_limit = other.line_limit;
  write_behind = other.write_behind;
  unsynced = other.unsynced;
  at_physical_end = other.at_physical_end;
  saw_ctrl_z = other.saw_ctrl_z;
  glyphs = other.glyphs;
  other.mode = FileMode::kClosed;
  other.fd = -1;
  other.owns_fd = false;
  other.pos = 0;
  other.end = 0;
  return *this;
}

TextFile::~TextFile() { CloseQuietly(*this); }

namespace {

// SYSOPKIT_MAX_LINE: the most bytes a line read may hold; none by default.
std::size_t LineLimitSetting() {
  const char* setting = std::getenv("SYSOPKIT_MAX_LINE");
  if (setting == nullptr || *setting == '\0') return std::string::npos;
  char* end = nullptr;
  const unsigned long long limit = std::strtoull(setting, &end, 10);
  return end != nullptr && *end == '\0' ? static_cast<std::size_t>(limit) : std::string::npos;
}

}  // namespace

ReadDescriptor OpenDescriptorForReading(const std::string& host_path, std::string_view name,
                                        OpenWait wait) {
  ReadDescriptor opened;
  do {
    // A FIFO is read as Linux tools read it: the open waits for its writer,
    // and Ctrl-Break ends the wait; unless the caller wants no wait at all.
    opened.fd.fd = Sys().open(
        host_path.c_str(),
        O_RDONLY | O_CLOEXEC | O_NOCTTY | (wait == OpenWait::kNever ? O_NONBLOCK : 0), 0);
  } while (opened.fd.fd < 0 && BreakOrRetry(errno));
  if (opened.fd.fd < 0) ThrowPathErrno(errno, "open", std::string(name), host_path);
  struct stat st {};
  const bool looked = fstat(opened.fd.fd, &st) == 0;
  if (looked && S_ISDIR(st.st_mode)) {
    ThrowDos(kErrAccessDenied, "open", std::string(name), std::strerror(EISDIR));
  }
  opened.regular = looked && S_ISREG(st.st_mode);
  return opened;
}

namespace {

TextFile OpenHostForReading(std::string host_path, std::string_view name, OpenWait wait) {
  TextFile file;
  file.name = std::string(name);
  if (!host_path.empty()) {
    file.host_path = std::move(host_path);
    ReadDescriptor opened = OpenDescriptorForReading(file.host_path, file.name, wait);
    file.fd = Release(opened.fd);
    file.owns_fd = true;
    file.is_device = !opened.regular;
  } else {
    file.fd = STDIN_FILENO;
    struct stat st {};
    file.is_device = fstat(file.fd, &st) == 0 && !S_ISREG(st.st_mode);
  }
  file.line_limit = LineLimitSetting();
  file.buffer.resize(kBufferSize);
  file.mode = FileMode::kRead;
  return file;
}

}  // namespace

TextFile OpenForReading(std::string_view name) {
  if (IsPrinterName(name))
    ThrowDos(kErrAccessDenied, "open", std::string(name), "the printer cannot be read");
  return OpenHostForReading(name.empty() ? std::string() : HostPath(name), name, OpenWait::kWait);
}

TextFile OpenForReadingHost(const std::string& host_path, std::string_view name, OpenWait wait) {
  if (host_path.empty())
    ThrowDos(kErrFileNotFound, "open", std::string(name), "no file name given");
  return OpenHostForReading(host_path, name, wait);
}

TextFile CreateForWriting(std::string_view name) {
  TextFile file;
  file.name = std::string(name);
  if (name.empty()) {
    file.fd = STDOUT_FILENO;
    file.is_device = true;
    // A terminal gets glyphs: lines from the air hold any byte. Scripts
    // read a file or pipe byte for byte.
    if (isatty(STDOUT_FILENO) == 1) file.glyphs = LocaleUsesUtf8() ? Glyphs::kUtf8 : Glyphs::kAscii;
  } else if (IsPrinterName(name)) {
    file.printer = std::make_shared<Printer>();
    OpenPrinter(*file.printer);
    file.fd = file.printer->fd;
    file.is_device = true;
  } else {
    file.host_path = HostPath(name);
    struct stat st {};
    if (stat(file.host_path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode))
        ThrowDos(kErrAccessDenied, "create", file.name, std::strerror(EISDIR));
      // The owner write bit decides, as on DOS, even for root.
      if (IsReadOnlyMode(st.st_mode)) RefuseReadOnly("create", file.name);
    }
    // Never waits: a FIFO without a reader is refused (ENXIO) at once.
    int fd = open(file.host_path.c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) ThrowPathErrno(errno, "create", file.name, file.host_path);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.fd = fd;
    file.owns_fd = true;
    if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) file.is_device = true;
  }
  file.buffer.resize(kBufferSize);
  file.mode = FileMode::kWrite;
  return file;
}

void Close(TextFile& file) {
  if (file.mode == FileMode::kClosed)
    ThrowDos(kErrFileNotOpen, "close", file.name, "file not open");
  if (file.mode == FileMode::kWrite) {
    try {
      FlushBuffer(file);
    } catch (...) {
      Release(file);
      throw;
    }
  }
  int fd = file.fd;
  bool owned = file.owns_fd && !file.printer;
  if (owned) file.owns_fd = false;  // closed here, where its error can be seen
  Release(file);
  if (owned && Sys().close(fd) != 0 && errno != EINTR) ThrowErrno(errno, "close", file.name);
}

void FlushAndSync(TextFile& file) {
  if (file.mode == FileMode::kClosed)
    ThrowDos(kErrFileNotOpen, "flush", file.name, "file not open");
  if (file.mode != FileMode::kWrite) return;
  FlushBuffer(file);
  if (file.owns_fd && !file.is_device && Sys().fsync(file.fd) != 0)
    ThrowErrno(errno, "flush", file.name);
}

void Flush(TextFile& file) {
  if (file.mode == FileMode::kClosed)
    ThrowDos(kErrFileNotOpen, "flush", file.name, "file not open");
  if (file.mode == FileMode::kWrite) FlushBuffer(file);
}

void CloseDiscarding(TextFile& file) noexcept { Release(file); }

TextFile TextFileOnDescriptor(int fd, std::string name, std::string host_path, FileMode mode) {
  TextFile file;
  file.name = std::move(name);
  file.host_path = std::move(host_path);
  file.fd = fd;
  file.owns_fd = true;
  if (mode == FileMode::kRead) file.line_limit = LineLimitSetting();
  file.buffer.resize(kBufferSize);
  file.mode = mode;
  return file;
}

bool IsEof(TextFile& file) {
  CheckReadable(file, "eof");
  if (file.saw_ctrl_z) return true;
  if (file.pos == file.end && !Fill(file)) return true;
  return file.buffer[file.pos] == kCtrlZ;
}

std::string ReadLine(TextFile& file) {
  std::string line;
  ReadLineUpTo(file, line, std::string::npos);
  return line;
}

void ReadLine(TextFile& file, std::string& line) { ReadLineUpTo(file, line, std::string::npos); }

std::string_view ReadLineView(TextFile& file, std::string& spill) {
  CheckReadable(file, "read");
  if (file.saw_ctrl_z) return {};
  if (file.pos == file.end && !Fill(file)) return {};
  // The common case: the whole line and its CR lie in the buffer, before
  // any Ctrl-Z.
  const char* start = file.buffer.data() + file.pos;
  const char* cr =
      file.pos < file.text_end
          ? static_cast<const char*>(std::memchr(start, '\r', file.text_end - file.pos))
          : nullptr;
  if (cr != nullptr) {
    const auto take = static_cast<std::size_t>(cr - start);
    file.pos += take + 1;
    if (file.pos < file.end) {
      if (file.buffer[file.pos] == '\n') ++file.pos;
      return {start, take};
    }
    // The CR ends the buffer: an LF may begin the next block, which the
    // next read would put over the line, so the line moves out first.
    spill.clear();
    AppendToLine(file, spill, start, take);
    if (Fill(file) && file.buffer[file.pos] == '\n') ++file.pos;
    return spill;
  }
  ReadLineUpTo(file, spill, std::string::npos);
  return spill;
}

std::string ReadLineCut(TextFile& file, std::size_t max) {
  std::string line;
  ReadLineUpTo(file, line, max);
  return line;
}

void ReadLineCut(TextFile& file, std::size_t max, std::string& line) {
  ReadLineUpTo(file, line, max);
}

void WriteText(TextFile& file, std::string_view text) {
  CheckWritable(file);
  AppendText(file, text);
  if (file.is_device) FlushBuffer(file);
}

void WriteLine(TextFile& file, std::string_view text) {
  CheckWritable(file);
  AppendText(file, text);
  // The standard output ends its lines the host's way; files get CR LF.
  Append(file, IsStandardOutput(file) ? std::string_view("\n") : std::string_view("\r\n"));
  if (file.is_device) FlushBuffer(file);
}

bool HasTextAfterCtrlZ(TextFile& file) {
  CheckReadable(file, "read");
  for (;;) {
    for (std::size_t i = file.pos; i < file.end; ++i) {
      if (file.buffer[i] != kCtrlZ) return true;
    }
    file.pos = file.end;
    if (!Fill(file)) return false;
  }
}

std::uint32_t FileTimeStamp(const TextFile& file) {
  if (file.mode == FileMode::kClosed) ThrowDos(kErrFileNotOpen, "time", file.name, "file not open");
  struct stat st {};
  if (fstat(file.fd, &st) != 0) ThrowErrno(errno, "time", file.name);
  return PackDosTime(st.st_mtime);
}

}  // namespace sysopkit
