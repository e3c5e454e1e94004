#include "common/files/printer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/host/bounded_string.h"
#include "common/host/command_line.h"
#include "common/signals/ctrl_break.h"
#include "common/host/descriptor.h"
#include "common/host/dos_error.h"
#include "common/files/file_policy.h"
#include "common/signals/process.h"
#include "common/host/sys_calls.h"

namespace sysopkit {

namespace {

constexpr const char* kPrinterName = "LPT1";

std::string PrinterSetting() {
  const char* setting = std::getenv("SYSOPKIT_LPT1");
  if (setting == nullptr || *setting == '\0') return "/dev/lp0";
  return setting;
}

[[noreturn]] void NotReady(const std::string& reason) {
  ThrowDos(kErrDriveNotReady, "open", kPrinterName, reason);
}

// The most of a command's standard error that is read for its first line.
constexpr std::size_t kErrorsKept = 4096;

// Checks the command of the setting now; it starts at the first write.
void PrepareCommand(Printer& printer, std::string_view command) {
  ProgramStart start{.argv = SplitWords(command)};
  if (start.argv.empty()) NotReady("no printer command in SYSOPKIT_LPT1");
  if (const int err = FindProgram(start); err != 0) {
    NotReady(start.argv[0] + ": " + std::strerror(err));
  }
  printer.command = std::move(start.argv);
}

void StartCommand(Printer& printer) {
  ProgramStart start{.argv = std::move(printer.command)};
  printer.command.clear();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) NotReady(std::strerror(errno));
  Descriptor read_end(fds[0]);
  Descriptor write_end(fds[1]);
  // What the command says on its standard error would spoil the screen: it
  // is kept, and read when the command has ended. What it says on its
  // standard output (a spool request number) is dropped.
  Descriptor errors(CaptureFile());
  if (errors.fd < 0) NotReady(std::strerror(errno));
  start.in = read_end.fd;
  start.out = kNullDevice;
  start.err = errors.fd;
  pid_t pid = -1;
  const int err = StartProgram(start, pid);
  Close(read_end);
  if (err != 0) NotReady(start.argv[0] + ": " + std::strerror(err));
  printer.fd = std::move(write_end);
  printer.errors = std::move(errors);
  printer.child = pid;
}

// The first line that is not empty of what the command said, or "".
std::string FirstLine(const std::string& said) {
  std::size_t from = 0;
  while (from < said.size()) {
    std::size_t end = said.find('\n', from);
    if (end == std::string::npos) end = said.size();
    std::string line = said.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) return line;
    from = end + 1;
  }
  return {};
}

// Ends the job: the command's input closed, and the command waited for.
// Gives "" when it ended well (or there was none), else why it failed.
std::string EndJob(Printer& printer) {
  Close(printer.fd);
  printer.command.clear();
  if (printer.child <= 0) return {};
  const ProgramEnd end = WaitForProgram(printer.child);
  printer.child = -1;
  const std::string said = ReadCaptured(printer.errors.fd, kErrorsKept);
  Close(printer.errors);
  if (end.result == 0) return {};
  std::string line = FirstLine(said);
  if (!line.empty()) return line;
  if (end.signal != 0) return "the printer command " + DescribeEnd(end);
  return "the printer command ended with exit status " + std::to_string(end.result);
}

void OpenDevice(Printer& printer, const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)) {
    NotReady(path + ": " + kReadOnlyReason);
  }
  // A missing device is a printer that is not there, never a file to create.
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC;
  if (path.rfind("/dev/", 0) != 0) flags |= O_CREAT;
  Descriptor fd(Sys().open(path.c_str(), flags, 0666));
  if (fd.fd < 0) NotReady(path + ": " + std::strerror(errno));
  printer.fd = std::move(fd);
}

// WriteAll that does not let a command that has ended raise SIGPIPE: the
// signal is blocked for the writes, and one they left pending is taken back.
// The kernel raises it also for a write that the reader's end cut short,
// which returns a count, so a pending signal is looked for every time. A
// printer that keeps the write waiting ends it at Ctrl-Break.
int WriteAllNoSigpipe(int fd, std::string_view data) {
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  struct BlockedSigpipe {
    sigset_t& pipe_set;
    sigset_t old_set;
    ~BlockedSigpipe() {
      sigset_t pending;
      sigemptyset(&pending);
      if (!sigismember(&old_set, SIGPIPE) && sigpending(&pending) == 0 &&
          sigismember(&pending, SIGPIPE)) {
        const timespec no_wait{0, 0};
        while (sigtimedwait(&pipe_set, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
      }
      pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    }
  } blocked{pipe_set, {}};
  pthread_sigmask(SIG_BLOCK, &pipe_set, &blocked.old_set);
  return WriteAll(fd, data, AtBreak::kRaise);
}

}  // namespace

Printer::~Printer() { EndJob(*this); }

bool IsPrinterName(std::string_view name) {
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  return EqualNoCase(name, kPrinterName);
}

void OpenPrinter(Printer& printer) {
  ClosePrinter(printer);
  printer.setting = PrinterSetting();
  if (printer.setting[0] == '|') {
    PrepareCommand(printer, std::string_view(printer.setting).substr(1));
  } else {
    OpenDevice(printer, printer.setting);
  }
}

void WriteToPrinter(Printer& printer, std::string_view text) {
  if (printer.fd.fd < 0 && !printer.command.empty()) StartCommand(printer);
  if (printer.fd.fd < 0) ThrowDos(kErrDeviceWriteFault, "write", kPrinterName, "printer not open");
  const int err = WriteAllNoSigpipe(printer.fd.fd, text);
  if (err == 0) return;
  // A command that stopped reading has most likely failed: why, it says.
  if (printer.child > 0) {
    const std::string failed = EndJob(printer);
    if (!failed.empty()) ThrowDos(kErrDeviceWriteFault, "print", kPrinterName, failed);
  }
  ThrowDos(kErrDeviceWriteFault, "write", kPrinterName, std::strerror(err));
}

void ClosePrinter(Printer& printer) {
  const std::string failed = EndJob(printer);
  if (!failed.empty()) ThrowDos(kErrDeviceWriteFault, "print", kPrinterName, failed);
}

}  // namespace sysopkit
