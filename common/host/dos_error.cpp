/*
 * Turns a failed host call into a DosError and a caught DosError into its report. The errno
 * helpers choose a DOS number, then throw with the strerror text as reason; the more special ones
 * handle their own case first and leave the rest to ThrowErrno. RuntimeErrorText supplies both the
 * exception's what() text and the line that ReportRuntimeError prints.
 */
#include "common/host/dos_error.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "common/host/host_dir.h"
#include "common/host/message.h"

namespace sysopkit {

namespace {

std::string WhatText(int code, const std::string& operation, const std::string& file,
                     const std::string& reason) {
  std::string text = RuntimeErrorText(code) + " " + operation;
  if (!file.empty()) text += " " + file;
  return text + ": " + reason;
}

}  // namespace

// The base class is initialized first, so WhatText reads the parameters while they are still
// whole; the members then move from them.
DosError::DosError(int code_in, std::string operation_in, std::string file_in,
                   std::string reason_in)
    : std::runtime_error(WhatText(code_in, operation_in, file_in, reason_in)),
      code(code_in),
      operation(std::move(operation_in)),
      file(std::move(file_in)),
      reason(std::move(reason_in)) {}

int DosCodeFromErrno(int err) {
  switch (err) {
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EMFILE:
    case ENFILE: return kErrTooManyOpenFiles;
    case ENOMEM: return kErrNotEnoughMemory;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return kErrDiskWrite;
    case EIO: return kErrDeviceWriteFault;
    case ENXIO:
    case ENODEV: return kErrDriveNotReady;
    default: return kErrAccessDenied;
  }
}

void ThrowErrno(int err, const std::string& operation, const std::string& file) {
  throw DosError(DosCodeFromErrno(err), operation, file, std::strerror(err));
}

void ThrowReadErrno(int err, const std::string& operation, const std::string& file) {
  if (err == EIO) throw DosError(kErrDeviceReadFault, operation, file, std::strerror(err));
  ThrowErrno(err, operation, file);
}

void ThrowPathErrno(int err, const std::string& operation, const std::string& file,
                    const std::string& host_path) {
  if (err == ENOENT) {
    // ENOENT alone does not tell a missing file from a missing directory, so the directory is
    // looked at: for nodir/missing.txt the stat fails and the code is 3 instead of 2.
    struct stat st {};
    std::string dir = HostDirectoryOf(host_path);
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      throw DosError(kErrPathNotFound, operation, file, std::strerror(err));
    }
  }
  ThrowErrno(err, operation, file);
}

void ThrowDos(int code, const std::string& operation, const std::string& file,
              const std::string& reason) {
  throw DosError(code, operation, file, reason);
}

std::string RuntimeErrorText(int code) {
  // The longest int has 11 characters, which with 14 on either side and the closing null fills
  // exactly 40.
  char text[40];
  std::snprintf(text, sizeof text, "Runtime error %03d at 0000:0000.", code);
  return text;
}

std::string ErrorMessageText(const DosError& error) {
  std::string text = error.operation;
  if (!error.file.empty()) text += " " + error.file;
  return text + ": " + error.reason;
}

int ReportRuntimeError(const DosError& error, const char* program, std::FILE* out, std::FILE* err) {
  std::fflush(out);
  std::fprintf(out, "%s\n", RuntimeErrorText(error.code).c_str());
  // Sent out before the message is written, so the report line comes first when both streams show
  // on one terminal.
  std::fflush(out);
  WriteMessage(err, program, ErrorMessageText(error));
  return error.code;
}

}  // namespace sysopkit
