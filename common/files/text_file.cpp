#include "common/files/text_file.h"

#include <algorithm>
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

#include "common/host/cp437.h"
#include "common/signals/ctrl_break.h"
#include "common/host/descriptor.h"
#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/host/dos_time.h"
#include "common/files/gzip_source.h"
#include "common/files/open_flags.h"
#include "common/files/open_for_writing.h"
#include "common/files/printer.h"
#include "common/host/sys_calls.h"

namespace sysopkit {

// The open file's state: its descriptor, its buffer and its place in the
// text. Held by TextFile::open, so that a move takes all of it at once.
struct TextFile::Open {
  Open() = default;
  Open(const Open&) = delete;
  Open& operator=(const Open&) = delete;
  ~Open();  // writes what it can of the held bytes, without raising; then closes

  FileMode mode = FileMode::kClosed;
  Descriptor owned;        // the file's own descriptor; none for the standard input and output
  int fd = -1;             // the descriptor read or written: owned's, 0, 1 or the printer's
  bool is_device = false;  // writing: printer or standard output, passed on at every write;
                           // reading: no regular file (a pipe, FIFO or device)
  std::unique_ptr<Printer> printer;
  std::vector<char> buffer;
  std::size_t pos = 0;                         // reading: next byte in buffer; writing: bytes held
  std::size_t end = 0;                         // reading: bytes in buffer
  std::size_t text_end = 0;                    // reading: the first Ctrl-Z in buffer, or end
  std::size_t line_limit = std::string::npos;  // reading: the most bytes a line may hold
  bool write_behind = false;   // writing: a copy to be synced; its blocks go to disk as written
  std::uint64_t unsynced = 0;  // writing behind: bytes written since the last start of writeback
  bool at_physical_end = false;
  bool saw_ctrl_z = false;
  bool sniff_gzip = false;        // reading: the first bytes tell whether the file is gzip's
  GzipSource gzip;                // reading a gzip file: its text comes through this
  bool gzip_rest_text = false;    // reading gzip: the text read through after the block of
                                  // its Ctrl-Z held a byte other than Ctrl-Z
  Glyphs glyphs = Glyphs::kNone;  // writing: the text's bytes shown as glyphs
  std::string shown;              // writing glyphs: the glyphs of one text
};

namespace {

using Open = TextFile::Open;

constexpr char kCtrlZ = 0x1A;
constexpr std::uint64_t kWriteBehindBytes = std::uint64_t{8} << 20;

bool IsStandardOutput(const Open& open) {
  return open.mode == FileMode::kWrite && open.owned.fd < 0 && !open.printer;
}

// The file as a message names it: the standard input and output have no
// name of their own.
std::string Shown(const TextFile& file) {
  const Open* open = file.open.get();
  if (!file.name.empty() || open == nullptr || open->owned.fd >= 0 || open->printer)
    return file.name;
  return open->mode == FileMode::kRead ? "standard input" : "standard output";
}

Open& Readable(TextFile& file, const char* operation) {
  if (!file.open) ThrowDos(kErrFileNotOpen, operation, file.name, "file not open");
  if (file.open->mode != FileMode::kRead) {
    ThrowDos(kErrNotOpenForInput, operation, file.name, "file not open for input");
  }
  return *file.open;
}

Open& Writable(TextFile& file) {
  if (!file.open) ThrowDos(kErrFileNotOpen, "write", file.name, "file not open");
  if (file.open->mode != FileMode::kWrite) {
    ThrowDos(kErrNotOpenForOutput, "write", file.name, "file not open for output");
  }
  return *file.open;
}

// Reads up to size bytes of the descriptor into data; 0 at its physical end.
std::size_t ReadRaw(TextFile& file, Open& open, void* data, std::size_t size) {
  for (;;) {
    // A pipe or FIFO may keep the read waiting: the wait is where Ctrl-Break
    // ends it, and where the reader hears that it waits.
    if (open.is_device) {
      if (!file.before_wait) {
        WaitForInputOrBreak(open.fd, -1);
      } else if (!WaitForInputOrBreak(open.fd, 0)) {
        WaitForInputOrBreak(open.fd, -1, file.before_wait);
      }
    }
    ssize_t n = Sys().read(open.fd, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (BreakOrRetry(errno)) continue;
    ThrowReadErrno(errno, "read", Shown(file));
  }
}

// The next block of a gzip file's text.
std::size_t GzipBlock(TextFile& file, Open& open) {
  const RawRead read = [&file, &open](void* data, std::size_t size) {
    return ReadRaw(file, open, data, size);
  };
  return ReadGzipText(open.gzip, read, open.buffer.data(), open.buffer.size());
}

// A gzip file's text ends at its Ctrl-Z, but its check stands at the end of
// its last member: the rest is read through when the Ctrl-Z comes into the
// buffer, into a block of its own and dropped, so that damage after the
// Ctrl-Z, or a check that fails over the text before it, raises 161 as it
// does anywhere else. The bytes of the buffer stay as they are.
void ReadGzipThrough(TextFile& file, Open& open) {
  const RawRead read = [&file, &open](void* data, std::size_t size) {
    return ReadRaw(file, open, data, size);
  };
  char block[std::size_t{1} << 14];
  while (const std::size_t n = ReadGzipText(open.gzip, read, block, sizeof block)) {
    if (!open.gzip_rest_text)
      open.gzip_rest_text = std::any_of(block, block + n, [](char c) { return c != kCtrlZ; });
    CheckBreak();  // a long rest is no reason to wait for Ctrl-Break
  }
}

// The file's first block: the plain text, or, when it begins with gzip's
// magic, the start of the compressed data, which an inflate stream takes.
std::size_t FirstBlock(TextFile& file, Open& open) {
  open.sniff_gzip = false;
  char* data = open.buffer.data();
  std::size_t n = ReadRaw(file, open, data, open.buffer.size());
  // A pipe may give the magic's first byte alone.
  while (n == 1 && data[0] == '\x1f') {
    const std::size_t more = ReadRaw(file, open, data + 1, open.buffer.size() - 1);
    if (more == 0) break;
    n += more;
  }
  if (!StartsWithGzipMagic(std::string_view(data, n))) return n;
  open.gzip = StartGzip(std::string_view(data, n), open.buffer.size(), Shown(file));
  return GzipBlock(file, open);
}

// Reads the next block into the buffer; false at the physical end.
bool Fill(TextFile& file, Open& open) {
  if (open.at_physical_end) return false;
  open.pos = 0;
  open.end = 0;
  open.text_end = 0;
  const std::size_t n = open.gzip.stream ? GzipBlock(file, open)
                        : open.sniff_gzip
                            ? FirstBlock(file, open)
                            : ReadRaw(file, open, open.buffer.data(), open.buffer.size());
  if (n == 0) {
    open.at_physical_end = true;
    return false;
  }
  open.end = n;
  const void* ctrl_z = std::memchr(open.buffer.data(), kCtrlZ, open.end);
  open.text_end =
      ctrl_z != nullptr
          ? static_cast<std::size_t>(static_cast<const char*>(ctrl_z) - open.buffer.data())
          : open.end;
  if (ctrl_z != nullptr && open.gzip.stream) ReadGzipThrough(file, open);
  return true;
}

// Writes bytes to the file's descriptor or printer; a failure raises with
// shown as the file's name.
void WriteBytes(Open& open, const char* data, std::size_t size, const std::string& shown) {
  if (open.printer) {
    WriteToPrinter(*open.printer, std::string_view(data, size));
    return;
  }
  const int err = WriteAll(open.fd, std::string_view(data, size), AtBreak::kRaise);
  if (err != 0) ThrowErrno(err, "write", shown);
  if (open.write_behind) {
    // The disk writes while the next blocks are made, so that the sync at
    // the end has little left to wait for.
    open.unsynced += size;
    if (open.unsynced >= kWriteBehindBytes) {
      open.unsynced = 0;
      sync_file_range(open.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
  }
}

void FlushBuffer(Open& open, const std::string& shown) {
  if (open.pos == 0) return;
  std::size_t held = open.pos;
  open.pos = 0;  // dropped even when the write fails, so it is not tried again
  WriteBytes(open, open.buffer.data(), held, shown);
}

void FlushBuffer(TextFile& file) { FlushBuffer(*file.open, Shown(file)); }

void Append(TextFile& file, Open& open, std::string_view text) {
  if (open.pos + text.size() > open.buffer.size()) {
    FlushBuffer(file);
    if (text.size() >= open.buffer.size()) {
      WriteBytes(open, text.data(), text.size(), Shown(file));
      return;
    }
  }
  std::memcpy(open.buffer.data() + open.pos, text.data(), text.size());
  open.pos += text.size();
}

// Appends the text as the file shows it: its bytes, or their glyphs.
void AppendText(TextFile& file, Open& open, std::string_view text) {
  if (open.glyphs == Glyphs::kNone) {
    Append(file, open, text);
    return;
  }
  open.shown.clear();
  AppendCp437Glyphs(open.shown, text, open.glyphs == Glyphs::kUtf8);
  Append(file, open, open.shown);
}

// A line of size bytes, held or given as a view, beyond the file's line
// limit raises DosError 8 as the memory running out would, wherever the line
// falls in the buffer.
void CheckLineLimit(TextFile& file, std::size_t size) {
  const std::size_t limit = file.open->line_limit;
  if (size > limit) {
    ThrowDos(kErrNotEnoughMemory, "read", Shown(file),
             "not enough memory for a line of more than " + std::to_string(limit) + " bytes");
  }
}

// Appends bytes to a line being read. Out of memory (a line longer than the
// memory can hold, or than the file's line limit) raises DosError 8: the
// line is not cut, it cannot be held whole.
void AppendToLine(TextFile& file, std::string& line, const char* bytes, std::size_t size) {
  try {
    CheckLineLimit(file, line.size() + size);
    line.append(bytes, size);
  } catch (const std::bad_alloc&) {
    // The line holds at least the bytes it had and those that did not fit.
    ThrowDos(kErrNotEnoughMemory, "read", Shown(file),
             "not enough memory for a line of more than " + std::to_string(line.size() + size - 1) +
                 " bytes");
  } catch (const std::length_error&) {
    ThrowDos(kErrNotEnoughMemory, "read", Shown(file), "a line too long to hold");
  }
}

// Moves past the LF that may follow the CR just passed, also when it comes
// first in the next block.
void PassLf(TextFile& file, Open& open) {
  if (open.pos == open.end && !Fill(file, open)) return;
  if (open.buffer[open.pos] == '\n') ++open.pos;
}

// Reads a line into line (its storage reused), keeping its first max bytes.
void ReadLineUpTo(TextFile& file, std::string& line, std::size_t max) {
  Open& open = Readable(file, "read");
  line.clear();
  if (open.saw_ctrl_z) return;
  // The common case: the whole line and its CR lie in the buffer, before any
  // Ctrl-Z, and the byte after the CR too: one scan, one copy.
  if (open.pos < open.text_end) {
    const char* start = open.buffer.data() + open.pos;
    const char* cr = static_cast<const char*>(std::memchr(start, '\r', open.text_end - open.pos));
    if (cr != nullptr && cr + 1 < open.buffer.data() + open.end) {
      const auto take = static_cast<std::size_t>(cr - start);
      AppendToLine(file, line, start, std::min(take, max));
      open.pos += take + 1;
      if (open.buffer[open.pos] == '\n') ++open.pos;
      return;
    }
  }
  for (;;) {
    if (open.pos == open.end && !Fill(file, open)) return;
    const char* start = open.buffer.data() + open.pos;
    std::size_t avail = open.end - open.pos;
    const char* cr = static_cast<const char*>(std::memchr(start, '\r', avail));
    std::size_t scan = cr != nullptr ? static_cast<std::size_t>(cr - start) : avail;
    const char* ctrl_z = static_cast<const char*>(std::memchr(start, kCtrlZ, scan));
    std::size_t take = ctrl_z != nullptr ? static_cast<std::size_t>(ctrl_z - start) : scan;
    if (line.size() < max) AppendToLine(file, line, start, std::min(take, max - line.size()));
    if (ctrl_z != nullptr) {
      open.pos += take;  // the Ctrl-Z stays: the text ends there
      open.saw_ctrl_z = true;
      return;
    }
    if (cr == nullptr) {
      open.pos = open.end;
      CheckBreak();  // a line of many blocks is no reason to wait for Ctrl-Break
      continue;
    }
    open.pos += take + 1;
    PassLf(file, open);
    return;
  }
}

// SYSOPKIT_MAX_LINE: the most bytes a line read may hold; none by default.
std::size_t LineLimitSetting() {
  const char* setting = std::getenv("SYSOPKIT_MAX_LINE");
  if (setting == nullptr || *setting == '\0') return std::string::npos;
  char* end = nullptr;
  const unsigned long long limit = std::strtoull(setting, &end, 10);
  return end != nullptr && *end == '\0' ? static_cast<std::size_t>(limit) : std::string::npos;
}

// A file's state, open in mode on fd, with its buffer.
std::unique_ptr<Open> NewOpen(FileMode mode, std::size_t buffer_size) {
  auto open = std::make_unique<Open>();
  open->mode = mode;
  if (mode == FileMode::kRead) open->line_limit = LineLimitSetting();
  open->buffer.resize(std::max<std::size_t>(buffer_size, 1));
  return open;
}

// Opens the file at a host path for reading: a FIFO waits for its writer
// (unless wait is kNever) and Ctrl-Break ends the wait (CtrlBreak); a missing
// file raises 2, a missing directory 3, a directory 5.
void OpenHostDescriptor(Open& open, const std::string& host_path, const std::string& name,
                        OpenWait wait) {
  do {
    // A FIFO is read as Linux tools read it: the open waits for its writer,
    // and Ctrl-Break ends the wait; unless the caller wants no wait at all.
    open.owned.fd =
        Sys().open(host_path.c_str(),
                   O_RDONLY | kOpenBaseFlags | (wait == OpenWait::kNever ? O_NONBLOCK : 0), 0);
  } while (open.owned.fd < 0 && BreakOrRetry(errno));
  if (open.owned.fd < 0) ThrowPathErrno(errno, "open", name, host_path);
  open.fd = open.owned.fd;
  struct stat st {};
  const bool looked = fstat(open.fd, &st) == 0;
  if (looked && S_ISDIR(st.st_mode)) {
    ThrowDos(kErrAccessDenied, "open", name, std::strerror(EISDIR));
  }
  open.is_device = !(looked && S_ISREG(st.st_mode));
  // Read from its start to its end: the kernel reads ahead further.
  if (!open.is_device) posix_fadvise(open.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

TextFile OpenHostForReading(std::string host_path, std::string_view name, OpenWait wait,
                            std::size_t buffer_size) {
  TextFile file;
  file.name = std::string(name);
  auto open = NewOpen(FileMode::kRead, buffer_size);
  if (!host_path.empty()) {
    file.host_path = std::move(host_path);
    OpenHostDescriptor(*open, file.host_path, file.name, wait);
  } else {
    open->fd = STDIN_FILENO;
    struct stat st {};
    open->is_device = fstat(open->fd, &st) == 0 && !S_ISREG(st.st_mode);
  }
  file.open = std::move(open);
  return file;
}

}  // namespace

TextFile::Open::~Open() {
  if (mode != FileMode::kWrite) return;
  try {
    FlushBuffer(*this, std::string());
  } catch (const DosError&) {
  } catch (const CtrlBreak&) {
    MarkBreak();  // a close cannot raise it; the next check does
  }
}

TextFile::TextFile() = default;
TextFile::TextFile(TextFile&&) noexcept = default;
TextFile& TextFile::operator=(TextFile&&) noexcept = default;
TextFile::~TextFile() = default;

TextFile OpenForReading(std::string_view name, std::size_t buffer_size) {
  if (IsPrinterName(name))
    ThrowDos(kErrAccessDenied, "open", std::string(name), "the printer cannot be read");
  return OpenHostForReading(name.empty() ? std::string() : HostPath(name), name, OpenWait::kWait,
                            buffer_size);
}

TextFile OpenForReadingHost(const std::string& host_path, std::string_view name, OpenWait wait) {
  if (host_path.empty())
    ThrowDos(kErrFileNotFound, "open", std::string(name), "no file name given");
  return OpenHostForReading(host_path, name, wait, kTextBufferSize);
}

TextFile CreateForWriting(std::string_view name) {
  TextFile file;
  file.name = std::string(name);
  auto open = NewOpen(FileMode::kWrite, kTextBufferSize);
  if (name.empty()) {
    open->fd = STDOUT_FILENO;
    open->is_device = true;
    // A terminal gets glyphs: lines from the air hold any byte. Scripts
    // read a file or pipe byte for byte.
    if (isatty(STDOUT_FILENO) == 1)
      open->glyphs = LocaleUsesUtf8() ? Glyphs::kUtf8 : Glyphs::kAscii;
  } else if (IsPrinterName(name)) {
    open->printer = std::make_unique<Printer>();
    OpenPrinter(*open->printer);
    open->fd = open->printer->fd.fd;
    open->is_device = true;
  } else {
    file.host_path = HostPath(name);
    open->owned = OpenForWritingHost(file.host_path, "create", file.name, Missing::kCreate);
    open->fd = open->owned.fd;
    struct stat st {};
    if (fstat(open->fd, &st) == 0 && !S_ISREG(st.st_mode)) open->is_device = true;
  }
  file.open = std::move(open);
  return file;
}

void Close(TextFile& file) {
  if (!file.open) ThrowDos(kErrFileNotOpen, "close", file.name, "file not open");
  const std::string shown = Shown(file);
  std::unique_ptr<Open> open = std::move(file.open);
  if (open->mode == FileMode::kWrite) FlushBuffer(*open, shown);  // on a failure ~Open closes
  // A print job ends here: a printer command that failed says so now.
  if (open->printer) ClosePrinter(*open->printer);
  // The file's own descriptor is closed here, where its error can be seen.
  if (const int err = sysopkit::Close(open->owned); err != 0) ThrowErrno(err, "close", file.name);
}

void CloseUnwritten(TextFile& file) noexcept {
  if (file.open) file.open->pos = 0;
  file.open.reset();
}

void FlushAndSync(TextFile& file) {
  if (!file.open) ThrowDos(kErrFileNotOpen, "flush", file.name, "file not open");
  Open& open = *file.open;
  if (open.mode != FileMode::kWrite) return;
  FlushBuffer(file);
  if (open.owned.fd >= 0 && !open.is_device && Sys().fsync(open.fd) != 0)
    ThrowErrno(errno, "flush", file.name);
}

void Flush(TextFile& file) {
  if (!file.open) ThrowDos(kErrFileNotOpen, "flush", file.name, "file not open");
  if (file.open->mode == FileMode::kWrite) FlushBuffer(file);
}

TextFile TextFileOnDescriptor(Descriptor fd, std::string name, std::string host_path,
                              FileMode mode) {
  TextFile file;
  file.name = std::move(name);
  file.host_path = std::move(host_path);
  auto open = NewOpen(mode, kTextBufferSize);
  open->fd = fd.fd;
  open->owned = std::move(fd);
  file.open = std::move(open);
  return file;
}

void ReadGzipAsText(TextFile& file) {
  Open& open = Readable(file, "read");
  if (open.pos != 0 || open.end != 0 || open.at_physical_end || open.gzip.stream) return;
  open.sniff_gzip = true;
  if (open.buffer.size() < 2) open.buffer.resize(2);  // room for the magic
}

void SetWriteBehind(TextFile& file, bool on) {
  if (file.open) file.open->write_behind = on;
}

int DescriptorOf(const TextFile& file) { return file.open ? file.open->fd : -1; }

bool IsDevice(const TextFile& file) { return file.open && file.open->is_device; }

std::size_t HeldBytes(const TextFile& file) {
  return file.open && file.open->mode == FileMode::kWrite ? file.open->pos : 0;
}

bool IsEof(TextFile& file) {
  Open& open = Readable(file, "eof");
  if (open.saw_ctrl_z) return true;
  if (open.pos == open.end && !Fill(file, open)) return true;
  return open.buffer[open.pos] == kCtrlZ;
}

std::string ReadLine(TextFile& file) {
  std::string line;
  ReadLineUpTo(file, line, std::string::npos);
  return line;
}

void ReadLine(TextFile& file, std::string& line) { ReadLineUpTo(file, line, std::string::npos); }

std::string_view ReadLineView(TextFile& file, std::string& spill, std::size_t max) {
  Open& open = Readable(file, "read");
  if (open.saw_ctrl_z) return {};
  if (open.pos == open.end && !Fill(file, open)) return {};
  // The common case: the whole line and its CR lie in the buffer, before
  // any Ctrl-Z.
  const char* start = open.buffer.data() + open.pos;
  const char* cr =
      open.pos < open.text_end
          ? static_cast<const char*>(std::memchr(start, '\r', open.text_end - open.pos))
          : nullptr;
  if (cr != nullptr) {
    const auto take = static_cast<std::size_t>(cr - start);
    CheckLineLimit(file, std::min(take, max));
    open.pos += take + 1;
    if (open.pos < open.end) {
      if (open.buffer[open.pos] == '\n') ++open.pos;
      return {start, std::min(take, max)};
    }
    // The CR ends the buffer: an LF may begin the next block, which the
    // next read would put over the line, so the line moves out first.
    spill.clear();
    AppendToLine(file, spill, start, std::min(take, max));
    PassLf(file, open);
    return spill;
  }
  ReadLineUpTo(file, spill, max);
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

std::string_view BufferedText(TextFile& file) {
  Open& open = Readable(file, "read");
  if (open.saw_ctrl_z) return {};
  if (open.pos == open.end && !Fill(file, open)) return {};
  if (open.pos >= open.text_end) return {};
  return {open.buffer.data() + open.pos, open.text_end - open.pos};
}

void SkipLinesBefore(TextFile& file, std::size_t offset) {
  Open& open = Readable(file, "read");
  if (open.saw_ctrl_z || open.pos >= open.text_end) return;
  const char* start = open.buffer.data() + open.pos;
  const void* cr = memrchr(start, '\r', std::min(offset, open.text_end - open.pos));
  if (cr == nullptr) return;
  open.pos = static_cast<std::size_t>(static_cast<const char*>(cr) - open.buffer.data()) + 1;
  PassLf(file, open);
}

void WriteText(TextFile& file, std::string_view text) {
  Open& open = Writable(file);
  AppendText(file, open, text);
  if (open.is_device) FlushBuffer(file);
}

void WriteLine(TextFile& file, std::string_view text) {
  Open& open = Writable(file);
  AppendText(file, open, text);
  // The standard output ends its lines the host's way; files get CR LF.
  Append(file, open, IsStandardOutput(open) ? std::string_view("\n") : std::string_view("\r\n"));
  if (open.is_device) FlushBuffer(file);
}

WriteRoomSpan WriteRoom(TextFile& file, std::size_t least) {
  Open& open = Writable(file);
  if (open.buffer.size() - open.pos < least) FlushBuffer(file);
  char* const begin = open.buffer.data() + open.pos;
  return {begin, open.buffer.data() + open.buffer.size()};
}

void HoldWritten(TextFile& file, std::size_t size) {
  Open& open = Writable(file);
  if (size == 0) return;
  if (open.glyphs == Glyphs::kNone) {
    open.pos += size;
  } else {
    // The bytes are shown as glyphs: they leave the room for the glyphs' place.
    const std::string bytes(open.buffer.data() + open.pos, size);
    AppendText(file, open, bytes);
  }
  if (open.is_device) FlushBuffer(file);
}

void WriteTextInPlace(TextFile& file, std::string_view text) {
  Open& open = Writable(file);
  if (open.glyphs != Glyphs::kNone) {
    AppendText(file, open, text);
    if (open.is_device) FlushBuffer(file);
    return;
  }
  if (text.empty()) return;
  FlushBuffer(file);
  WriteBytes(open, text.data(), text.size(), Shown(file));
}

bool HasTextAfterCtrlZ(TextFile& file) {
  Open& open = Readable(file, "read");
  for (;;) {
    for (std::size_t i = open.pos; i < open.end; ++i) {
      if (open.buffer[i] != kCtrlZ) return true;
    }
    open.pos = open.end;
    if (!Fill(file, open)) return open.gzip_rest_text;
  }
}

std::uint32_t FileTimeStamp(const TextFile& file) {
  if (!file.open) ThrowDos(kErrFileNotOpen, "time", file.name, "file not open");
  struct stat st {};
  if (fstat(file.open->fd, &st) != 0) ThrowErrno(errno, "time", file.name);
  return PackDosTime(st.st_mtime);
}

}  // namespace sysopkit
