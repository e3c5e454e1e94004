// A small program the harness's own tests drive: it draws with escape
// sequences, reads keys raw, reports its surroundings, and ends in the ways
// a real program can. It uses nothing of the common layer, so a fault it
// shows is the harness's.
//
//   terminal_probe screen ARG   draws the test screen, then takes keys:
//                               every key's byte is shown in hex on row 14;
//                               "d" asks the terminal for the cursor place,
//                               "s" shows the terminal's size on row 8 again,
//                               "x" writes 300 lines and "LAST", exits 3,
//                               "q" writes "BYE" and exits 7,
//                               "e" exits 0 at once,
//                               "h" hangs with a child, deaf to SIGHUP/TERM.
//   terminal_probe stdio CODE   copies the standard input to both outputs,
//                               after lines telling its surroundings; exits CODE.
//   terminal_probe hang         never ends on its own.
//   terminal_probe selfkill     ends by SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Put(const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, p, left);
    if (n <= 0) std::exit(99);
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "(none)" : value;
}

std::string Cwd() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) == nullptr ? "?" : buffer;
}

[[noreturn]] void Hang() {
  signal(SIGHUP, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  signal(SIGINT, SIG_IGN);
  pid_t child = fork();
  if (child == 0) {
    for (;;) pause();
  }
  Put("\x1b[20;1HHANG " + std::to_string(getpid()) + " " + std::to_string(child));
  for (;;) pause();
}

int Screen(const char* arg) {
  termios saved{};
  tcgetattr(STDIN_FILENO, &saved);
  termios raw = saved;
  cfmakeraw(&raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);

  winsize size{};
  ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
  Put("\x1b[2J\x1b[H");
  Put("\x1b[3;5H\x1b[1mBOLD TEXT\x1b[0m plain");
  Put("\x1b[5;1Hcwd=" + Cwd());
  Put("\x1b[6;1Harg=" + std::string(arg));
  Put("\x1b[7;1Henv=" + Env("PROBE_VAR") + " relay=" + Env("SYSOPKIT_RELAY"));
  Put("\x1b[8;1Hsize=" + std::to_string(size.ws_col) + "x" + std::to_string(size.ws_row));
  Put("\x1b[9;1Hterm=" + Env("TERM") + " lang=" + Env("LANG") + " lc_all=" + Env("LC_ALL"));
  Put("\x1b[10;1H\u2591\u2592\u2593\u2588 Gr\u00fc\u00dfe");
  Put("\x1b[12;1HREADY");

  std::string shown = "keys:";
  for (;;) {
    unsigned char key = 0;
    if (read(STDIN_FILENO, &key, 1) != 1) return 98;
    switch (key) {
      case 'd': {
        Put("\x1b[2;20H\x1b[6n");
        std::string reply;
        char c = 0;
        while (read(STDIN_FILENO, &c, 1) == 1 && c != 'R') reply += c;
        if (reply.size() > 2) reply = reply.substr(2);  // drop ESC [
        Put("\x1b[16;1Hdsr=" + reply);
        break;
      }
      case 'x':
        for (int i = 1; i <= 300; ++i) Put("\x1b[25;1Hline " + std::to_string(i) + "\r\n");
        Put("\x1b[25;1HLAST");
        return 3;
      case 'q':
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        Put("\x1b[25;1HBYE");
        return 7;
      case 's':
        ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
        Put("\x1b[8;1H\x1b[2Ksize=" + std::to_string(size.ws_col) + "x" +
            std::to_string(size.ws_row));
        break;
      case 'e': return 0;
      case 'h': Hang();
      default: {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", key);
        shown += hex;
        Put("\x1b[14;1H" + shown);
      }
    }
  }
}

int Stdio(const char* code) {
  Put("cwd=" + Cwd() + "\n");
  Put("env=" + Env("PROBE_VAR") + " relay=" + Env("SYSOPKIT_RELAY") + "\n");
  Put(std::string("leader=") + (getsid(0) == getpid() ? "yes" : "no") + "\n");
  char buffer[4096];
  ssize_t n;
  while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
    std::string chunk(buffer, static_cast<size_t>(n));
    Put(chunk);
    if (write(STDERR_FILENO, chunk.data(), chunk.size()) != n) return 99;
  }
  return std::atoi(code);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  const char* arg = argc > 2 ? argv[2] : "";
  if (mode == "screen") return Screen(arg);
  if (mode == "stdio") return Stdio(arg);
  if (mode == "hang") {
    signal(SIGTERM, SIG_IGN);
    for (;;) pause();
  }
  if (mode == "selfkill") {
    kill(getpid(), SIGTERM);
    for (;;) pause();
  }
  std::fputs("terminal_probe: unknown mode\n", stderr);
  return 2;
}
