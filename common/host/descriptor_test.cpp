#include "common/host/descriptor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace sysopkit {
namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(DescriptorTest, ClosesOnEveryWayOutUnlessReleased) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  { Descriptor read_end(fds[0]); }
  EXPECT_FALSE(IsOpen(fds[0]));

  Descriptor write_end(fds[1]);
  Descriptor moved = std::move(write_end);
  EXPECT_EQ(write_end.fd, -1);
  EXPECT_TRUE(IsOpen(fds[1]));
  const int kept = Release(moved);
  EXPECT_EQ(kept, fds[1]);
  EXPECT_EQ(Close(moved), 0);  // nothing left to close
  EXPECT_TRUE(IsOpen(kept));
  Descriptor again(kept);
  EXPECT_EQ(Close(again), 0);
  EXPECT_FALSE(IsOpen(kept));
}

// A pipe that is not blocking takes a little at a time; the rest must follow
// as the reader makes room, and every byte arrive in order.
TEST(DescriptorTest, WriteAllWritesEverythingThroughAFullPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Descriptor read_end(fds[0]);
  Descriptor write_end(fds[1]);
  ASSERT_EQ(fcntl(write_end.fd, F_SETFL, O_NONBLOCK), 0);
  std::string data;
  for (int i = 0; data.size() < 1000000; ++i) data += std::to_string(i) + ",";
  std::string got;
  std::thread reader([&] {
    char block[4096];
    for (;;) {
      const ssize_t n = read(read_end.fd, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      got.append(block, static_cast<std::size_t>(n));
    }
  });
  EXPECT_EQ(WriteAll(write_end.fd, data), 0);
  Close(write_end);
  reader.join();
  EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes";
}

TEST(DescriptorTest, WriteAllGivesTheErrnoOfAFailedWrite) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Descriptor read_end(fds[0]);
  Descriptor write_end(fds[1]);
  EXPECT_EQ(WriteAll(read_end.fd, "x"), EBADF);  // the read end takes no writes
  EXPECT_EQ(WriteAll(write_end.fd, ""), 0);
  Close(read_end);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(WriteAll(write_end.fd, "x"), EPIPE);
  signal(SIGPIPE, SIG_DFL);
}

}  // namespace
}  // namespace sysopkit
