// The block-letter art of the title screen: "FWD", "MAINT" and "BBS".
//
// Each picture is drawn with code-page 437 block characters; in the rows
// below '#' stands for the full block, '^' for the upper half block, '_' for
// the lower half block, '[' and ']' for the left and right half blocks.
#pragma once

#include <array>
#include <string_view>

namespace sysopkit {

// Rows 1 to 7, from column 20 (at most 31 columns).
constexpr std::array<std::string_view, 7> kTitleArtFwd = {
    "#########  ##     ##  #######_",  "##         ##     ##  ##    ^#_",
    "##         ##     ##  ##      #", "#######    ##  _  ##  ##      #",
    "##         ## ### ##  ##      #", "##         ##^   ^##  ##    _#^",
    "##         ^       ^  #######^",
};

// Rows 9 to 13, from column 10 (at most 53 columns).
constexpr std::array<std::string_view, 5> kTitleArtMaint = {
    "##_   _##      _#_      ######   ##_    ##   ########",
    "##^#_#^##     _#^#_       ##     ###_   ##      ##",
    "##  ^  ##    _#^ ^#_      ##     ## ^#_ ##      ##",
    "##     ##   _#######_     ##     ##   ^###      ##",
    "##     ##  ##^     ^##  ######   ##     ^#      ##",
};

// Rows 15 to 20, from column 25 (at most 24 columns).
constexpr std::array<std::string_view, 6> kTitleArtBbs = {
    "######_  ######_   _####", "##   ##  ##   ##  ##",     "######   ######   ^####_",
    "##   ##  ##   ##      ##", "##   ##  ##   ##      ##", "######^  ######^  ####^",
};

// The code-page 437 byte for one character of the art rows (blank otherwise).
constexpr char ArtByte(char c) {
  switch (c) {
    case '#': return '\xDB';
    case '^': return '\xDF';
    case '_': return '\xDC';
    case '[': return '\xDD';
    case ']': return '\xDE';
    default: return ' ';
  }
}

}  // namespace sysopkit
