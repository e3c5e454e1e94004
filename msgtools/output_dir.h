// The directory the message tools write their output files to, one file per
// message, many in a row.
//
// Every output file goes through the common layer's services. A file of a
// new name is made under that name, never replacing anything
// (new_output_file.h; a file of that name that comes meanwhile is replaced
// as below). A file of a name that is already there is replaced:
// written beside it and renamed over it, so it is whole, old or new, at
// every instant. A failure or Ctrl-Break leaves no partial file; a
// crash may leave a new one partly written, but its message file is erased
// only after every file of it is on disk, so the next run writes it again.
// An existing file is found by its name without regard to case, as on a DOS
// disk, and replaced where it is, under the name it has there. What may not
// be replaced is refused with DOS error 5 before anything is written: a
// directory, device, FIFO or socket, a read-only file, a symbolic link (never
// followed out of the directory) and a file the run reads (a message file,
// which the run holds open while it needs it, so its inode cannot be given
// to an output file meanwhile). The files are not synced one by one: the
// copies that replace files wait, closed, and are put in place in batches
// (kWaitingAtMost, or before a later message lands on a file whose copy
// waits), each batch after one sync of the file system, so that a power cut
// finds every file old or new; SyncOutputDir puts the rest in place and all
// of them on disk at once, before the message file that held them is erased.
//
// The directory is read at the first output file, so that an output
// directory that does not exist fails there, as creating that file would
// (DOS error 3). Every failure raises DosError naming the output file as
// shown, or CtrlBreak.
//
// What the directory holds is kept whole: every name found there at the
// start and every name the run writes there, each once, with a mark of the
// message files of this run whose message the file holds. A name is found
// in any case through a hash of it upper-cased, and every match of a hash
// is confirmed by the whole name, so that two names of one hash (which
// anyone can make, the hash having no secret) cost a comparison and never
// decide which file is which. Several names that differ only in case are
// each kept. The cost of a name is its bytes and 3 in a store of blocks of
// 64 KiB, and 8 bytes in a table at most seven eighths full: the name's
// length and 12 to 22 bytes, at most 31 while the table grows. While the
// directory is read at the start, the host's listing of it is held as well,
// as strings, given back as the names are stored: the peak was 133 bytes a
// name for 200,000 names of 61 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file_id.h"
#include "common/replace/new_output_file.h"
#include "common/replace/output_file.h"

namespace sysopkit {

// The names (see above): each stored as its mark, its length in two bytes
// and its bytes, in blocks; a table of open addressing over them, each slot
// 0 (empty) or the place of a name in the store plus one in its low 40 bits
// and the top 24 bits of the name's hash above.
struct NameSet {
  std::vector<std::string> blocks;   // the store, each block at most 64 KiB
  std::vector<std::uint64_t> slots;  // a power of two long
  std::size_t count = 0;
  // The hash of a name upper-cased; nullptr is std::hash. A test gives one
  // that makes names collide.
  std::uint64_t (*hash)(std::string_view upper) = nullptr;
};

// The marks of a name, as bits: the message files of this run whose message
// the file holds, byte for byte (kFirstFile, kSecondFile, or both); 0: none
// (a file from before the run).
constexpr unsigned kFirstFile = 1;
constexpr unsigned kSecondFile = 2;

// The mark of the run's message file numbered source (1 or 2).
constexpr unsigned SourceMark(unsigned source) { return source == 2 ? kSecondFile : kFirstFile; }

// Where a message's output file lands.
struct OutputLanding {
  std::string file_name;  // its name in the directory, as the file has it on disk
  bool exists = false;    // a file of that name is there: it is replaced
  // The marks of the file that is there (kFirstFile, kSecondFile): the
  // message files of this run whose message is in no file once it is
  // replaced with other bytes. 0: none.
  unsigned earlier = 0;
  std::uint64_t place = 0;  // of file_name in the names, plus one; 0: not among them
};

// The replacing copies that wait at most before they are put in place.
constexpr std::size_t kWaitingAtMost = 256;

struct OutputDir {
  OutputDir() = default;
  OutputDir(const OutputDir&) = delete;
  OutputDir& operator=(const OutputDir&) = delete;
  ~OutputDir() = default;  // the file not committed is abandoned, without raising

  std::string name;          // the directory as the sysop wrote it
  std::string host_path;     // where it is on the host
  bool opened = false;       // its names are read (at the first output file)
  NameSet names;             // every name in it, marked
  std::vector<FileId> kept;  // files never to be replaced
  bool written = false;      // a file has been put in place since the last sync

  // The output file being written: made under its new name (made), or
  // replacing a file of that name (replacing); one of them active.
  std::string shown_name;  // as the standard output shows it
  OutputLanding landing;   // where it goes
  NewOutputFile made;
  OutputFile replacing;
  WaitingCopies waiting;  // copies committed, their renames to come
};

// An output directory as the sysop wrote it; nothing is opened yet.
void SetOutputDir(OutputDir& dir, std::string_view name);

// The host path of the output directory name as the sysop wrote it ("" is
// the root). Raises as HostPath does.
std::string OutputDirHostPath(std::string_view name);

// Adds a file that no output file may replace (a message file of the run),
// given by its host path; a file that does not exist is ignored.
void KeepFile(OutputDir& dir, const std::string& host_path);
void KeepFileId(OutputDir& dir, const FileId& id);

// Finds where the output file file_name (one name, no directory part) lands:
// on the file of that name when there is one, else on one whose name differs
// only in case (the first in byte order when there are several), else on a
// new file of that name. Reads the directory first if it is not read yet;
// shown_name is shown if that fails.
OutputLanding FindOutputFile(OutputDir& dir, std::string_view file_name,
                             std::string_view shown_name);

// Begins the output file where FindOutputFile found it lands, shown as
// shown_name: checks what has that name now and makes the new file's copy.
void BeginMessageOutput(OutputDir& dir, const OutputLanding& landing, std::string_view shown_name);
// FindOutputFile and BeginMessageOutput in one.
void BeginMessageOutput(OutputDir& dir, std::string_view file_name, std::string_view shown_name);

// Writes line and CR LF to the output file.
void WriteMessageLine(OutputDir& dir, std::string_view line);

// Writes the rest and puts the file in place under its name, marked as
// holding a message of the run's message file numbered source (1 or 2).
// Gives the marks (kFirstFile, kSecondFile) of the message files whose
// message the earlier file held when this one replaced it with other bytes:
// that message is in no file now. 0: none (also when the earlier file held
// the same bytes, which then stand for the message of each file marked).
unsigned CommitMessageOutput(OutputDir& dir, unsigned source = 1);

// Drops the output file begun and not committed; never raises.
void AbandonMessageOutput(OutputDir& dir) noexcept;

// Puts the waiting copies in place (after one syncfs) and every output file
// put in place so far on disk (one syncfs of the directory's file system);
// nothing when none was.
void SyncOutputDir(OutputDir& dir);

// Puts the waiting copies in place as a failure ends the run, so that the
// files committed before it stand: without a stop at Ctrl-Break, and a
// failure of its own dropped (the copies not yet in place go, their files
// stay as they were). Never raises.
void PutWaitingOutput(OutputDir& dir) noexcept;

}  // namespace sysopkit
