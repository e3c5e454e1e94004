#include "common/printer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/bounded_string.h"
#include "common/command_line.h"
#include "common/descriptor.h"
#include "common/ctrl_break.h"
#include "common/dos_error.h"
#include "common/file_ops.h"
#include "common/process.h"
#include "common/sys_calls.h"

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

void StartCommand(Printer& printer, std::string_view command) {
  ProgramStart start{.argv = SplitWords(command)};
  if (start.argv.empty()) NotReady("no printer command in SYSOPKIT_LPT1");
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) NotReady(std::strerror(errno));
  Descriptor read_end(fds[0]);
  Descriptor write_end(fds[1]);
  start.in = read_end.fd;
  // What the command says (a spool request number) would spoil the screen.
  start.out = kNullDevice;
  pid_t pid = -1;
  const int err = StartProgram(start, pid);
  Close(read_end);
  if (err != 0) NotReady(start.argv[0] + ": " + std::strerror(err));
  printer.fd = std::move(write_end);
  printer.child = pid;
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

Printer::~Printer() { ClosePrinter(*this); }

bool IsPrinterName(std::string_view name) {
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  return EqualNoCase(name, kPrinterName);
}

void OpenPrinter(Printer& printer) {
  ClosePrinter(printer);
  printer.setting = PrinterSetting();
  if (printer.setting[0] == '|') {
    StartCommand(printer, std::string_view(printer.setting).substr(1));
  } else {
    OpenDevice(printer, printer.setting);
  }
}

void WriteToPrinter(Printer& printer, std::string_view text) {
  if (printer.fd.fd < 0) ThrowDos(kErrDeviceWriteFault, "write", kPrinterName, "printer not open");
  const int err = WriteAllNoSigpipe(printer.fd.fd, text);
  if (err != 0) ThrowDos(kErrDeviceWriteFault, "write", kPrinterName, std::strerror(err));
}

void ClosePrinter(Printer& printer) {
  Close(printer.fd);
  if (printer.child > 0) {
    // The command's result tells nothing the writes have not.
    WaitForProgram(printer.child);
    printer.child = -1;
  }
}

}  // namespace sysopkit
