/*
 * Turns captured program output, directory listings, text files and exit states into counts and
 * texts for a nightly journal. Output is walked through ForEachLine, which the two file counts and
 * JournalLines share, so they agree on where a line ends. CountTextLines reads from disk instead,
 * and FailedEndText takes its wording from DosErrorMeaning. No state is kept between calls.
 */
#include "nightly/results.h"

#include <algorithm>
#include <unordered_set>

#include "common/host/dos_error.h"
#include "common/host/message.h"
#include "common/files/text_file.h"

namespace sysopkit {
namespace {

constexpr std::string_view kRuntimeError = "Runtime error ";

// Calls f for each line of a program's output (ended by LF, a CR before it
// dropped, the last one also without an LF).
template <typename F>
void ForEachLine(std::string_view out, F f) {
  while (!out.empty()) {
    const std::size_t end = out.find('\n');
    std::string_view line = out.substr(0, end);
    // The LF is skipped with its line, so "a\n" gives one line and no empty one after it, while
    // "a\n\n" gives "a" and "".
    out = end == std::string_view::npos ? std::string_view() : out.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
  }
}

std::size_t LinesBesidesErrors(std::string_view out) {
  std::size_t count = 0;
  ForEachLine(out, [&](std::string_view line) {
    if (!line.starts_with(kRuntimeError)) ++count;
  });
  return count;
}

}  // namespace

std::size_t AgemoveFilesListed(std::string_view out) {
  const std::size_t lines = LinesBesidesErrors(out);
  // The guard keeps the unsigned subtraction from wrapping when there was no output, or nothing
  // but error lines.
  return lines == 0 ? 0 : lines - 1;
}

std::size_t MsgsplitFilesWritten(std::string_view out) { return LinesBesidesErrors(out); }

// Names are compared byte for byte, case included, and a name that stands twice in before counts
// twice when it is gone.
std::size_t NamesGone(const std::vector<std::string>& before,
                      const std::vector<std::string>& after) {
  const std::unordered_set<std::string> left(after.begin(), after.end());
  return static_cast<std::size_t>(std::count_if(
      before.begin(), before.end(), [&](const std::string& name) { return !left.contains(name); }));
}

std::optional<TextLineCount> CountTextLines(const std::string& host_path) {
  try {
    TextFile file = OpenForReadingHost(host_path, host_path, OpenWait::kNever);
    TextLineCount count;
    std::string spill;
    while (!IsEof(file)) {
      const std::string_view line = ReadLineView(file, spill);
      ++count.lines;
      if (!line.empty()) ++count.not_empty;
      if (!line.empty() && line.back() == ' ') ++count.trailing_blank;
    }
    Close(file);
    return count;
  } catch (const DosError&) {
    // A failure part way through drops the counts made so far, so a caller cannot take a partial
    // count for a whole one.
    return std::nullopt;
  }
}

std::string DosErrorMeaning(int code) {
  switch (code) {
    case kErrFileNotFound: return "file not found";
    case kErrPathNotFound: return "path not found";
    case kErrTooManyOpenFiles: return "too many open files";
    case kErrAccessDenied: return "access denied";
    case kErrNotEnoughMemory: return "not enough memory";
    case kErrNoMoreFiles: return "no more files";
    case kErrDiskWrite: return "disk full";
    case kErrFileNotOpen: return "file not open";
    case kErrNotOpenForInput: return "file not open for input";
    case kErrNotOpenForOutput: return "file not open for output";
    case kErrDriveNotReady: return "device not ready";
    case kErrDeviceWriteFault: return "device write fault";
    case kErrDeviceReadFault: return "device read fault";
    case 255: return "Ctrl-Break, or keys that ran out";
    default: return "";
  }
}

std::string FailedEndText(const ProgramEnd& end) {
  // The signal is looked at first: a result of 137 with signal 9 is told as the signal, not as an
  // exit code.
  if (end.signal != 0) return DescribeEnd(end);
  const std::string meaning = DosErrorMeaning(end.result);
  return "exit code " + std::to_string(end.result) + (meaning.empty() ? "" : " (" + meaning + ")");
}

std::vector<std::string> JournalLines(std::string_view output) {
  std::vector<std::string> lines;
  std::size_t more = 0;
  ForEachLine(output, [&](std::string_view line) {
    if (line.empty()) return;
    // Empty lines have already returned, so they neither use up room nor add to the count of lines
    // left out.
    if (lines.size() == kJournalLines) {
      ++more;
      return;
    }
    const bool cut = line.size() > kJournalLineBytes;
    // The cut comes before the escaping, so an escape is not split in two; a line with escaped
    // bytes can therefore be longer than kJournalLineBytes when shown.
    lines.push_back(EscapeUnprintable(line.substr(0, kJournalLineBytes)) + (cut ? "..." : ""));
  });
  if (more > 0)
    lines.push_back("(" + std::to_string(more) + (more == 1 ? " more line)" : " more lines)"));
  return lines;
}

}  // namespace sysopkit
