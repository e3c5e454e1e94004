#include "fwdmaint/entry_changes.h"

#include <algorithm>

#include "common/host/bounded_string.h"

namespace sysopkit {

namespace {

bool SelectsSubsection(std::string_view bbs_entry, std::string_view bbs_name) {
  return bbs_entry == "ALL" || bbs_entry == bbs_name;
}

}  // namespace

bool StoreTypedEntry(std::vector<std::string>& list, std::string_view typed) {
  if (list.size() >= kMaxListEntries) return false;
  list.push_back(CutTo(UpperCase(typed), kMaxCallLength));
  return true;
}

bool IsSelected(const std::vector<std::string>& bbs_list, std::string_view bbs_name) {
  return std::any_of(bbs_list.begin(), bbs_list.end(),
                     [&](const std::string& entry) { return SelectsSubsection(entry, bbs_name); });
}

void AddEnteredCalls(const ForwardChange& change, std::string_view bbs_name, EntryArrays& arrays) {
  if (change.operation != Operation::kAdd) return;
  for (const std::string& bbs_entry : change.BbsList) {
    if (!SelectsSubsection(bbs_entry, bbs_name)) continue;
    // With "ALL" and the subsection's own name both in BbsList, this runs twice for each call; the
    // entry arrays keep a repeated entry once, so it is still written once.
    for (const std::string& call : change.CallList) PlaceEntry(arrays, call, bbs_name);
  }
}

bool IsDeletedLine(const ForwardChange& change, std::string_view bbs_name, std::string_view line) {
  if (change.operation != Operation::kDelete) return false;
  if (!IsSelected(change.BbsList, bbs_name)) return false;
  return std::find(change.CallList.begin(), change.CallList.end(), line) != change.CallList.end();
}

}  // namespace sysopkit
