// File descriptors: one that closes itself on every way out, and writing a
// whole buffer to one.
//
// Every descriptor the common layer opens for its own use is held in a
// Descriptor, so no failure path leaks it: one for the length of a call in
// a local, one that outlives the call in the state that owns it (a text
// file's, the printer's, the terminal's /dev/tty), which moves with it and
// closes when it goes. A descriptor given by someone else (the standard
// output, a test's) is kept as a plain int beside it and never closed.
//
// WriteAll is the one write loop of the common layer: it goes on after a
// short write, waits for a descriptor that is not blocking, and gives the
// errno of a failure, which the caller turns into its DosError. Both go
// through Sys() (sys_calls.h), so a test can fail them.
#pragma once

#include <string_view>

namespace sysopkit {

// Owns fd (-1: none) and closes it when it goes.
struct Descriptor {
  Descriptor() = default;
  explicit Descriptor(int fd_in) : fd(fd_in) {}
  Descriptor(Descriptor&& other) noexcept;
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
  int fd = -1;
};

// Gives up ownership: the descriptor is the caller's to close.
int Release(Descriptor& descriptor);

// Closes the descriptor now; gives 0, or the errno of a failed close (EINTR
// counts as closed, as Linux has closed it). Nothing to close gives 0.
int Close(Descriptor& descriptor);

// What a write cut short by a signal does: go on, or, when the signal was
// Ctrl-Break, raise CtrlBreak (and go on after any other signal).
enum class AtBreak { kGoOn, kRaise };

// Writes all of data to fd. Gives 0, or the errno of the write that failed;
// a write that takes nothing gives ENOSPC.
int WriteAll(int fd, std::string_view data, AtBreak at_break = AtBreak::kGoOn);

}  // namespace sysopkit
