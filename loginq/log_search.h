// The five searches of the log inquiry: which lines of the log each one
// writes, and in what order, given the sysop's answer to its prompt.
//
// A search examines every line of the log, from the first to the last, and
// hands each line it selects, unchanged, to a sink, in the order of the log;
// the station search also closes each visit it writes with VisitSeparator.
// The rules take plain lines (ExamineLine, then EndOfLog), so they are tested
// without a file; RunSearch is the one pass over the log that feeds them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/files/text_file.h"

namespace sysopkit {

enum class Search {
  kString = 1,       // SearchForString: lines that contain the text as typed
  kFileActivity,     // PrintFileActivity: file-activity lines that contain the text
  kMessageActivity,  // PrintMessageActivity: lines whose message number is the text
  kUploadActivity,   // PrintUploadActivity: upload lines (no prompt)
  kStationActivity,  // PrintStationActivity: the visits of a station, and lines naming it
};

// The line that closes each block that the station search writes.
constexpr std::string_view kVisitSeparator =
    "*******************************************************";

// The longest answer a search keeps.
constexpr std::size_t kSearchTextMax = 255;

// Where each selected line goes.
using LineSink = std::function<void(std::string_view line)>;

struct SearchState {
  Search search = Search::kString;
  std::string SearchText;  // as the rule compares it
  bool in_visit = false;   // station search: writing a visit up to its visit-end line
};

// The search that a menu key starts ('1' to '5'), or false for any other key.
bool SearchOfKey(int key, Search& search);

// Whether the search asks for a text (all but the upload search).
bool HasPrompt(Search search);

// A search's state for the sysop's answer: cut to kSearchTextMax and, for the
// file, message and station searches, upper-cased (a to z only).
SearchState StartSearch(Search search, std::string_view answer);

// A text that every line the search writes contains, so that lines without it
// can be passed over unexamined; "" when there is none.
std::string_view RequiredText(const SearchState& state);

// Examines one line of the log (as read: at most kLogLineMax bytes) and hands
// what the rule selects to sink.
void ExamineLine(SearchState& state, std::string_view line, const LineSink& sink);

// The end of the log: a visit that it cut short is closed with VisitSeparator.
void EndOfLog(SearchState& state, const LineSink& sink);

// For a search whose lines must all contain needle: moves past the lines of
// the open log that cannot contain it, as far as its buffer shows (reading
// the next block when the buffer is used up). The next line read is then the
// first that may hold it, or the line that runs over the buffer's end, or the
// end of the log. Does nothing for an empty needle or one holding CR, LF or
// Ctrl-Z.
void SkipToCandidate(TextFile& log, std::string_view needle);

// The search's pass over the open log (logline's OpenLog), from its next line
// to its end: every line examined or passed over by SkipToCandidate, what is
// selected handed to sink in the order of the log. Checks for Ctrl-Break
// before each line examined and each block passed over.
void RunSearch(SearchState& state, TextFile& log, const LineSink& sink);

}  // namespace sysopkit
