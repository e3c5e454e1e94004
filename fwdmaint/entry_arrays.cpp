#include "fwdmaint/entry_arrays.h"

#include <algorithm>

#include "common/bounded_string.h"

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

// The number of keys[0..count) (ascending) that come before key: those
// below it, or with or_equal those at most it. Halves the range without a
// branch on the keys.
std::size_t KeysBefore(const std::uint64_t* keys, std::size_t count, std::uint64_t key,
                       bool or_equal) {
  if (count == 0) return 0;
  const std::uint64_t* base = keys;
  std::size_t n = count;
  while (n > 1) {
    const std::size_t half = n / 2;
    base = (or_equal ? base[half] <= key : base[half] < key) ? base + half : base;
    n -= half;
  }
  return static_cast<std::size_t>(base - keys) + ((or_equal ? *base <= key : *base < key) ? 1 : 0);
}

std::size_t KeysAtMost(const std::uint64_t* keys, std::size_t count, std::uint64_t key) {
  return KeysBefore(keys, count, key, true);
}

std::size_t KeysBelow(const std::uint64_t* keys, std::size_t count, std::uint64_t key) {
  return KeysBefore(keys, count, key, false);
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
  if (!entry.empty() && IsDigitByte(entry[0])) return arrays.DigitArray;
  if (entry.starts_with('!')) return arrays.BangArray;
  if (entry.starts_with("NTS")) return arrays.NtsArray;
  return arrays.PlainArray;
}

void InsertSorted(EntryArray& array, std::string_view entry, std::string_view bbs_name) {
  const std::string_view copy = StripTrailingBlanks(entry);
  const std::uint64_t key = SortKey(copy);
  if (array.count == 0) {
    array.slots[0].assign(copy);
    array.order[0] = 0;
    array.keys[0] = key;
    array.count = 1;
    return;
  }
  // The first sorted position whose entry is greater than copy. A smaller
  // key means a smaller entry: the keys alone give the run of positions
  // whose keys equal copy's (searched without a branch on the data, as the
  // entries come in no order); the whole entries decide within it.
  const std::uint64_t* keys = array.keys.data();
  const std::size_t count = array.count;
  const std::size_t high = KeysAtMost(keys, count, key);
  std::size_t place = high;
  if (high != 0 && keys[high - 1] == key) {
    const std::size_t low = KeysBelow(keys, high, key);
    const auto greater =
        std::upper_bound(array.order.begin() + static_cast<std::ptrdiff_t>(low),
                         array.order.begin() + static_cast<std::ptrdiff_t>(high), copy,
                         [&array](std::string_view sought, std::uint16_t slot) {
                           return sought < array.slots[slot];
                         });
    place = static_cast<std::size_t>(greater - array.order.begin());
    if (place != low && array.slots[array.order[place - 1]] == copy) return;
  }
  if (copy == bbs_name) return;
  if (array.count == kEntryArraySize) throw ArraySizeExceeded();
  const auto slot = static_cast<std::uint16_t>(array.count);
  array.slots[slot].assign(copy);
  std::copy_backward(array.order.begin() + place, array.order.begin() + array.count,
                     array.order.begin() + array.count + 1);
  std::copy_backward(array.keys.begin() + place, array.keys.begin() + array.count,
                     array.keys.begin() + array.count + 1);
  array.order[place] = slot;
  array.keys[place] = key;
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
