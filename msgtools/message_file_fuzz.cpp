// Fuzz target: a message file read and split both ways, and the output file
// name made of every message's name. Whatever the file holds, no name may
// lead out of the output directory, and every line given to a message came
// from the file.
//
// The first byte of the input is the length of the directory part of the
// shown names; the rest is the message file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/files/text_file.h"
#include "msgtools/message_split.h"
#include "msgtools/output_name.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A name that is one entry of the directory, whatever it holds.
void CheckSafe(const std::string& file) {
  Check(!file.empty() && file != "." && file != "..");
  for (char c : file) {
    auto byte = static_cast<unsigned char>(c);
    Check(c != '/' && c != '\\' && byte >= 0x20 && byte != 0x7F);
  }
  const std::filesystem::path dir = "/srv/bbs/out";
  Check((dir / file).lexically_normal().parent_path() == dir);
}

// An output file's name: safe, its letter first, cut as the rule says.
void CheckOutputName(const std::string& file, char letter, std::size_t dir_length) {
  CheckSafe(file);
  Check(file[0] == letter);
  const std::size_t room =
      dir_length < sysopkit::kOutNameMax ? sysopkit::kOutNameMax - dir_length : 0;
  Check(file.size() <= std::max(room, sysopkit::kFileNameMin));
}

// Splits the file both ways; every message's name is checked, and the lines
// given out are never more than the file holds (but for msgsort's empty head
// lines at the end, at most three a message).
void SplitBothWays(const char* path, std::size_t dir_length, std::size_t file_lines) {
  for (int way = 0; way < 2; ++way) {
    sysopkit::TextFile file = sysopkit::OpenForReading(path);
    std::size_t lines = 0, messages = 0;
    sysopkit::MessageSink sink{
        [&](char letter, std::string_view name) {
          ++messages;
          Check(way == 0 ? letter == 'T' : (letter == 'M' || letter == 'U'));
          CheckOutputName(sysopkit::OutputFileName(letter, name, dir_length), letter, dir_length);
        },
        [&](std::string_view) { ++lines; },
        [] {},
        [](std::string_view line) { Check(sysopkit::HasEndMark(line)); },
    };
    if (way == 0) {
      sysopkit::SplitMessages(sysopkit::LinesOf(file), sink);
      Check(lines <= file_lines && messages <= file_lines);
    } else {
      sysopkit::SortMessages(sysopkit::LinesOf(file), "W1XYZ", sink);
      Check(lines <= file_lines + 3 * messages);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t dir_length = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t file_lines = 1;
  for (char c : bytes) file_lines += c == '\r' ? 1 : 0;

  int fd = memfd_create("messages", 0);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  SplitBothWays(path.c_str(), dir_length, file_lines);

  // The name rule alone, on all the bytes as one name.
  CheckOutputName(sysopkit::OutputFileName('T', bytes, dir_length), 'T', dir_length);
  CheckSafe(sysopkit::SafeFileName(bytes));
  close(fd);
  return 0;
}
