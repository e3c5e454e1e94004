// The size of the PC text screen, in columns and rows: the screen model's
// size, and the terminal size the end-to-end tests emulate.
#pragma once

namespace sysopkit {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

}  // namespace sysopkit
