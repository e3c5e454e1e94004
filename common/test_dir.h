// Test support: a fresh temporary directory that is the current directory
// while it lives, an environment setting for one test, whole-file reads and
// writes of bytes, and a check of message text.
#pragma once

#include <string>
#include <string_view>

#include "common/dos_error.h"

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

// The whole file's bytes; "" if it cannot be read.
std::string ReadFileBytes(const std::string& path);

bool FileExists(const std::string& path);

// Whether every byte of text is printable ASCII (20h to 7Eh) or LF: what a
// program's messages may hold, whatever names they carry.
bool OnlyPrintableLines(std::string_view text);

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
