// The message file: BBS messages one after another as plain text, with
// nothing between them, as msgsplit and msgsort read it.
//
// A message is its header line (its first line), its body lines, and its end
// line: the first line of the message that holds "/EX" anywhere, compared
// byte for byte ("/ex" ends nothing). The end line closes the message and is
// copied nowhere; the line after it is the next message's header line. The
// message's name is the header line's text from its second byte up to, not
// including, its first "]": "[1230] To: N0XYZ" is named "1230". Lines are
// taken whole, of any length.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_file.h"

namespace sysopkit {

// True when line is an end line: it holds "/EX".
bool HasEndMark(std::string_view line);

// The name of the message whose header line is header: the text from the
// second byte up to the first "]"; "" when the line holds no "]" or holds it
// as its first or second byte.
std::string MessageName(std::string_view header);

// Where the lines of a message file come from. at_end is true when no line
// is left; next gives the next line ("" when none is left).
struct LineSource {
  std::function<bool()> at_end;
  std::function<std::string()> next;
};

// The lines of an open message file (a Ctrl-Z ends the text). file must
// outlive the source.
LineSource LinesOf(TextFile& file);

// The lines of a list, in order. lines must outlive the source.
LineSource LinesOf(const std::vector<std::string>& lines);

}  // namespace sysopkit
