#include "fwdmaint/entry_arrays.h"

#include <algorithm>

#include "common/host/bounded_string.h"

namespace sysopkit {

namespace {

bool IsDigitByte(char c) { return c >= '0' && c <= '9'; }

// The first 8 bytes of entry as a big-endian number, zeros after its end:
// of two entries with different keys, the one with the smaller key is the
// smaller in byte order.
std::uint64_t SortKey(std::string_view entry) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    key <<= 8;
    if (i < entry.size()) key |= static_cast<unsigned char>(entry[i]);
  }
  return key;
}

// Whether the sorted slots of array hold entry, whose key is key. A smaller
// key means a smaller entry: the keys alone give the run of positions whose
// keys equal entry's; the whole entries decide within it.
bool SortedHold(const EntryArray& array, std::string_view entry, std::uint64_t key) {
  const auto first = array.items.begin();
  const auto last = first + static_cast<std::ptrdiff_t>(array.sorted);
  const auto below = [](const SortItem& item, std::uint64_t k) { return item.key < k; };
  for (auto it = std::lower_bound(first, last, key, below); it != last && it->key == key; ++it) {
    if (array.slots[it->slot] == entry) return true;
  }
  return false;
}

// Sorts items[0..count) by entry; equal entries end up side by side.
void SortItems(EntryArray& array) {
  const auto first = array.items.begin();
  std::sort(first, first + static_cast<std::ptrdiff_t>(array.count),
            [&array](const SortItem& a, const SortItem& b) {
              if (a.key != b.key) return a.key < b.key;
              return array.slots[a.slot] < array.slots[b.slot];
            });
}

bool SameEntry(const EntryArray& array, const SortItem& a, const SortItem& b) {
  return a.key == b.key && array.slots[a.slot] == array.slots[b.slot];
}

// When the slots have run out: the distinct entries move to the front of
// the slots in ascending order, and all of them count as sorted.
void CompactEntries(EntryArray& array) {
  SortItems(array);
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < array.count; ++i) {
    if (distinct != 0 && SameEntry(array, array.items[i], array.items[distinct - 1])) continue;
    array.items[distinct++] = array.items[i];
  }
  for (std::size_t i = 0; i < distinct; ++i) array.spare[i].swap(array.slots[array.items[i].slot]);
  for (std::size_t i = 0; i < distinct; ++i) {
    array.slots[i].swap(array.spare[i]);
    array.items[i].slot = static_cast<std::uint16_t>(i);
  }
  array.count = distinct;
  array.sorted = distinct;
}

}  // namespace

ArraySizeExceeded::ArraySizeExceeded() : std::runtime_error(std::string(kArraySizeExceededText)) {}

void EmptyEntries(EntryArray& array) {
  array.count = 0;
  array.sorted = 0;
  array.ordered = 0;
}

void EmptyEntryArrays(EntryArrays& arrays) {
  EmptyEntries(arrays.DollarArray);
  EmptyEntries(arrays.DigitArray);
  EmptyEntries(arrays.BangArray);
  EmptyEntries(arrays.NtsArray);
  EmptyEntries(arrays.PlainArray);
}

EntryArray& ArrayFor(EntryArrays& arrays, std::string_view entry) {
  if (entry.starts_with('$')) return arrays.DollarArray;
  if (!entry.empty() && IsDigitByte(entry[0])) return arrays.DigitArray;
  if (entry.starts_with('!')) return arrays.BangArray;
  if (entry.starts_with("NTS")) return arrays.NtsArray;
  return arrays.PlainArray;
}

void SortEntries(EntryArray& array) {
  if (array.sorted != array.count) SortItems(array);
  array.sorted = 0;  // the items no longer follow the slots
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < array.count; ++i) {
    if (distinct != 0 && SameEntry(array, array.items[i], array.items[i - 1])) continue;
    array.order[distinct++] = array.items[i].slot;
  }
  array.ordered = distinct;
}

void SortEntryArrays(EntryArrays& arrays) {
  SortEntries(arrays.DollarArray);
  SortEntries(arrays.DigitArray);
  SortEntries(arrays.BangArray);
  SortEntries(arrays.NtsArray);
  SortEntries(arrays.PlainArray);
}

void InsertSorted(EntryArray& array, std::string_view entry, std::string_view bbs_name) {
  const std::string_view copy = StripTrailingBlanks(entry);
  if (array.count != 0 && copy == bbs_name) return;
  const std::uint64_t key = SortKey(copy);
  // Once the array has been sorted, an entry it holds is looked for there
  // before it is stored: a subsection of 500 entries and many repeats is
  // then not sorted again and again.
  if (array.sorted != 0 && SortedHold(array, copy, key)) return;
  if (array.count == kEntryArraySize) {
    CompactEntries(array);
    if (SortedHold(array, copy, key)) return;
    if (array.count == kEntryArraySize) throw ArraySizeExceeded();
  }
  array.slots[array.count].assign(copy);
  array.items[array.count] = SortItem{key, static_cast<std::uint16_t>(array.count)};
  ++array.count;
}

void PlaceEntry(EntryArrays& arrays, std::string_view entry, std::string_view bbs_name) {
  EntryArray& array = ArrayFor(arrays, entry);
  if (&array == &arrays.PlainArray && entry == bbs_name) return;
  InsertSorted(array, entry, bbs_name);
}

BangGroup BangGroupOf(std::string_view entry) {
  if (entry.find("!NTS") != std::string_view::npos) return BangGroup::kNts;
  if (entry.size() >= 2 && IsDigitByte(entry[1])) return BangGroup::kDigit;
  if (entry.size() >= 2 && entry[1] == '$') return BangGroup::kDollar;
  return BangGroup::kOther;
}

}  // namespace sysopkit
