#include "common/screen/keyboard.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "common/signals/ctrl_break.h"
#include "common/host/dos_error.h"

namespace sysopkit {
namespace {

constexpr char kEsc = '\x1b';
constexpr int kEscapeWaitMs = 30;
constexpr std::size_t kMaxSequence = 32;
constexpr int kSaturatedParameter = 99999;

void AddScan(std::vector<int>& keys, int scan) {
  keys.push_back(0);
  keys.push_back(scan);
}

void AddPlainTerminalKey(std::vector<int>& keys, std::uint8_t b) {
  switch (b) {
    case 0x00: AddScan(keys, 3); break;
    case 0x08:
    case 0x7F: keys.push_back(8); break;
    case '\r':
    case '\n': keys.push_back(13); break;
    default: keys.push_back(b); break;
  }
}

// The scan code of the key that ends an escape sequence with final byte f
// (after CSI or SS3), or 0.
int ScanOfFinal(char f) {
  switch (f) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': return kScanF1;
    case 'Q': return kScanF1 + 1;
    case 'R': return kScanF1 + 2;
    case 'S': return kScanF1 + 3;
    default: return 0;
  }
}

// The scan code of CSI n ~, or 0.
int ScanOfTilde(int n) {
  switch (n) {
    case 1:
    case 7: return kScanHome;
    case 2: return kScanIns;
    case 3: return kScanDel;
    case 4:
    case 8: return kScanEnd;
    case 5: return kScanPgUp;
    case 6: return kScanPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return kScanF1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return kScanF1 + 5 + (n - 17);
    case 23: return kScanF11;
    case 24: return kScanF12;
    default: return 0;
  }
}

// Decodes the sequence after ESC and the introducer ('[' or 'O') that starts
// at b[2]: parameter bytes, intermediate bytes, one final byte. Returns the
// bytes used, or 0 when the sequence is not complete yet.
std::size_t DecodeSequence(std::string_view b, std::vector<int>& keys) {
  const bool csi = b[1] == '[';
  std::size_t i = 2;
  if (csi && i < b.size() && b[i] == '[') {
    // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
    if (i + 1 >= b.size()) return 0;
    const char f = b[i + 1];
    if (f >= 'A' && f <= 'E') {
      AddScan(keys, kScanF1 + (f - 'A'));
      return i + 2;
    }
    return i + 1;
  }
  // A sequence that has no final byte within kMaxSequence bytes ends there
  // without a key, however its bytes arrive; what follows is keys.
  const std::size_t limit = std::min(b.size(), kMaxSequence + 1);
  const std::size_t params = i;
  while (i < limit && b[i] >= 0x30 && b[i] <= 0x3F) ++i;
  const std::size_t params_end = i;
  while (i < limit && b[i] >= 0x20 && b[i] <= 0x2F) ++i;
  if (i >= limit) return b.size() > kMaxSequence ? limit : 0;
  const char f = b[i];
  // A byte that cannot be in a sequence breaks it off; it is a key of its own.
  if (f < 0x40 || f > 0x7E) return i;
  const std::string_view p = b.substr(params, params_end - params);
  if (!p.empty() && (p[0] < '0' || p[0] > ';')) return i + 1;  // private sequence
  // The first number saturates: a run of digits too long for any key stays
  // a number no key has.
  int n = 0;
  for (char c : p) {
    if (c < '0' || c > '9') break;
    n = std::min(n * 10 + (c - '0'), kSaturatedParameter);
  }
  int scan = 0;
  if (csi && f == '~') {
    scan = ScanOfTilde(n);
  } else {
    scan = ScanOfFinal(f);
  }
  if (scan != 0) {
    AddScan(keys, scan);
  } else if (!csi && f == 'M') {
    keys.push_back(13);  // keypad Enter in application mode
  } else if (!csi && f >= 'j' && f <= 'y') {
    keys.push_back(f - 0x40);  // keypad "*+,-./0123456789" in application mode
  }
  return i + 1;
}

// Decodes one key at the start of b (not empty). Returns the bytes used, or 0
// when b starts with a sequence that is not complete and final is false.
std::size_t DecodeOne(std::string_view b, std::vector<int>& keys, bool final) {
  if (b[0] != kEsc) {
    AddPlainTerminalKey(keys, static_cast<std::uint8_t>(b[0]));
    return 1;
  }
  if (b.size() >= 2 && (b[1] == '[' || b[1] == 'O')) {
    const std::size_t used = DecodeSequence(b, keys);
    if (used != 0 || !final) return used;
  } else if (b.size() == 1 && !final) {
    return 0;
  }
  keys.push_back(27);
  return 1;
}

[[noreturn]] void ThrowReadFault(int err) {
  ThrowDos(kErrDeviceReadFault, "read", "CON", std::strerror(err));
}

std::uint8_t ReadByte(Keyboard& keyboard) {
  for (;;) {
    unsigned char b = 0;
    const ssize_t n = ::read(keyboard.fd, &b, 1);
    if (n == 1) return b;
    if (n == 0) throw CtrlBreak{};
    if (errno == EINTR) {
      CheckBreak();
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      WaitForInputOrBreak(keyboard.fd, -1);
    } else if (errno == EIO) {
      throw CtrlBreak{};
    } else {
      ThrowReadFault(errno);
    }
  }
}

void ApplyRawMode(Keyboard& keyboard) {
  termios raw = keyboard.saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  // TCSANOW: the keys typed before now stay in the input queue.
  if (::tcsetattr(keyboard.fd, TCSANOW, &raw) == 0) keyboard.raw = true;
}

void EnterRawMode(Keyboard& keyboard) {
  if (::tcgetattr(keyboard.fd, &keyboard.saved) != 0) return;
  keyboard.saved_modes = true;
  ApplyRawMode(keyboard);
}

}  // namespace

std::size_t DecodeTerminalPrefix(std::string_view bytes, std::vector<int>& keys) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t used = DecodeOne(bytes.substr(i), keys, false);
    if (used == 0) break;
    i += used;
  }
  return i;
}

std::vector<int> DecodeTerminalKeys(std::string_view bytes) {
  std::vector<int> keys;
  std::size_t i = 0;
  while (i < bytes.size()) i += DecodeOne(bytes.substr(i), keys, true);
  return keys;
}

std::vector<int> DecodePipedKeys(std::string_view bytes, bool& last_was_cr) {
  std::vector<int> keys;
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == '\n') {
      if (!last_was_cr) keys.push_back(13);
    } else if (b == 0x00) {
      AddScan(keys, 3);
    } else {
      keys.push_back(b);
    }
    last_was_cr = b == '\r';
  }
  return keys;
}

Keyboard OpenKeyboard() { return KeyboardOnFd(STDIN_FILENO, true); }

Keyboard KeyboardOnFd(int fd, bool tty) {
  Keyboard keyboard;
  keyboard.fd = fd;
  keyboard.is_tty = tty && ::isatty(fd) == 1;
  if (keyboard.is_tty) EnterRawMode(keyboard);
  return keyboard;
}

void CloseKeyboard(Keyboard& keyboard) {
  if (!keyboard.raw) return;
  ::tcsetattr(keyboard.fd, TCSANOW, &keyboard.saved);
  keyboard.raw = false;
}

void ResumeRawMode(Keyboard& keyboard) {
  if (keyboard.raw || !keyboard.is_tty || !keyboard.saved_modes) return;
  ApplyRawMode(keyboard);
}

bool IsCursorReport(std::string_view bytes, int& column, int& row) {
  if (bytes.size() < 6 || bytes.substr(0, 2) != "\x1b[" || bytes.back() != 'R') return false;
  const std::string_view body = bytes.substr(2, bytes.size() - 3);
  const std::size_t semicolon = body.find(';');
  if (semicolon == std::string_view::npos) return false;
  auto number = [](std::string_view digits, int& value) {
    if (digits.empty() || digits.size() > 5) return false;
    value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return true;
  };
  int r = 0, c = 0;
  if (!number(body.substr(0, semicolon), r) || !number(body.substr(semicolon + 1), c)) return false;
  row = r;
  column = c;
  return true;
}

bool IsCursorReportStart(std::string_view bytes) {
  if (bytes.empty()) return true;
  if (bytes[0] != kEsc) return false;
  if (bytes.size() == 1) return true;
  if (bytes[1] != '[' || bytes.size() > kMaxSequence) return false;
  bool semicolon = false;
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == ';' && i > 2 && !semicolon) {
      semicolon = true;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

bool ReadCursorReport(Keyboard& keyboard, int timeout_ms, int& column, int& row) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string partial;  // the start of an answer, or of a key's escape sequence
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    // An answer or a key sequence begun gets the rest of its bytes in time.
    if (partial.size() >= 2) left = std::max(left, kEscapeWaitMs);
    if (left <= 0 || !WaitForInputOrBreak(keyboard.fd, left)) break;
    partial += static_cast<char>(ReadByte(keyboard));
    if (IsCursorReport(partial, column, row)) return true;
    if (IsCursorReportStart(partial)) continue;
    std::vector<int> keys;
    partial.erase(0, DecodeTerminalPrefix(partial, keys));
    for (int key : keys) keyboard.pending.push_back(key);
  }
  for (int key : DecodeTerminalKeys(partial)) keyboard.pending.push_back(key);
  return false;
}

int ReadKeyValue(Keyboard& keyboard, const std::function<void()>& on_wake) {
  CheckBreak();
  std::string partial;  // the start of an escape sequence
  while (keyboard.pending.empty() || !partial.empty()) {
    if (!partial.empty()) {
      if (!WaitForInputOrBreak(keyboard.fd, kEscapeWaitMs, on_wake)) {
        for (int key : DecodeTerminalKeys(partial)) keyboard.pending.push_back(key);
        partial.clear();
        continue;
      }
    } else {
      WaitForInputOrBreak(keyboard.fd, -1, on_wake);
    }
    const std::uint8_t b = ReadByte(keyboard);
    std::vector<int> keys;
    if (keyboard.is_tty) {
      partial += static_cast<char>(b);
      partial.erase(0, DecodeTerminalPrefix(partial, keys));
    } else {
      keys = DecodePipedKeys(std::string_view(reinterpret_cast<const char*>(&b), 1),
                             keyboard.last_was_cr);
    }
    for (int key : keys) keyboard.pending.push_back(key);
  }
  const int key = keyboard.pending.front();
  keyboard.pending.pop_front();
  return key;
}

}  // namespace sysopkit
