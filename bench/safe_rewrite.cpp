// Rewrites each FILE the safe way with its bytes unchanged: reads it whole,
// writes the bytes to a temporary file beside it, syncs that and renames it
// over the file. No program that rewrites files one at a time and keeps each
// whole at every instant can take less: the benchmarks show it beside the
// programs as their floor.
//
// Usage: safe_rewrite FILE...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool Fail(const std::string& what) {
  std::perror(("safe_rewrite: " + what).c_str());
  return false;
}

bool RewriteOne(const std::string& name, std::vector<char>& bytes) {
  const int in = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(name);
  bytes.clear();
  char block[65536];
  for (ssize_t got; (got = read(in, block, sizeof block)) != 0;) {
    if (got < 0) return Fail(name);
    bytes.insert(bytes.end(), block, block + got);
  }
  close(in);
  const std::size_t slash = name.rfind('/');
  const std::string temp =
      (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + "safe_rewrite.tmp";
  const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) return Fail(temp);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t put = write(out, bytes.data() + done, bytes.size() - done);
    if (put < 0) return Fail(temp);
    done += static_cast<std::size_t>(put);
  }
  if (fsync(out) != 0 || close(out) != 0) return Fail(temp);
  if (rename(temp.c_str(), name.c_str()) != 0) return Fail(name);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: safe_rewrite FILE...\n");
    return 2;
  }
  std::vector<char> bytes;
  for (int i = 1; i < argc; ++i) {
    if (!RewriteOne(argv[i], bytes)) return 1;
  }
  return 0;
}
