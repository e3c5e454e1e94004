// The change that an add or delete pass makes to the chosen BBS subsections.
//
// An add pass places the entered calls (CallList) into every subsection that
// BbsList selects; a delete pass drops, in those subsections, every entry
// line equal to one of them. Equality is byte for byte over the whole
// strings: no case folding, no blank removal. Pure logic; raises nothing but
// the ArraySizeExceeded of the entry arrays.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fwdmaint/entry_arrays.h"

namespace sysopkit {

// Entries each of CallList and BbsList holds.
constexpr std::size_t kMaxListEntries = 15;
// Characters kept of each typed entry.
constexpr std::size_t kMaxCallLength = 9;

// The operation of one pass, as the menu picks it.
enum class Operation { kAdd, kDelete, kSort, kSortWithoutHeading };

// What one pass does to every forward file: the operation and the two lists
// of upper-cased entries (at most kMaxListEntries each).
struct ForwardChange {
  Operation operation = Operation::kSort;
  std::vector<std::string> CallList;
  std::vector<std::string> BbsList;
};

// Stores one typed line as the next entry of list: upper-cased (a to z only)
// and cut to kMaxCallLength. A line typed when the list is full is dropped
// (returns false). The caller ends the list at an empty line.
bool StoreTypedEntry(std::vector<std::string>& list, std::string_view typed);

// True when an entry of bbs_list is exactly "ALL" or exactly bbs_name.
bool IsSelected(const std::vector<std::string>& bbs_list, std::string_view bbs_name);

// In an add pass, places every entry of CallList (in order) into arrays once
// for each entry of BbsList that selects bbs_name; otherwise does nothing.
void AddEnteredCalls(const ForwardChange& change, std::string_view bbs_name, EntryArrays& arrays);

// True in a delete pass when the subsection is selected and line, as it
// stands, equals an entry of CallList; false in every other pass.
bool IsDeletedLine(const ForwardChange& change, std::string_view bbs_name, std::string_view line);

}  // namespace sysopkit
