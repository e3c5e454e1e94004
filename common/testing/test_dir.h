// Test support: a fresh temporary directory that is the current directory
// while it lives, an environment setting for one test, whole-file reads and
// writes of bytes, text file lines, a file's time, a pseudo-terminal pair, a
// check of message text, and the DOS number of a failure. A failing set-up step throws
// std::runtime_error, which fails the test that made it.
#pragma once

#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/dos_error.h"

namespace sysopkit {

struct ScopedTempDir {
  ScopedTempDir();   // creates /tmp/sysopkit-XXXXXX and changes into it
  ~ScopedTempDir();  // changes back and removes it with everything in it
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  std::string path;
  std::string previous;
};

// Sets an environment variable while it lives (unsets it for a null value);
// the old value, or its absence, comes back afterwards.
struct ScopedEnv {
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  std::string name;
  std::string old_value;
  bool had_value = false;
};

// Writes bytes to path (creating or emptying it) with the given mode bits.
void WriteFileBytes(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// The bytes as the real gzip compresses them (gzip -c -n, one member); a
// failure of gzip throws.
std::string Gzipped(std::string_view bytes);

// The whole file's bytes; "" if it cannot be read.
std::string ReadFileBytes(const std::string& path);

bool FileExists(const std::string& path);

// The names in a directory ("." and ".." left out), in byte order; none when
// it cannot be read.
std::vector<std::string> DirectoryNames(const std::string& path = ".");

// The permission bits of the file at path (0 when it cannot be looked at).
unsigned ModeOf(const std::string& path);

// count lines "WORD line N" ended by CR LF: with thousands of them, more
// than one buffer of a service each way.
std::string NumberedLines(int count, std::string_view word);

// The local time of a date and time of day (month 1 to 12).
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second);

// Sets the file's change (and access) time.
void SetFileTime(const std::string& path, std::time_t time);

// A pseudo-terminal: a test types on the master side, the code under test
// reads or writes the slave side. Both are closed when it goes.
struct PtyPair {
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  void Type(std::string_view bytes) const;  // writes bytes to the master side
  int master = -1;
  int slave = -1;
};

// The lines joined, each ended by CR LF, as a text file holds them.
std::string Crlf(std::initializer_list<std::string_view> lines);
std::string Crlf(const std::vector<std::string>& lines);

// A stream in memory for the code under test to write to (file), whose text
// the test reads back (Text(), everything written so far). The one way the
// tests capture a program's standard output or error.
struct Captured {
  Captured();
  ~Captured();
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;
  std::string Text();
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* file = nullptr;
};

// Everything that can be read from fd until its end.
std::string ReadAllFrom(int fd);

// Waits until the clock the host stamps files with has passed the inode
// change time of path, so that a change made now moves it (a failure to
// read either is a test failure).
void WaitForTheStampClockToPass(const char* path);

// The process id a script wrote to path (its "$$" or "$!"), or -1.
int ProcessIdIn(const std::string& path);

// Whether the process runs no more: there is none of that id, or only its
// zombie is left for its parent to reap.
bool ProcessGone(int pid);

// The process id of a process that has ended: a child of the test, reaped,
// so that no process has that id for a while (a killed run's, say).
int EndedProcessId();

// Whether every byte of text is printable ASCII (20h to 7Eh) or LF: what a
// program's messages may hold, whatever names they carry.
bool OnlyPrintableLines(std::string_view text);

// The kinds of node that are no regular file, as the services name them in
// their refusals ("not a regular file: it is a FIFO").
constexpr const char* kSpecialNodeKinds[] = {"a FIFO", "a character device", "a directory",
                                             "a socket"};

// Makes a node of one of kSpecialNodeKinds at path; false when it cannot be
// made (a device needs root). A device is 1,3 (null), never a real disk.
bool MakeSpecialNode(std::string_view kind, const std::string& path);

// The DOS number of the DosError that f raises, or -1 when it raises none.
template <typename F>
int DosCodeOf(F f) {
  try {
    f();
  } catch (const DosError& e) {
    return e.code;
  }
  return -1;
}

}  // namespace sysopkit
