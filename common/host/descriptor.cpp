/*
 * Ownership moves by taking the number and leaving -1 behind, so a moved-from or released
 * Descriptor closes nothing. Destruction, assignment and explicit closing all meet in Close.
 */
#include "common/host/descriptor.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>
#include <utility>

#include "common/signals/ctrl_break.h"
#include "common/host/sys_calls.h"

namespace sysopkit {

Descriptor::Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Without this test, assigning a descriptor to itself would close it and leave -1.
  if (this != &other) {
    Close(*this);
    fd = std::exchange(other.fd, -1);
  }
  return *this;
}

Descriptor::~Descriptor() { Close(*this); }

int Release(Descriptor& descriptor) { return std::exchange(descriptor.fd, -1); }

int Close(Descriptor& descriptor) {
  const int fd = Release(descriptor);
  if (fd < 0 || Sys().close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

int WriteAll(int fd, std::string_view data, AtBreak at_break) {
  while (!data.empty()) {
    const ssize_t n = Sys().write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (n == 0) {
      return ENOSPC;
    } else if (errno == EINTR) {
      if (at_break == AtBreak::kRaise) CheckBreak();
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Sleeps until fd has room, since retrying at once would spin on EAGAIN; a poll cut short by
      // a signal just leads to another write.
      pollfd pfd{fd, POLLOUT, 0};
      if (::poll(&pfd, 1, -1) < 0 && errno != EINTR) return errno;
    } else {
      return errno;
    }
  }
  return 0;
}

}  // namespace sysopkit
