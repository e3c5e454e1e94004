// Runs a command and prints its wall time in seconds and its peak resident
// memory in KiB, as "SECONDS KIB", on the standard error, or into FILE with
// -o FILE (so that the line cannot mix with what the command writes there);
// exits with the command's exit code, or 128 plus the signal that ended it.
//
// Usage: measure [-o FILE] COMMAND [ARG...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const char* out_name = nullptr;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "-o") == 0) {
    out_name = argv[2];  // argv[argc] is a null pointer
    first = 3;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: measure [-o FILE] COMMAND [ARG...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("measure: fork");
    return 2;
  }
  if (child == 0) {
    execvp(argv[first], argv + first);
    std::perror("measure: exec");
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) < 0) {
    std::perror("measure: wait4");
    return 2;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::FILE* out = stderr;
  if (out_name != nullptr && (out = std::fopen(out_name, "w")) == nullptr) {
    std::perror(out_name);
    return 2;
  }
  std::fprintf(out, "%.3f %ld\n", elapsed.count(), usage.ru_maxrss);
  if (out != stderr && std::fclose(out) != 0) {
    std::perror(out_name);
    return 2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
