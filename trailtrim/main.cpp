// trailtrim: removes the trailing blanks of every line of a text file, in
// place. The name comes from the first parameter or, without one, from a line
// of the standard input after a prompt.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "common/host/command_line.h"
#include "common/signals/ctrl_break.h"
#include "common/screen/program_main.h"
#include "common/screen/usage.h"
#include "trailtrim/trim_file.h"

namespace sysopkit {
namespace {

const ProgramUsage kUsage{
    .program = "trailtrim",
    .synopsis = {"trailtrim [FILE]"},
    .parameters = {{"FILE", "the text file to clean in place; asked for when not given"}},
    .page = "trailtrim(1)"};

}  // namespace
}  // namespace sysopkit

namespace {

// Asks for the name on the standard output and reads one line of any length;
// its line end (LF, or CR LF from a DOS script) is not part of it.
std::string AskFileName() {
  std::fputs(" Input name of text file to be processed\n", stdout);
  std::fflush(stdout);
  // Waiting here, not in the read, lets a Ctrl-Break that comes at any
  // moment end the wait.
  sysopkit::WaitForInputOrBreak(STDIN_FILENO, -1);
  char* buffer = nullptr;
  std::size_t capacity = 0;
  ssize_t length = getline(&buffer, &capacity, stdin);
  std::string line = length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : "";
  std::free(buffer);
  sysopkit::CheckBreak();  // a read cut short by Ctrl-C ends the program
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto answered = sysopkit::AnswerUsageRequest(sysopkit::kUsage, argc, argv)) return *answered;
  return sysopkit::RunStdioProgram("trailtrim", [argc, argv] {
    std::vector<std::string> params = sysopkit::Params(argc, argv);
    std::string file_name = params.empty() ? AskFileName() : params[0];
    sysopkit::TrimFile(file_name);
    return 0;
  });
}
