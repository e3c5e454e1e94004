/*
 * Cuts a stream of lines into messages and hands each line to a sink as soon as it is read, so no
 * message is held whole. Both splitters call begin, line and end in that order and share CopyBody
 * for the lines up to the end line. They differ in what they take before it: one tested header, or
 * four untested lines.
 */
#include "msgtools/message_split.h"

#include <string>

#include "common/signals/ctrl_break.h"

namespace sysopkit {
namespace {

void GiveEndLine(const MessageSink& sink, std::string_view line) {
  // Calling an empty std::function would throw std::bad_function_call.
  if (sink.end_line) sink.end_line(line);
}

// The lines after the ones already taken, up to and without the end line.
void CopyBody(const AnyLineSource& in, const MessageSink& sink) {
  std::string line;
  while (!in.at_end()) {
    in.read_line(line);
    CheckBreak();
    if (HasEndMark(line)) {
      GiveEndLine(sink, line);
      return;
    }
    sink.line(line);
  }
}

}  // namespace

void SplitMessages(const AnyLineSource& in, const MessageSink& sink) {
  std::string header;
  while (!in.at_end()) {
    in.read_line(header);
    CheckBreak();
    // This comes before the end test, so that a header with the end mark still opens a message.
    sink.begin('T', MessageName(header));
    if (HasEndMark(header)) {
      GiveEndLine(sink, header);
    } else {
      sink.line(header);
      CopyBody(in, sink);
    }
    sink.end();
  }
}

char MessageKind(std::string_view head1, std::string_view head3, std::string_view call) {
  std::string from = "From: " + std::string(call);
  std::string to = "To: " + std::string(call);
  bool mine =
      head3.find(from) != std::string_view::npos || head1.find(to) != std::string_view::npos;
  return mine ? 'M' : 'U';
}

void SortMessages(const AnyLineSource& in, std::string_view call, const MessageSink& sink) {
  while (!in.at_end()) {
    std::string head[4];
    for (std::string& line : head) {
      in.read_line(line);
      CheckBreak();
    }
    sink.begin(MessageKind(head[0], head[2], call), MessageName(head[0]));
    for (const std::string& line : head) sink.line(line);
    CopyBody(in, sink);
    sink.end();
  }
}

}  // namespace sysopkit
