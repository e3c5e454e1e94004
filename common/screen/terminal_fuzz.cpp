// Fuzz target of the screen drawing: whatever is written to the screen model
// and in whatever order, what goes to the terminal holds no control byte but
// the drawing's own: CSI sequences that place the cursor within 80 x 25, set
// the intensity, set the scrolling region or hide and show the cursor, and
// the line feed that scrolls. Every other byte is a glyph: printable ASCII,
// or (UTF-8) a well-formed character that is no C1 control.
//
// Input: a program of operations on the model, one byte each and their
// operands, with a drawing between them wherever it says so.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/screen/screen.h"
#include "common/screen/terminal.h"

namespace {

using sysopkit::kScreenColumns;
using sysopkit::kScreenRows;

void Require(bool holds) {
  if (!holds) std::abort();
}

// Checks the CSI sequence at out[i] ("\x1b[" already seen at i - 2); gives
// the place after it.
std::size_t CheckSequence(std::string_view out, std::size_t i) {
  const std::size_t start = i;
  while (i < out.size() && ((out[i] >= '0' && out[i] <= '9') || out[i] == ';' || out[i] == '?'))
    ++i;
  Require(i < out.size());
  const std::string_view params = out.substr(start, i - start);
  const char final = out[i];
  switch (final) {
    case 'H': {
      if (params.empty()) break;  // home
      const std::size_t semicolon = params.find(';');
      Require(semicolon != std::string_view::npos);
      const int row = std::atoi(std::string(params.substr(0, semicolon)).c_str());
      const int column = std::atoi(std::string(params.substr(semicolon + 1)).c_str());
      Require(row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns);
      break;
    }
    case 'J': Require(params == "2"); break;
    case 'm': Require(params == "0" || params == "1" || params == "0;1"); break;
    case 'r': Require(params.empty() || params == "1;25"); break;
    case 'l':
    case 'h': Require(params == "?25"); break;
    default: Require(false);
  }
  return i + 1;
}

void CheckOutput(std::string_view out, bool utf8) {
  for (std::size_t i = 0; i < out.size();) {
    const auto b = static_cast<std::uint8_t>(out[i]);
    if (b == 0x1B) {
      Require(i + 1 < out.size() && out[i + 1] == '[');
      i = CheckSequence(out, i + 2);
    } else if (b == '\n' || (b >= 0x20 && b <= 0x7E)) {
      ++i;
    } else {
      Require(utf8 && b >= 0xC2 && b <= 0xF4);
      const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      Require(i + length <= out.size());
      char32_t code = b & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<std::uint8_t>(out[i + k]);
        Require((c & 0xC0) == 0x80);
        code = (code << 6) | (c & 0x3F);
      }
      static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
      Require(code >= kLeast[length] && code <= 0x10FFFF);
      Require(code >= 0xA0 && code != 0xFEFF && (code < 0xD800 || code > 0xDFFF));
      i += length;
    }
  }
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::string_view bytes(std::size_t n) {
    n = std::min(n, size - at);
    std::string_view s(reinterpret_cast<const char*>(data) + at, n);
    at += n;
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const bool utf8 = (in.byte() & 1) != 0;
  sysopkit::Screen screen;
  sysopkit::Terminal terminal = sysopkit::TerminalOnFd(-1, utf8);
  while (in.more()) {
    switch (in.byte() % 10) {
      case 0: {
        const int column = static_cast<std::int8_t>(in.byte());
        const int row = static_cast<std::int8_t>(in.byte());
        sysopkit::GotoXY(screen, column, row);
        break;
      }
      case 1: sysopkit::WriteText(screen, in.bytes(in.byte() % 100)); break;
      case 2: sysopkit::WriteLine(screen, in.bytes(in.byte() % 100)); break;
      case 3: sysopkit::ClearScreen(screen); break;
      case 4: sysopkit::HighVideo(screen); break;
      case 5: sysopkit::LowVideo(screen); break;
      case 6: sysopkit::ScrollUp(screen); break;
      case 7: screen.attr = in.byte(); break;
      case 8: sysopkit::TerminalResized(terminal); break;
      default: CheckOutput(sysopkit::RenderUpdate(terminal, screen), utf8); break;
    }
  }
  CheckOutput(sysopkit::RenderUpdate(terminal, screen), utf8);
  return 0;
}
