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

#include <string>
#include <string_view>

#include "common/files/line_source.h"

namespace sysopkit {

// True when line is an end line: it holds "/EX".
bool HasEndMark(std::string_view line);

// The name of the message whose header line is header: the text from the
// second byte up to the first "]"; "" when the line holds no "]" or holds it
// as its first or second byte.
std::string MessageName(std::string_view header);

}  // namespace sysopkit
