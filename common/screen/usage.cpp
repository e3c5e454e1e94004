/*
 * Recognizes a command line that only asks for help or the version, builds the answer as one
 * string and writes it. AnswerUsageRequest drives the rest: it classifies the parameters, returns
 * at once when nothing was asked, and otherwise writes inside RunStdioProgram, whose result
 * becomes the exit code.
 */
#include "common/screen/usage.h"

#include <algorithm>
#include <cerrno>

#include "common/host/command_line.h"
#include "common/host/dos_error.h"
#include "common/screen/program_main.h"

namespace sysopkit {
namespace {

// The options every program takes, listed after its parameters.
const std::vector<UsageParameter> kUsageOptions = {
    {"--help, -h", "show this usage and end"},
    {"--version", "show the program's name and the suite's version and end"},
};

}  // namespace

std::string_view SuiteVersion() { return SYSOPKIT_VERSION; }

UsageRequest UsageRequestOf(const std::vector<std::string>& params) {
  // Checked first, so params[0] exists in the comparisons below.
  if (params.size() != 1) return UsageRequest::kNone;
  if (params[0] == "--help" || params[0] == "-h") return UsageRequest::kHelp;
  if (params[0] == "--version") return UsageRequest::kVersion;
  return UsageRequest::kNone;
}

std::string UsageText(const ProgramUsage& usage) {
  std::string text;
  constexpr std::string_view kLead = "Usage: ";
  for (std::size_t i = 0; i < usage.synopsis.size(); ++i) {
    // Later synopsis lines get seven spaces, the length of "Usage: ", so that they align.
    text += i == 0 ? kLead : std::string(kLead.size(), ' ');
    text += usage.synopsis[i];
    text += '\n';
  }
  // The shared options join the program's rows before measuring, so one width serves both.
  std::vector<UsageParameter> rows = usage.parameters;
  rows.insert(rows.end(), kUsageOptions.begin(), kUsageOptions.end());
  std::size_t width = 0;
  for (const UsageParameter& row : rows) width = std::max(width, row.name.size());
  for (const UsageParameter& row : rows) {
    text += "  ";
    text += row.name;
    // "--help, -h" makes width at least 10; with that width "FIRST" gets 10 - 5 + 2 = 7 spaces.
    text += std::string(width - row.name.size() + 2, ' ');
    text += row.text;
    text += '\n';
  }
  for (std::string_view note : usage.notes) {
    text += note;
    text += '\n';
  }
  text += "The manual page: " + std::string(usage.page) + "\n";
  return text;
}

std::string VersionText(std::string_view program) {
  return std::string(program) + " (sysopkit) " + std::string(SuiteVersion()) + "\n";
}

void WriteUsageAnswer(const ProgramUsage& usage, UsageRequest request, std::FILE* out) {
  const std::string text =
      request == UsageRequest::kHelp ? UsageText(usage) : VersionText(usage.program);
  // Cleared so that an older errno cannot be reported as this write's.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // A short text may only reach the stream's buffer, so a full disk can first show at the flush.
  if (!written || std::fflush(out) != 0) ThrowErrno(errno, "write", "standard output");
}

std::optional<int> AnswerUsageRequest(const ProgramUsage& usage, int argc, char** argv) {
  const UsageRequest request = UsageRequestOf(Params(argc, argv));
  if (request == UsageRequest::kNone) return std::nullopt;
  // A string_view need not end in a null character, which c_str() guarantees.
  const std::string program(usage.program);
  return RunStdioProgram(program.c_str(), [&] {
    WriteUsageAnswer(usage, request, stdout);
    return 0;
  });
}

}  // namespace sysopkit
