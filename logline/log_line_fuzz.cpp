// Feeds arbitrary bytes to every line test and field as one log line (cut as
// the reader cuts it) and checks the promises the callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "logline/log_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte, when there is one, gives the length of a callsign to ask for.
  std::size_t call_length = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % 8;
  std::string_view line = bytes.substr(bytes.empty() ? 0 : 1, sysopkit::kLogLineMax);
  std::string_view callsign = line.substr(0, call_length);

  bool kinds[] = {sysopkit::IsVisitStart(line),   sysopkit::IsVisitEnd(line),
                  sysopkit::IsFileActivity(line), sysopkit::IsUpload(line),
                  sysopkit::IsKtLine(line),       sysopkit::IsMfLine(line),
                  sysopkit::HasTMark(line),       sysopkit::HasSysopMark(line)};
  // No column test can hold for a line that does not reach its column.
  if (line.size() < 11 && (kinds[0] || kinds[1] || kinds[2] || kinds[3] || kinds[5])) std::abort();
  if (line.size() < 13 && kinds[4]) std::abort();
  if (line.size() <= 21 && kinds[6]) std::abort();
  if (kinds[3] && line[10] != 'F') std::abort();

  std::string call = sysopkit::CallsignField(line);
  if (call.size() > sysopkit::kCallsignMax) std::abort();
  if (!call.empty() && line.substr(13, call.size()) != call) std::abort();
  std::string number = sysopkit::MessageNumberField(line);
  if (number.size() > sysopkit::kMessageNumberMax) std::abort();
  if (!number.empty() && line.find(number) == std::string_view::npos) std::abort();
  if (sysopkit::NamesStation(line, callsign) && line.find("V:") == std::string_view::npos)
    std::abort();
  return 0;
}
