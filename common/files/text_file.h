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
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/descriptor.h"

namespace sysopkit {

struct Printer;

enum class FileMode { kClosed, kRead, kWrite };

// How the text written to a file is given: byte for byte, or each byte as its
// code-page 437 glyph in UTF-8 or in printable ASCII (a terminal).
enum class Glyphs { kNone, kUtf8, kAscii };

// The size of a text file's buffer: big enough that reads and writes are few,
// small enough that what a read brings is still in the processor's cache when
// it is scanned.
constexpr std::size_t kTextBufferSize = std::size_t{1} << 16;

// An open text file, or a closed one (default-constructed, moved from, or
// closed). Its descriptor, buffer and place in the text are its own, known
// only to the functions below; moving a file moves all of it, and a file
// assigned over or destroyed while open writes what it can of the held bytes
// and closes, without raising.
struct TextFile {
  TextFile();
  TextFile(TextFile&&) noexcept;
  TextFile& operator=(TextFile&&) noexcept;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  std::string name;       // as the program gave it
  std::string host_path;  // where it is on the host
  // Reading a pipe, FIFO or device: called when a read is about to wait for
  // the writer, and again when a resize cuts the wait short (a screen is
  // brought up to date then, so that what was done so far is seen).
  std::function<void()> before_wait;

  struct Open;                 // the open file's state (text_file.cpp)
  std::unique_ptr<Open> open;  // none: closed
};

// Opens an existing file for reading. buffer_size is for tests (any size
// from 1 reads the same lines).
TextFile OpenForReading(std::string_view name, std::size_t buffer_size = kTextBufferSize);

// Whether an open for reading waits for a FIFO's writer (as Linux tools
// read a FIFO; Ctrl-Break ends the wait), or never waits: the file is then
// opened non-blocking and nothing is read from it yet, for a caller that
// reads only a regular file and refuses the rest (see IsDevice).
enum class OpenWait { kWait, kNever };

// The same for a host path taken as it is (a match of a directory search,
// DirEntry::host_path), never mapped as a DOS name; name is shown in messages.
TextFile OpenForReadingHost(const std::string& host_path, std::string_view name,
                            OpenWait wait = OpenWait::kWait);

// Reading: a file whose first two bytes are gzip's magic (1Fh 8Bh), whatever
// its name, is read as the text it compresses, member after member as gzip
// concatenates them, through the same buffer: every read below gives the
// lines of the plain file. The magic is told from the first bytes read, never
// by a seek, so a pipe or FIFO reads as before. Compressed data that is cut
// short, fails its check or has bytes after its last member raises 161 at the
// read that meets it, so no part passes for the whole. A Ctrl-Z ends the text
// here too, but the compressed data goes on to be checked: the read that
// brings the Ctrl-Z reads the rest through to the end of the last member (its
// text dropped, in a block of fixed size), so damage after the Ctrl-Z, or a
// check that fails over the text before it, raises 161 there. Called before
// the first read; a buffer of 1 byte grows to 2 (the magic).
void ReadGzipAsText(TextFile& file);

// Creates a file for writing, emptying an existing one (refused with 5 when it
// is read-only).
TextFile CreateForWriting(std::string_view name);

// Flushes and closes. Closing a closed file raises 103; closing the printer
// ends its print job, and raises 160 when the job's command failed.
void Close(TextFile& file);

// Closes without writing the bytes still held (a copy being abandoned), and
// without raising.
void CloseUnwritten(TextFile& file) noexcept;

// Flushes the buffer, and fsyncs a disk file so that its bytes are on disk.
void FlushAndSync(TextFile& file);

// Writes the held bytes out, without a sync.
void Flush(TextFile& file);

// A TextFile, open for reading or writing, on a descriptor that it takes
// over (the files of the rewrite services, rewrite.h and output_file.h).
TextFile TextFileOnDescriptor(Descriptor fd, std::string name, std::string host_path,
                              FileMode mode);

// Writing a copy that is to be synced: each block goes to the disk as it is
// written, so that the sync at the end has little left to wait for.
void SetWriteBehind(TextFile& file, bool on);

// The descriptor the open file reads or writes (-1 when closed), for a sync,
// a change of owner or bits, or a look at its times; the file keeps it.
int DescriptorOf(const TextFile& file);

// Reading: true when the file is no regular file (a pipe, FIFO or device).
// Writing: true for the printer, the standard output or any other device,
// which gets each write at once.
bool IsDevice(const TextFile& file);

// Writing: the bytes held in the buffer, not yet written.
std::size_t HeldBytes(const TextFile& file);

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
// spill. The view holds until the next read of file or change of spill. Of a
// line longer than max bytes only the first max are given (the rest is
// skipped, as ReadLineCut does).
std::string_view ReadLineView(TextFile& file, std::string& spill,
                              std::size_t max = std::string::npos);

// As ReadLine, but keeps only the first max bytes (the rest of the line is
// skipped), as a BoundedString of that maximum receives it.
std::string ReadLineCut(TextFile& file, std::size_t max);

// As ReadLineCut, into line (its room is kept, for a loop over many lines).
void ReadLineCut(TextFile& file, std::size_t max, std::string& line);

// For a pass that looks for lines in whole blocks (a fast search): the bytes
// of the text read but not yet given, from the start of the next line to the
// end of the buffer or the Ctrl-Z that ends the text; the next block is read
// when none are left. Empty at the end of the text. The view holds until the
// next read of file.
std::string_view BufferedText(TextFile& file);

// Moves past the lines that end (at their CR) before offset of what
// BufferedText gave, with one LF after their last CR: the next line read is
// the one in which offset stands. Nothing moves when no line ends before it.
void SkipLinesBefore(TextFile& file, std::size_t offset);

// Writes text, then CR LF.
void WriteLine(TextFile& file, std::string_view text);

// Writes text without a line end.
void WriteText(TextFile& file, std::string_view text);

// For a filter that builds its output in whole blocks (a fast copy), without
// a copy of its own: the free room of the buffer after the held bytes, at
// least least bytes of it (at most the buffer's size; the held bytes are
// written first when less is free). What is put there stays the file's only
// once HoldWritten counts it; the room holds until the next write or
// WriteRoom of file.
struct WriteRoomSpan {
  char* begin;
  char* end;
};
WriteRoomSpan WriteRoom(TextFile& file, std::size_t least);

// Counts the first size bytes (at most the room's) of the room WriteRoom
// gave as written, as WriteText(file, those bytes) would.
void HoldWritten(TextFile& file, std::size_t size);

// As WriteText, with text written from where it stands, after the held
// bytes, never copied into the buffer: for a long piece of a read buffer that
// goes out unchanged. (A file that shows glyphs gets them as WriteText
// writes them.)
void WriteTextInPlace(TextFile& file, std::string_view text);

// True when bytes other than Ctrl-Z follow the Ctrl-Z that ended the text
// (IsEof after it); the file is read to its physical end.
bool HasTextAfterCtrlZ(TextFile& file);

// The packed DOS time stamp of the open file's last change.
std::uint32_t FileTimeStamp(const TextFile& file);

}  // namespace sysopkit
