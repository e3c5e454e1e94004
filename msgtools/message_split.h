// Splitting a message file into its messages: msgsplit's way and msgsort's.
//
// Both work on lines in and messages out, so that they can be tried on plain
// data; where the messages go (the output files) is the sink's business.
// Both check for Ctrl-Break after every line (raising CtrlBreak).
#pragma once

#include <functional>
#include <string_view>

#include "msgtools/message_file.h"

namespace sysopkit {

// Receives the messages one by one: begin (the letter the output file's name
// begins with, and the message's name), then every line its file gets, then
// end_line with the end line that closed it (none for a message the text
// ends without one), then end. A sink that raises stops the splitting there.
struct MessageSink {
  std::function<void(char letter, std::string_view name)> begin;
  std::function<void(std::string_view line)> line;
  std::function<void()> end;
  std::function<void(std::string_view line)> end_line;  // may be empty
};

// msgsplit: every message of in, with the letter 'T'. The end test looks at
// every line from the header on: a header that holds "/EX" gives a message
// of no lines, and the line after it is the next header. A message without
// an end line takes the lines up to the end of the text.
void SplitMessages(const AnyLineSource& in, const MessageSink& sink);

// msgsort's mark of a message: 'M' when head3 holds "From: " followed
// directly by call, or head1 holds "To: " followed directly by call (bytes
// compared exactly, anywhere in the line); 'U' otherwise.
char MessageKind(std::string_view head1, std::string_view head3, std::string_view call);

// msgsort: every message of in, marked by MessageKind. The first four lines
// of a message are taken whatever they hold (lines missing at the end of the
// text are empty lines) and all four go to its file; the end test looks only
// at the lines after them.
void SortMessages(const AnyLineSource& in, std::string_view call, const MessageSink& sink);

}  // namespace sysopkit
