// Text files as the BBS keeps them.
//
// A line ends at CR; one LF right after the CR belongs to that line end; a
// lone LF is an ordinary byte. A Ctrl-Z (1Ah) ends the text. Lines written end
// in CR LF. No character set conversion. Reading and writing go through large
// buffers. The name "LPT1" (any case) opens the printer for writing (see
// printer.h); an empty name stands for the standard output (writing) or the
// standard input (reading). The standard output, when it is a terminal, gets
// each byte written as its code-page 437 glyph (cp437.h; UTF-8 when the locale
// is, else printable ASCII and "?"), so that no byte of a file reaches the
// terminal as a control code; a file or pipe gets the bytes as they are.
//
// Every failure raises DosError: opening a missing file 2, a missing
// directory 3, too many files 4, a directory or a read-only file (no owner
// write bit, also for root) for writing 5, a disk that is full 101, use of a
// closed file 103, reading a file open for writing 104, writing a file open
// for reading 105, a line too long for the memory (or for the limit
// SYSOPKIT_MAX_LINE) 8: a line is held whole or not at all, and the memory a
// read takes is about twice its longest line at most, plus the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/descriptor.h"

namespace sysopkit {

struct Printer;

enum class FileMode { kClosed, kRead, kWrite };

// How the text written to a file is given: byte for byte, or each byte as its
// code-page 437 glyph in UTF-8 or in printable ASCII (a terminal).
enum class Glyphs { kNone, kUtf8, kAscii };

struct TextFile {
  TextFile() = default;
  TextFile(TextFile&&) noexcept;
  TextFile& operator=(TextFile&&) noexcept;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();  // writes what it can of the held bytes and closes, without raising

  std::string name;       // as the program gave it
  std::string host_path;  // where it is on the host
  FileMode mode = FileMode::kClosed;
  int fd = -1;
  bool owns_fd = false;    // false for the standard input and output
  bool is_device = false;  // writing: printer or standard output, passed on at every write;
                           // reading: no regular file (a pipe, FIFO or device)
  std::shared_ptr<Printer> printer;
  std::vector<char> buffer;
  std::size_t pos = 0;                         // reading: next byte in buffer; writing: bytes held
  std::size_t end = 0;                         // reading: bytes in buffer
  std::size_t text_end = 0;                    // reading: the first Ctrl-Z in buffer, or end
  std::size_t line_limit = std::string::npos;  // reading: the most bytes a line may hold
  bool write_behind = false;   // writing: a copy to be synced; its blocks go to disk as written
  std::uint64_t unsynced = 0;  // writing behind: bytes written since the last start of writeback
  bool at_physical_end = false;
  bool saw_ctrl_z = false;
  Glyphs glyphs = Glyphs::kNone;  // writing: the text's bytes shown as glyphs
  std::string shown;              // writing glyphs: the glyphs of one text
};

// Opens an existing file for reading.
TextFile OpenForReading(std::string_view name);

// Whether an open for reading waits for a FIFO's writer (as Linux tools
// read a FIFO; Ctrl-Break ends the wait), or never waits: the file is then
// opened non-blocking and nothing is read from it yet, for a caller that
// reads only a regular file and refuses the rest (see is_device).
enum class OpenWait { kWait, kNever };

// The same for a host path taken as it is (a match of a directory search,
// DirEntry::host_path), never mapped as a DOS name; name is shown in messages.
TextFile OpenForReadingHost(const std::string& host_path, std::string_view name,
                            OpenWait wait = OpenWait::kWait);

// An open for reading at the descriptor level, for a reader with its own
// buffering (loginq's log): the descriptor, and whether it is a regular file.
struct ReadDescriptor {
  Descriptor fd;
  bool regular = false;
};

// Opens the file at a host path for reading as OpenForReadingHost does: a
// FIFO waits for its writer (unless wait is kNever) and Ctrl-Break ends the
// wait (CtrlBreak); a missing file raises 2, a missing directory 3, a
// directory 5. name is shown in messages.
ReadDescriptor OpenDescriptorForReading(const std::string& host_path, std::string_view name,
                                        OpenWait wait = OpenWait::kWait);

// Creates a file for writing, emptying an existing one (refused with 5 when it
// is read-only).
TextFile CreateForWriting(std::string_view name);

// Flushes and closes. Closing a closed file raises 103.
void Close(TextFile& file);

// Flushes the buffer, and fsyncs a disk file so that its bytes are on disk.
void FlushAndSync(TextFile& file);

// Writes the held bytes out, without a sync.
void Flush(TextFile& file);

// Closes the file without writing the bytes it holds (a copy abandoned).
// Never raises.
void CloseDiscarding(TextFile& file) noexcept;

// A TextFile, open for reading or writing, on a descriptor it then owns (the
// files of the rewrite service, rewrite.h).
TextFile TextFileOnDescriptor(int fd, std::string name, std::string host_path, FileMode mode);

// True at the physical end or when the next byte is Ctrl-Z.
bool IsEof(TextFile& file);

// The bytes up to the next CR, Ctrl-Z or the physical end, whole; the CR and
// one LF after it are consumed. At the end it gives "".
std::string ReadLine(TextFile& file);

// As ReadLine, into line: its storage is reused, so reading line after line
// allocates only when a line is longer than all before it.
void ReadLine(TextFile& file, std::string& line);

// As ReadLine, without a copy where it can: the line as a view into the
// read buffer, or, for a line that crosses the end of the buffer, into
// spill. The view holds until the next read of file or change of spill.
std::string_view ReadLineView(TextFile& file, std::string& spill);

// As ReadLine, but keeps only the first max bytes (the rest of the line is
// skipped), as a BoundedString of that maximum receives it.
std::string ReadLineCut(TextFile& file, std::size_t max);

// As ReadLineCut, into line (its room is kept, for a loop over many lines).
void ReadLineCut(TextFile& file, std::size_t max, std::string& line);

// Writes text, then CR LF.
void WriteLine(TextFile& file, std::string_view text);

// Writes text without a line end.
void WriteText(TextFile& file, std::string_view text);

// True when bytes other than Ctrl-Z follow the Ctrl-Z that ended the text
// (IsEof after it); the file is read to its physical end.
bool HasTextAfterCtrlZ(TextFile& file);

// The packed DOS time stamp of the open file's last change.
std::uint32_t FileTimeStamp(const TextFile& file);

}  // namespace sysopkit
