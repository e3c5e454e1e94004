// Fuzz target: the month count of agemove's second parameter, and the age
// test over every count it gives. A count is taken exactly when the command
// line's number conversion finds a whole number within 16 bits, and the test
// never overflows (UBSan) for any count and any pair of stamps.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agemove/age.h"
#include "common/host/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int16_t> count = sysopkit::ParseMonthCount(text);
  const sysopkit::NumberResult number = sysopkit::TextToNumber(text);
  const bool in_range =
      number.error_position == 0 && number.value >= -32768 && number.value <= 32767;
  if (count.has_value() != in_range) std::abort();
  if (count && *count != number.value) std::abort();
  if (count) {
    // Stamps from the first bytes: any 16-bit date half, valid or not.
    std::uint32_t stamp = 0;
    for (std::size_t i = 0; i < size && i < 4; ++i) stamp = (stamp << 8) | data[i];
    const sysopkit::Date file = sysopkit::FileDateOf(stamp);
    const sysopkit::Date today = sysopkit::FileDateOf(~stamp);
    const bool old = sysopkit::IsOld(file, today, *count);
    // A count one lower never makes an old file young.
    if (*count > -32768 && old &&
        !sysopkit::IsOld(file, today, static_cast<std::int16_t>(*count - 1))) {
      std::abort();
    }
  }
  return 0;
}
