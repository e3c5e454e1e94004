// What a program answers to "--help", "-h" and "--version".
//
// Given as the only parameter, "--help" or "-h" prints a short usage (the
// synopsis, a line for each parameter, the manual page to read) and
// "--version" the program's name and the suite's version, on the standard
// output; the program then ends with 0 and has done nothing else: no
// terminal set up, no screen drawn, no file opened, no relay switched. With
// any other parameters, these words among them, the program runs as ever
// ("trailtrim -h x" cleans the file named -h). Each main asks first:
//
//   int main(int argc, char** argv) {
//     if (auto answered = sysopkit::AnswerUsageRequest(kUsage, argc, argv)) return *answered;
//     ...
//   }
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sysopkit {

// One parameter of the synopsis and what it is.
struct UsageParameter {
  std::string_view name;  // as the synopsis writes it: "PATTERN", "U|M"
  std::string_view text;  // one short line
};

// A program's usage, as its main declares it.
struct ProgramUsage {
  std::string_view program{};                // the name it is run by: "fwdmaint"
  std::vector<std::string_view> synopsis{};  // each way to run it: "fwdmaint [PATTERN]"
  std::vector<UsageParameter> parameters{};  // in the synopsis's order
  std::vector<std::string_view> notes{};     // lines after the parameters, may be none
  std::string_view page{};                   // the manual page: "fwdmaint(1)"
};

enum class UsageRequest { kNone, kHelp, kVersion };

// The suite's version, the project's own ("1.0.0").
std::string_view SuiteVersion();

// kHelp for exactly one parameter "--help" or "-h", kVersion for exactly
// "--version", else kNone (no parameter, more than one, any other word).
UsageRequest UsageRequestOf(const std::vector<std::string>& params);

// The usage: "Usage: " before the first synopsis line, the others under it,
// the parameters and the options --help, -h and --version, one a line with
// their texts in one column, the notes, then the line naming the page. Every
// line ends in LF.
std::string UsageText(const ProgramUsage& usage);

// "PROGRAM (sysopkit) VERSION" and LF.
std::string VersionText(std::string_view program);

// Writes the text request asks for to out and flushes it; a write that
// fails raises DosError (ThrowErrno, "write" of "standard output").
// request is kHelp or kVersion.
void WriteUsageAnswer(const ProgramUsage& usage, UsageRequest request, std::FILE* out);

// When the command line asks (UsageRequestOf of argv[1..]), writes the
// answer to the standard output and gives the exit code: 0, or the run-time
// error of a failed write as RunStdioProgram reports it. Otherwise gives
// nothing and has done nothing.
std::optional<int> AnswerUsageRequest(const ProgramUsage& usage, int argc, char** argv);

}  // namespace sysopkit
