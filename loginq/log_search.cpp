/*
 * Runs one log inquiry: StartSearch turns the chosen search and the answer into a SearchState, and
 * RunSearch drives that state over an open log. Each turn of its loop passes over lines that
 * cannot match, then reads one line and lets ExamineLine decide what the sink gets. Only the
 * station search carries something from line to line, the in_visit flag, so EndOfLog must follow
 * the last line.
 */
#include "loginq/log_search.h"

#include "common/host/bounded_string.h"
#include "common/signals/ctrl_break.h"
#include "loginq/text_find.h"
#include "logline/log_line.h"

namespace sysopkit {

bool SearchOfKey(int key, Search& search) {
  if (key < '1' || key > '5') return false;
  // Key '3' gives 3, kMessageActivity, so the enum values must stay in step with the menu keys.
  search = static_cast<Search>(key - '0');
  return true;
}

bool HasPrompt(Search search) { return search != Search::kUploadActivity; }

SearchState StartSearch(Search search, std::string_view answer) {
  SearchState state;
  state.search = search;
  state.SearchText = CutTo(answer, kSearchTextMax);
  if (search != Search::kString) state.SearchText = UpperCase(state.SearchText);
  return state;
}

std::string_view RequiredText(const SearchState& state) {
  switch (state.search) {
    case Search::kString:
    case Search::kFileActivity: return state.SearchText;
    // An empty text turns skipping off; the station search needs this because lines inside a visit
    // are written even when they do not name the station.
    default: return {};
  }
}

void ExamineLine(SearchState& state, std::string_view line, const LineSink& sink) {
  const std::string& text = state.SearchText;
  switch (state.search) {
    case Search::kString:
      if (line.find(text) != std::string_view::npos) sink(line);
      return;
    case Search::kFileActivity:
      if (IsFileActivity(line) && line.find(text) != std::string_view::npos) sink(line);
      return;
    case Search::kMessageActivity:
      // The whole field must be equal: the answer 12 does not select message 1229.
      if (MessageNumberField(line) == text) sink(line);
      return;
    case Search::kUploadActivity:
      if (IsUpload(line)) sink(line);
      return;
    case Search::kStationActivity: break;
  }
  // Inside a visit every line is written, up to and including the visit-end
  // line; none of them starts a block of its own.
  if (state.in_visit) {
    sink(line);
    if (IsVisitEnd(line)) {
      sink(kVisitSeparator);
      state.in_visit = false;
    }
    return;
  }
  const std::string callsign = IsVisitStart(line) ? CallsignField(line) : std::string();
  if (callsign == text) {
    sink(line);
    state.in_visit = true;
  } else if (NamesStation(line, text)) {
    sink(line);
    sink(kVisitSeparator);
  }
}

void EndOfLog(SearchState& state, const LineSink& sink) {
  if (state.in_visit) {
    sink(kVisitSeparator);
    state.in_visit = false;
  }
}

void SkipToCandidate(TextFile& log, std::string_view needle) {
  if (needle.empty() || needle.find_first_of("\r\n\x1A") != std::string_view::npos) return;
  const std::string_view text = BufferedText(log);
  const std::size_t hit = FindText(text, needle);
  // Lines that end before the first occurrence cannot hold it.
  SkipLinesBefore(log, hit != std::string_view::npos ? hit : text.size());
}

void RunSearch(SearchState& state, TextFile& log, const LineSink& sink) {
  // This may view state.SearchText, so that string must stay unchanged during the loop;
  // ExamineLine changes only in_visit.
  const std::string_view required = RequiredText(state);
  std::string spill;  // a line that runs over the buffer's end
  for (;;) {
    // A search that writes nothing still notices Ctrl-Break.
    CheckBreak();
    // Skipping comes before the end test because it can use up the log's last lines.
    SkipToCandidate(log, required);
    if (IsEof(log)) break;
    ExamineLine(state, ReadLogLine(log, spill), sink);
  }
  EndOfLog(state, sink);
}

}  // namespace sysopkit
