// The five entry arrays of one BBS subsection of a forward file.
//
// While a subsection is read, its entries (callsigns, @designations, "$",
// digit, "!" and "NTS" entries) are held here, and are written back after
// the BBS name line in the fixed group order, each array in ascending byte
// order without duplicates. The arrays are allocated once at their full
// size; emptying them only sets the counts to 0. An entry is stored as it
// comes, after the sorted ones; the array is sorted once, when it is written
// (or when its slots run out), so a subsection costs n log n, not n squared.
// Entries are stored whole, however long. Pure logic: no files, no screen. A
// 501st distinct entry of one array raises ArraySizeExceeded, as it comes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sysopkit {

// Entries one array holds per subsection.
constexpr std::size_t kEntryArraySize = 500;

// The text of the stop on a full array, as the run screen shows it.
constexpr std::string_view kArraySizeExceededText = "Array Size Exceeded Error";

// Raised by InsertSorted for the 501st distinct entry of one array; main
// turns it into the error-line stop (the forward file stays untouched).
struct ArraySizeExceeded : std::runtime_error {
  ArraySizeExceeded();
};

// An entry's place in the sort: the first 8 bytes of the entry as a
// big-endian number (zeros after a shorter entry), so that most comparisons
// take no string, and the slot that holds it.
struct SortItem {
  std::uint64_t key;
  std::uint16_t slot;
};

// One entry array: slots[0..count) in use, items[0..count) one for each.
// Once the slots have run out, the distinct entries stand at the front in
// ascending byte order (unsigned bytes, a prefix before the longer entry),
// items[i] for slots[i]; `sorted` counts them, and later entries come after
// them in any order and may repeat entries held before. SortEntries sorts
// the items and lists the distinct entries' slots in order. Slots beyond
// count keep old text only to reuse its storage; spare is the room the
// entries move through when the slots run out.
struct EntryArray {
  std::array<std::string, kEntryArraySize> slots;
  std::array<SortItem, kEntryArraySize> items{};
  std::array<std::uint16_t, kEntryArraySize> order{};
  std::array<std::string, kEntryArraySize> spare;
  std::size_t count = 0;    // slots in use
  std::size_t sorted = 0;   // of them, the sorted ones
  std::size_t ordered = 0;  // entries that order lists, after SortEntries
};

// Sorts the array's entries into order, their duplicates left out: then
// EntryAt(array, 0 to ordered - 1) gives them.
void SortEntries(EntryArray& array);

// The entry at sorted position i (0 to ordered - 1) of an array that
// SortEntries has sorted and nothing has been stored in since.
inline const std::string& EntryAt(const EntryArray& array, std::size_t i) {
  return array.slots[array.order[i]];
}

// The five arrays of the current subsection. Large (2,500 strings): keep one
// for the whole run rather than one per subsection.
struct EntryArrays {
  EntryArray DollarArray;  // entries that begin with "$"
  EntryArray DigitArray;   // entries that begin with a digit 0 to 9
  EntryArray BangArray;    // entries that begin with "!"
  EntryArray NtsArray;     // entries that begin with "NTS"
  EntryArray PlainArray;   // all others; never one equal to the BBS name
};

// Empties one array, or all five.
void EmptyEntries(EntryArray& array);
void EmptyEntryArrays(EntryArrays& arrays);

// The array that the entry's first characters select: "$", then a digit,
// then "!", then "NTS", else PlainArray (also for an empty entry).
EntryArray& ArrayFor(EntryArrays& arrays, std::string_view entry);

// Stores entry, without its trailing blanks, unless (for a non-empty array)
// it equals bbs_name; a duplicate of a held entry is dropped when the array
// is sorted. Raises ArraySizeExceeded when it would be the array's 501st
// distinct entry.
void InsertSorted(EntryArray& array, std::string_view entry, std::string_view bbs_name);

// Puts one entry (an entry line or an entered call) into the array that
// ArrayFor selects; an entry bound for PlainArray that equals bbs_name byte
// for byte, trailing blanks included, is not placed.
void PlaceEntry(EntryArrays& arrays, std::string_view entry, std::string_view bbs_name);

// The group in which a "!" entry is written (see WriteEntryGroups).
enum class BangGroup { kNts, kDigit, kOther, kDollar };
BangGroup BangGroupOf(std::string_view entry);

// Sorts the five arrays (SortEntries).
void SortEntryArrays(EntryArrays& arrays);

// Writes the BBS name line, then the entries, one per line through
// write_line(text): "!" entries that contain "!NTS", NtsArray, "!" and a
// digit, DigitArray, the other "!" entries (not "!$"), PlainArray, "!" and
// "$", DollarArray. The arrays are sorted first.
template <typename WriteLine>
void WriteEntryGroups(EntryArrays& arrays, std::string_view bbs_name, const WriteLine& write_line) {
  SortEntryArrays(arrays);
  const auto write_array = [&](const EntryArray& array) {
    for (std::size_t i = 0; i < array.ordered; ++i) write_line(EntryAt(array, i));
  };
  const auto write_bang_group = [&](BangGroup group) {
    const EntryArray& bang = arrays.BangArray;
    for (std::size_t i = 0; i < bang.ordered; ++i) {
      const std::string& entry = EntryAt(bang, i);
      if (BangGroupOf(entry) == group) write_line(entry);
    }
  };
  write_line(bbs_name);
  write_bang_group(BangGroup::kNts);
  write_array(arrays.NtsArray);
  write_bang_group(BangGroup::kDigit);
  write_array(arrays.DigitArray);
  write_bang_group(BangGroup::kOther);
  write_array(arrays.PlainArray);
  write_bang_group(BangGroup::kDollar);
  write_array(arrays.DollarArray);
}

}  // namespace sysopkit
