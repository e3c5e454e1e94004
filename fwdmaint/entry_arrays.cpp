#include "fwdmaint/entry_arrays.h"

#include <algorithm>

#include "common/bounded_string.h"

namespace sysopkit {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The group in which a "!" entry is written (see WriteEntryGroups).
enum class BangGroup { kNts, kDigit, kOther, kDollar };

BangGroup BangGroupOf(std::string_view entry) {
  if (entry.find("!NTS") != std::string_view::npos) return BangGroup::kNts;
  if (entry.size() >= 2 && IsDigit(entry[1])) return BangGroup::kDigit;
  if (entry.size() >= 2 && entry[1] == '$') return BangGroup::kDollar;
  return BangGroup::kOther;
}

void WriteArray(const EntryArray& array,
                const std::function<void(std::string_view)>& write_line) {
  for (std::size_t i = 0; i < array.count; ++i) write_line(EntryAt(array, i));
}

void WriteBangGroup(const EntryArray& bang, BangGroup group,
                    const std::function<void(std::string_view)>& write_line) {
  for (std::size_t i = 0; i < bang.count; ++i) {
    const std::string& entry = EntryAt(bang, i);
    if (BangGroupOf(entry) == group) write_line(entry);
  }
}

}  // namespace

ArraySizeExceeded::ArraySizeExceeded() : std::runtime_error(std::string(kArraySizeExceededText)) {}

void EmptyEntryArrays(EntryArrays& arrays) {
  arrays.DollarArray.count = 0;
  arrays.DigitArray.count = 0;
  arrays.BangArray.count = 0;
  arrays.NtsArray.count = 0;
  arrays.PlainArray.count = 0;
}

EntryArray& ArrayFor(EntryArrays& arrays, std::string_view entry) {
  if (entry.starts_with('$')) return arrays.DollarArray;
  if (!entry.empty() && IsDigit(entry[0])) return arrays.DigitArray;
  if (entry.starts_with('!')) return arrays.BangArray;
  if (entry.starts_with("NTS")) return arrays.NtsArray;
  return arrays.PlainArray;
}

void InsertSorted(EntryArray& array, std::string_view entry, std::string_view bbs_name) {
  const std::string_view copy = StripTrailingBlanks(entry);
  if (array.count == 0) {
    array.slots[0].assign(copy);
    array.order[0] = 0;
    array.count = 1;
    return;
  }
  const auto first = array.order.begin();
  const auto last = first + static_cast<std::ptrdiff_t>(array.count);
  const auto place = std::upper_bound(first, last, copy, [&](std::string_view a, std::uint16_t b) {
    return a < std::string_view(array.slots[b]);
  });
  if (place != first && array.slots[*(place - 1)] == copy) return;
  if (copy == bbs_name) return;
  if (array.count == kEntryArraySize) throw ArraySizeExceeded();
  const auto slot = static_cast<std::uint16_t>(array.count);
  array.slots[slot].assign(copy);
  std::copy_backward(place, last, last + 1);
  *place = slot;
  ++array.count;
}

void PlaceEntry(EntryArrays& arrays, std::string_view entry, std::string_view bbs_name) {
  EntryArray& array = ArrayFor(arrays, entry);
  if (&array == &arrays.PlainArray && entry == bbs_name) return;
  InsertSorted(array, entry, bbs_name);
}

void WriteEntryGroups(const EntryArrays& arrays, std::string_view bbs_name,
                      const std::function<void(std::string_view)>& write_line) {
  write_line(bbs_name);
  WriteBangGroup(arrays.BangArray, BangGroup::kNts, write_line);
  WriteArray(arrays.NtsArray, write_line);
  WriteBangGroup(arrays.BangArray, BangGroup::kDigit, write_line);
  WriteArray(arrays.DigitArray, write_line);
  WriteBangGroup(arrays.BangArray, BangGroup::kOther, write_line);
  WriteArray(arrays.PlainArray, write_line);
  WriteBangGroup(arrays.BangArray, BangGroup::kDollar, write_line);
  WriteArray(arrays.DollarArray, write_line);
}

}  // namespace sysopkit
