// The five entry arrays of one BBS subsection of a forward file.
//
// While a subsection is read, its entries (callsigns, @designations, "$",
// digit, "!" and "NTS" entries) are held here, each array in ascending byte
// order without duplicates, and are written back in the fixed group order
// after the BBS name line. The arrays are allocated once at their full size;
// emptying them only sets the counts to 0, and insertion shifts the sorted
// order one place. Entries are stored whole, however long. Pure logic: no
// files, no screen. A 501st distinct entry of one array raises
// ArraySizeExceeded.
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

// One entry array of count entries, no two equal. The entries stay in the
// slots they were stored in; order lists the slots in ascending byte order of
// their entries (unsigned bytes, a prefix before the longer entry), and an
// insertion shifts only order and keys. keys[i] holds the first 8 bytes of
// the entry at sorted position i as a big-endian number (zeros after a
// shorter entry), so most comparisons of a search take no string. Slots
// beyond count keep old text only to reuse its storage.
struct EntryArray {
  std::array<std::string, kEntryArraySize> slots;
  std::array<std::uint16_t, kEntryArraySize> order{};
  std::array<std::uint64_t, kEntryArraySize> keys{};
  std::size_t count = 0;
};

// The entry at sorted position i (0 to count - 1).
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

// Sets all five counts to 0.
void EmptyEntryArrays(EntryArrays& arrays);

// The array that the entry's first characters select: "$", then a digit,
// then "!", then "NTS", else PlainArray (also for an empty entry).
EntryArray& ArrayFor(EntryArrays& arrays, std::string_view entry);

// Inserts entry, without its trailing blanks, at its sorted place unless the
// array holds it already or (for a non-empty array) it equals bbs_name.
// Raises ArraySizeExceeded when it would be the array's 501st entry.
void InsertSorted(EntryArray& array, std::string_view entry, std::string_view bbs_name);

// Puts one entry (an entry line or an entered call) into the array that
// ArrayFor selects; an entry bound for PlainArray that equals bbs_name byte
// for byte, trailing blanks included, is not placed.
void PlaceEntry(EntryArrays& arrays, std::string_view entry, std::string_view bbs_name);

// The group in which a "!" entry is written (see WriteEntryGroups).
enum class BangGroup { kNts, kDigit, kOther, kDollar };
BangGroup BangGroupOf(std::string_view entry);

// Writes the BBS name line, then the entries, one per line through
// write_line(text): "!" entries that contain "!NTS", NtsArray, "!" and a
// digit, DigitArray, the other "!" entries (not "!$"), PlainArray, "!" and
// "$", DollarArray.
template <typename WriteLine>
void WriteEntryGroups(const EntryArrays& arrays, std::string_view bbs_name,
                      const WriteLine& write_line) {
  const auto write_array = [&](const EntryArray& array) {
    for (std::size_t i = 0; i < array.count; ++i) write_line(EntryAt(array, i));
  };
  const auto write_bang_group = [&](BangGroup group) {
    const EntryArray& bang = arrays.BangArray;
    for (std::size_t i = 0; i < bang.count; ++i) {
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
