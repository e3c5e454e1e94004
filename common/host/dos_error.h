// The run-time error of a failed file or device operation.
//
// Every service of the common layer that fails raises DosError: it carries the
// DOS error number that the operation maps to, what was being done, the file
// it was done to and the host system's own reason. The library never ends the
// process; each program's main catches DosError (and CtrlBreak) and turns it
// into the report and the exit code with ReportRuntimeError.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/signals/ctrl_break.h"  // CtrlBreak, the other way a service ends

namespace sysopkit {

// DOS error numbers used by the services.
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrTooManyOpenFiles = 4;
constexpr int kErrAccessDenied = 5;
constexpr int kErrNotEnoughMemory = 8;
constexpr int kErrNoMoreFiles = 18;
constexpr int kErrDiskWrite = 101;  // a write that was not completed (disk full)
constexpr int kErrFileNotOpen = 103;
constexpr int kErrNotOpenForInput = 104;
constexpr int kErrNotOpenForOutput = 105;
constexpr int kErrDriveNotReady = 152;
constexpr int kErrDeviceWriteFault = 160;
constexpr int kErrDeviceReadFault = 161;

struct DosError : std::runtime_error {
  DosError(int code, std::string operation, std::string file, std::string reason);
  int code;               // the DOS error number, also the exit code
  std::string operation;  // "open", "create", "read", "write", "erase", "rename", ...
  std::string file;       // the name as the program gave it
  std::string reason;     // the host's reason, e.g. strerror(errno)
};

// Raises DosError for a failed system call: the errno is mapped to its DOS
// number with DosCodeFromErrno and its strerror text becomes the reason.
[[noreturn]] void ThrowErrno(int err, const std::string& operation, const std::string& file);

// As ThrowErrno for a read that failed (of a file, a directory or the
// keyboard): EIO there is 161, a device read fault, where a write's is 160.
[[noreturn]] void ThrowReadErrno(int err, const std::string& operation, const std::string& file);

// As ThrowErrno for an operation on the host path of file, except that ENOENT
// becomes 3 (path not found) when the directory meant to hold it is missing.
[[noreturn]] void ThrowPathErrno(int err, const std::string& operation, const std::string& file,
                                 const std::string& host_path);

// Raises DosError with an explicit DOS number and reason.
[[noreturn]] void ThrowDos(int code, const std::string& operation, const std::string& file,
                           const std::string& reason);

// The DOS error number for a host errno: ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4,
// EACCES/EPERM/EISDIR/EEXIST/EROFS/EBUSY/ETXTBSY 5, ENOMEM 8, ENOSPC/EFBIG/EDQUOT 101,
// EIO 160, ENXIO/ENODEV 152; anything else 5.
int DosCodeFromErrno(int err);

// "Runtime error NNN at 0000:0000." without a line end. The location is
// always 0000:0000: there is no code address worth showing on this host.
std::string RuntimeErrorText(int code);

// "OPERATION FILE: REASON" ("OPERATION: REASON" when there is no file name),
// as a message gives it (before escaping, see message.h).
std::string ErrorMessageText(const DosError& error);

// Writes the report line (RuntimeErrorText and "\n") to out and the message
// "PROGRAM: " and ErrorMessageText to err, escaped (see message.h); returns
// the exit code, the number.
int ReportRuntimeError(const DosError& error, const char* program, std::FILE* out, std::FILE* err);

}  // namespace sysopkit
