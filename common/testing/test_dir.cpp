/*
 * Gives tests a scratch directory, whole-file reads and writes, pseudo-terminals, temporary
 * environment values and probes of files and processes. Most setup helpers throw when a system
 * call fails, while the probes answer with an empty, zero or false value. The current directory
 * and the environment belong to the whole process, so scoped objects that change them must end in
 * the reverse order of their making.
 */
#include "common/testing/test_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/host/descriptor.h"

namespace sysopkit {

namespace {

// The message takes its reason from errno, so nothing that may change errno should run between the
// failed call and this one.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

ScopedTempDir::ScopedTempDir() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) Fail("getcwd");
  previous = cwd;
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/sysopkit-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) Fail("mkdtemp");
  path = tmpl;
  if (chdir(path.c_str()) != 0) Fail("chdir " + path);
}

ScopedTempDir::~ScopedTempDir() {
  namespace fs = std::filesystem;
  // Leaves the directory before it is removed, so that the process does not stay in a deleted one.
  if (chdir(previous.c_str()) != 0) {
    // Nothing to be done in a destructor; the removal below needs no cwd.
  }
  std::error_code ec;
  // A directory without owner write or search permission could not be emptied.
  for (auto it = fs::recursive_directory_iterator(path, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows links, so without the second test the permissions of a link's target
    // outside the tree could change. The permissions are added before the increment steps into the
    // directory.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path, ec);
}

void WriteFileBytes(const std::string& path, std::string_view bytes, unsigned mode) {
  struct stat st {};
  // Lets a file left read-only by an earlier call be opened for writing again.
  if (stat(path.c_str(), &st) == 0) chmod(path.c_str(), 0600);
  Descriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.fd < 0) Fail("open " + path);
  // WriteAll gives the error number as its result; storing it in errno lets Fail name the reason.
  if ((errno = WriteAll(fd.fd, bytes)) != 0) Fail("write " + path);
  if ((errno = Close(fd)) != 0) Fail("close " + path);
  // The mode is set last, so even a mode without write permission can be asked for, and the umask
  // does not alter it.
  if (chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) Fail("chmod " + path);
}

std::string ReadFileBytes(const std::string& path) {
  Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // A file that cannot be opened reads as empty; FileExists tells the two apart.
  return fd.fd < 0 ? "" : ReadAllFrom(fd.fd);
}

std::string Gzipped(std::string_view bytes) {
  char path[] = "/tmp/sysopkit-gzip-XXXXXX";
  Descriptor fd(mkstemp(path));
  if (fd.fd < 0) Fail("mkstemp");
  const std::string plain = path;
  WriteFileBytes(plain, bytes);
  // The input goes through a file because popen gives a pipe in one direction only. With -n gzip
  // stores no name or time, so equal input gives equal output.
  const std::string command = "gzip -c -n < " + plain;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) Fail("popen gzip");
  // The output is read to its end before pclose waits; otherwise gzip could block on a full pipe.
  const std::string compressed = ReadAllFrom(fileno(pipe));
  const int status = pclose(pipe);
  unlink(plain.c_str());
  if (status != 0) throw std::runtime_error("gzip failed: " + command);
  return compressed;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> DirectoryNames(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare with a fixed list. An unreadable
  // directory gives an empty one.
  std::sort(names.begin(), names.end());
  return names;
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  // A missing file gives 0, the same as a file with no permission bits.
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string NumberedLines(int count, std::string_view word) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += word;
    text += " line " + std::to_string(i) + "\r\n";
  }
  return text;
}

std::string Crlf(std::initializer_list<std::string_view> lines) {
  std::string bytes;
  for (std::string_view line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

std::string Crlf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::string ReadAllFrom(int fd) {
  std::string bytes;
  char block[65536];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the loop as the end of input does, and the bytes read so far are returned.
    if (n <= 0) return bytes;
    bytes.append(block, static_cast<std::size_t>(n));
  }
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value makes mktime work out whether daylight saving time applies at that date.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void SetFileTime(const std::string& path, std::time_t time) {
  const timespec times[2] = {{time, 0}, {time, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) Fail("utimensat " + path);
}

PtyPair::PtyPair() {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) Fail("posix_openpt");
  // The slave side cannot be opened until the master has been granted and unlocked.
  if (grantpt(master) != 0 || unlockpt(master) != 0) Fail("unlockpt");
  slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) Fail("open pty slave");
}

PtyPair::~PtyPair() {
  if (slave >= 0) close(slave);
  if (master >= 0) close(master);
}

// Bytes written to the master reach the slave as keyboard input, so the terminal's settings, such
// as echo and signal keys, apply to them.
void PtyPair::Type(std::string_view bytes) const {
  if (WriteAll(master, bytes) != 0) Fail("write pty master");
}

}  // namespace sysopkit

namespace sysopkit {

ScopedEnv::ScopedEnv(const char* name_in, const char* value) : name(name_in) {
  // The old value is taken before setenv, which may invalidate getenv's pointer. The flag tells an
  // unset variable from an empty one.
  if (const char* old = std::getenv(name_in)) {
    had_value = true;
    old_value = old;
  }
  if (value != nullptr) {
    setenv(name_in, value, 1);
  } else {
    unsetenv(name_in);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_value) {
    setenv(name.c_str(), old_value.c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

bool OnlyPrintableLines(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Tab and CR are refused along with the other control bytes; an empty text passes.
    if (b != '\n' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

int ProcessIdIn(const std::string& path) {
  const std::string text = ReadFileBytes(path);
  const int pid = std::atoi(text.c_str());
  // atoi gives 0 for a missing, empty or non-numeric file, so all of these become -1.
  return pid > 0 ? pid : -1;
}

bool ProcessGone(int pid) {
  // Signal 0 only tests for existence. Any error but ESRCH, such as EPERM, means that the process
  // is there.
  if (kill(pid, 0) != 0) return errno == ESRCH;
  // /proc/PID/stat: "PID (NAME) STATE ...", the name may hold anything.
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  // The last parenthesis ends the name even if the name holds one: in "12 (a) b) Z" the state is
  // still found. A zombie counts as gone, and so does a process whose stat file has vanished
  // meanwhile.
  const std::size_t name_end = stat.rfind(')');
  return name_end == std::string::npos || stat.compare(name_end, 3, ") Z") == 0;
}

Captured::Captured() : file(open_memstream(&buffer, &size)) {
  if (file == nullptr) throw std::runtime_error("no memory stream");
}

Captured::~Captured() {
  // The stream must be closed before its buffer is freed, as closing it may still write there.
  std::fclose(file);
  std::free(buffer);
}

std::string Captured::Text() {
  // The buffer and size are brought up to date only by a flush or a close.
  std::fflush(file);
  return std::string(buffer, size);
}

void WaitForTheStampClockToPass(const char* path) {
  struct stat st {};
  ASSERT_EQ(stat(path, &st), 0);
  for (;;) {
    timespec now{};
    // Linux stamps files from this coarse clock, which moves in ticks. A finer clock would pass
    // the stamp while a new change could still get the same one.
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME_COARSE, &now), 0);
    if (now.tv_sec > st.st_ctim.tv_sec ||
        (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec))
      return;
    const timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

int EndedProcessId() {
  const pid_t pid = fork();
  // _exit skips the exit handlers and the stdio buffers that the child copied from the test.
  if (pid == 0) _exit(0);
  // Waiting reaps the child, so its number belongs to no process, not even a zombie, when it is
  // returned.
  if (pid < 0 || waitpid(pid, nullptr, 0) != pid) throw std::runtime_error("no child");
  return pid;
}

bool MakeSpecialNode(std::string_view kind, const std::string& path) {
  if (kind == "a FIFO") return mkfifo(path.c_str(), 0644) == 0;
  if (kind == "a directory") return mkdir(path.c_str(), 0755) == 0;
  // Making a device node needs privilege, so an ordinary user gets false here.
  if (kind == "a character device") return mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
  if (kind == "a socket") {
    sockaddr_un address{};
    // The path must leave room for its ending NUL, which the copy below includes.
    if (path.size() >= sizeof address.sun_path) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The node made by bind stays in the file system after the socket is closed.
    close(fd);
    return made;
  }
  return false;
}

}  // namespace sysopkit
