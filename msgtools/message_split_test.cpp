/*
 * Runs the two splitters and the marking on short lists of lines and compares the results with
 * expected ones. LinesOf turns a list into the source, the splitter drives the sink made by
 * Collect, and that sink builds Message values which are compared whole. The last two tests
 * replace one callback of that sink to stop a run midway, and then look at what had arrived by
 * then.
 */
#include "msgtools/message_split.h"

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/signals/ctrl_break.h"
#include "common/host/dos_error.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// One message as the sink saw it. Tests compare whole vectors of these, so order, names, lines and
// the ended flag all have to match.
struct Message {
  std::string file;  // the letter and the message's name
  std::vector<std::string> lines;
  // Set by the sink's end call, not by an end line: a message that runs to the end of the text is
  // ended too. It stays false only when the splitting was stopped inside the message.
  bool ended = false;
  bool operator==(const Message&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Message.
void PrintTo(const Message& m, std::ostream* os) {
  *os << m.file << (m.ended ? "" : " (not ended)") << " " << testing::PrintToString(m.lines);
}

// A sink that keeps what it is given; the end lines given go to ends, each
// after the file of its message.
MessageSink Collect(std::vector<Message>& out, std::vector<std::string>* ends = nullptr) {
  // The four lambdas fill the members of MessageSink by position: begin, line, end, end_line. They
  // hold out by reference, so the vector must outlive the sink, and all but the first use
  // out.back(), which is valid only after a begin.
  return {[&out](char letter, std::string_view name) {
            // The text is copied here and in the line callback, because the splitter reads the
            // next line into the same string and a kept view would change or dangle.
            out.push_back({letter + std::string(name), {}});
          },
          [&out](std::string_view line) { out.back().lines.emplace_back(line); },
          [&out] { out.back().ended = true; },
          [&out, ends](std::string_view line) {
            if (ends != nullptr) ends->push_back(out.back().file + ": " + std::string(line));
          }};
}

std::vector<Message> Split(const std::vector<std::string>& lines) {
  std::vector<Message> out;
  SplitMessages(LinesOf(lines), Collect(out));
  return out;
}

std::vector<Message> Sort(const std::vector<std::string>& lines, std::string_view call) {
  std::vector<Message> out;
  SortMessages(LinesOf(lines), call, Collect(out));
  return out;
}

// In the case of an empty header, "/EX" closes A1 and the empty line after it is taken as the next
// header. Its name is empty, so the file is the bare letter "T", and "orphan" becomes its body.
TEST(SplitMessages, GivesEachMessageWithoutItsEndLine) {
  struct {
    const char* what;
    std::vector<std::string> in;
    std::vector<Message> out;
  } const cases[] = {
      {"two messages",
       {"[A1] To: X", "body a", "/EX", "[B2] To: Y", "body b", "more b", "/EX"},
       {{"TA1", {"[A1] To: X", "body a"}, true},
        {"TB2", {"[B2] To: Y", "body b", "more b"}, true}}},
      {"/EX inside a body line",
       {"[A1]", "one", "ends here /EX and more", "[B2]", "/EX"},
       {{"TA1", {"[A1]", "one"}, true}, {"TB2", {"[B2]"}, true}}},
      {"/EX in a header",
       {"[A1] /EX", "[B2]", "two", "/EX"},
       {{"TA1", {}, true}, {"TB2", {"[B2]", "two"}, true}}},
      {"/ex in small letters ends nothing",
       {"[A1]", "end with /ex", "/ex", "/EX", "[B2]", "/EX"},
       {{"TA1", {"[A1]", "end with /ex", "/ex"}, true}, {"TB2", {"[B2]"}, true}}},
      {"an empty line as a header",
       {"[A1]", "/EX", "", "orphan", "/EX"},
       {{"TA1", {"[A1]"}, true}, {"T", {"", "orphan"}, true}}},
      {"two messages of one name",
       {"[A1]", "first", "/EX", "[A1]", "second", "/EX"},
       {{"TA1", {"[A1]", "first"}, true}, {"TA1", {"[A1]", "second"}, true}}},
      {"an empty message file", {}, {}},
      {"a last message without an end line",
       {"[A1]", "/EX", "[B2]", "body", "last"},
       {{"TA1", {"[A1]"}, true}, {"TB2", {"[B2]", "body", "last"}, true}}},
      {"a header without brackets", {"To: X", "/EX"}, {{"T", {"To: X"}, true}}},
      {"a header of only an end line", {"/EX"}, {{"T", {}, true}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Split(c.in), c.out) << c.what;
}

// The end lines go to no file; the sink is told of each, so that a run can
// tell an end line of "/EX" alone from one that holds more.
TEST(SplitMessages, GivesTheSinkEveryEndLine) {
  // Here sort picks the splitter, and each expected entry is the file, a colon and the whole end
  // line. In the LF case the text is a single element, so it is one header that holds the mark:
  // one message, T1, with all of the text as its end line. In the first msgsort case "[1]", "/EX",
  // "c" and "d" are the head, "e" is body, and "/EX " ends the message with its trailing space
  // kept.
  struct {
    const char* what;
    bool sort;
    std::vector<std::string> in;
    std::vector<std::string> ends;
  } const cases[] = {
      {"end lines of /EX alone",
       false,
       {"[A1]", "/EX", "[B2]", "b", "/EX"},
       {"TA1: /EX", "TB2: /EX"}},
      {"/EX inside a body line", false, {"[A1]", "x /EX y", "[B2]"}, {"TA1: x /EX y"}},
      {"/EX in a header", false, {"[A1] /EXAM", "[B2]", "/EX"}, {"TA1: [A1] /EXAM", "TB2: /EX"}},
      {"lines ended by LF alone",
       false,
       {"[1] a\n/EX\n[2] b\n/EX\n"},
       {"T1: [1] a\n/EX\n[2] b\n/EX\n"}},
      {"a last message without an end line", false, {"[A1]", "/EX", "[B2]", "b"}, {"TA1: /EX"}},
      {"msgsort: the head lines are no end",
       true,
       {"[1]", "/EX", "c", "d", "e", "/EX "},
       {"U1: /EX "}},
      {"msgsort: a last message without one", true, {"[1]", "/EX", "c"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<Message> out;
    std::vector<std::string> ends;
    if (c.sort) {
      SortMessages(LinesOf(c.in), "W1", Collect(out, &ends));
    } else {
      SplitMessages(LinesOf(c.in), Collect(out, &ends));
    }
    EXPECT_EQ(ends, c.ends) << c.what;
  }
}

TEST(SplitMessages, KeepsLongLinesWhole) {
  const std::string name(300, 'n');
  const std::string body(100000, 'b');
  // The mark stands after 100000 other characters, so it is found only if the line is neither cut
  // nor searched in part. That third line is then dropped as the end line, which leaves two.
  std::vector<Message> out = Split({"[" + name + "]", body, body + "/EX"});
  // ASSERT rather than EXPECT, since out[0] below must exist.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].file, "T" + name);
  EXPECT_EQ(out[0].lines, (std::vector<std::string>{"[" + name + "]", body}));
}

// One match is enough: in the first row head1 holds "To: W1XYZ", which gives 'M' although head3
// names another call.
TEST(MessageKind, MarksMessagesFromOrToTheCall) {
  struct {
    const char* head1;
    const char* head3;
    const char* call;
    char kind;
  } const cases[] = {
      {"[1] To: W1XYZ @W1XYZ", "From: N0XYZ", "W1XYZ", 'M'},
      {"[1] To: N0XYZ", "From: W1XYZ @W1XYZ", "W1XYZ", 'M'},
      {"[1] To: N0XYZ", "From: N0XYZ", "W1XYZ", 'U'},
      {"[1] To: w1xyz", "From: w1xyz", "W1XYZ", 'U'},  // case counts
      {"[1] To: W1XYZ", "From: W1XYZ", "w1xyz", 'U'},
      {"[1] To:  W1XYZ", "From:W1XYZ", "W1XYZ", 'U'},        // spacing counts
      {"[1] From: W1XYZ", "To: W1XYZ", "W1XYZ", 'U'},        // each in its own line
      {"[1] To: W1XYZA", "From: N0XYZ", "W1XYZ", 'M'},       // a piece of a longer call
      {"[1] To: N0XYZ", "Subj: From: W1XYZ", "W1XYZ", 'M'},  // anywhere in the line
      {"[1] To: N0XYZ", "From: N0XYZ", "", 'M'},             // nothing after "To: " to differ
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageKind(c.head1, c.head3, c.call), c.kind)
        << c.head1 << " / " << c.head3 << " / " << c.call;
  }
}

// In the case that runs into the next message, the head is "[1] To: K1", "body", "/EX" and "[2]
// To: W1". Only its first and third lines are looked at for the mark, so the "To: W1" in the
// fourth does not count and the letter is 'U'. The body then goes on from "d" to the next "/EX".
TEST(SortMessages, TakesFourLinesAndThenLooksForTheEnd) {
  struct {
    const char* what;
    std::vector<std::string> in;
    std::vector<Message> out;
  } const cases[] = {
      {"two messages",
       {"[1] To: K1", "d", "From: K2", "s", "body", "/EX", "[2] To: W1", "d", "From: K1", "s",
        "/EX"},
       {{"U1", {"[1] To: K1", "d", "From: K2", "s", "body"}, true},
        {"M2", {"[2] To: W1", "d", "From: K1", "s"}, true}}},
      {"a message of fewer than five lines runs into the next",
       {"[1] To: K1", "body", "/EX", "[2] To: W1", "d", "From: K1", "s", "/EX", "[3]", "a", "b",
        "c", "/EX"},
       {{"U1", {"[1] To: K1", "body", "/EX", "[2] To: W1", "d", "From: K1", "s"}, true},
        {"U3", {"[3]", "a", "b", "c"}, true}}},
      {"/EX in the first four lines is no end",
       {"[1] /EX", "/EX", "x/EX", "/EX", "body", "/EX"},
       {{"U1", {"[1] /EX", "/EX", "x/EX", "/EX", "body"}, true}}},
      {"fewer than four lines left: empty lines",
       {"[1] To: W1", "d"},
       {{"M1", {"[1] To: W1", "d", "", ""}, true}}},
      {"a last message without an end line",
       {"[1]", "a", "b", "c", "d", "e"},
       {{"U1", {"[1]", "a", "b", "c", "d", "e"}, true}}},
      {"/ex in small letters ends nothing",
       {"[1]", "a", "b", "c", "/ex", "/EX", "[2]", "a", "b", "c"},
       {{"U1", {"[1]", "a", "b", "c", "/ex"}, true}, {"U2", {"[2]", "a", "b", "c"}, true}}},
      {"an empty header names the file by its letter",
       {"", "a", "From: W1", "c", "/EX"},
       {{"M", {"", "a", "From: W1", "c"}, true}}},
      {"an empty message file", {}, {}},
  };
  // Each row is sorted for the call "W1", so an 'M' in the table comes from "To: W1" in the first
  // line or "From: W1" in the third.
  for (const auto& c : cases) EXPECT_EQ(Sort(c.in, "W1"), c.out) << c.what;
}

// A sink that fails stops the splitting where it fails.
TEST(SplitMessages, StopsAtTheSinksFailure) {
  const std::vector<std::string> in = {"[A1]", "a", "/EX", "[B2]", "b", "/EX", "[C3]", "/EX"};
  std::vector<Message> out;
  MessageSink sink = Collect(out);
  // A copy, because sink.begin is replaced next; a wrapper that called sink.begin itself would
  // recurse without end.
  auto collect_begin = sink.begin;
  sink.begin = [collect_begin](char letter, std::string_view name) {
    // Raised before collect_begin runs, so B2 leaves no entry in out.
    if (name == "B2") ThrowDos(kErrAccessDenied, "create", "TB2", "refused");
    collect_begin(letter, name);
  };
  EXPECT_EQ(DosCodeOf([&] { SplitMessages(LinesOf(in), sink); }), kErrAccessDenied);
  // A1 was complete before the failure and is kept. The lines of B2 and the message C3 are never
  // handed on.
  EXPECT_EQ(out, (std::vector<Message>{{"TA1", {"[A1]", "a"}, true}}));
}

TEST(SplitMessages, CtrlBreakStopsItAtTheNextLine) {
  // Needed before the raise below, as the default action of SIGINT would end the test process.
  InstallBreakHandler();
  const std::vector<std::string> in = {"[A1]", "a", "/EX"};
  std::vector<Message> out;
  MessageSink sink = Collect(out);
  auto collect_line = sink.line;
  sink.line = [collect_line](std::string_view line) {
    collect_line(line);
    // The signal is raised while "[A1]" is being handed over. The splitter then reads "a", and
    // CheckBreak throws before that line reaches the sink.
    std::raise(SIGINT);
  };
  EXPECT_THROW(SplitMessages(LinesOf(in), sink), CtrlBreak);
  ResetBreak();
  ASSERT_EQ(out.size(), 1u);
  // Only the header arrived, and the exception skipped the end call, so ended is still false.
  EXPECT_EQ(out[0], (Message{"TA1", {"[A1]"}, false}));
}

}  // namespace
}  // namespace sysopkit
