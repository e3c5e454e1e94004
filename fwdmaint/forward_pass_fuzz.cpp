// Fuzz target of the forward-file pass: any forward file and any change run
// through the pass without a fault, every line counted; the only thing it may
// raise is ArraySizeExceeded.
//
// Input: the operation (first byte), the typed calls and the typed BBSs (each
// a run of LF-separated lines ended by a 00h byte), then the file, its lines
// ended by CR.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fwdmaint/entry_arrays.h"
#include "fwdmaint/entry_changes.h"
#include "fwdmaint/forward_pass.h"
#include "fwdmaint/run_screen.h"

namespace {

// The typed lines up to the next 00h byte (or the end), taken from input.
std::vector<std::string> TypedList(std::string_view& input) {
  const std::size_t zero = input.find('\0');
  std::string_view typed = input.substr(0, zero);
  input.remove_prefix(zero == std::string_view::npos ? input.size() : zero + 1);
  std::vector<std::string> list;
  while (!typed.empty()) {
    const std::size_t lf = typed.find('\n');
    const std::string_view line = typed.substr(0, lf);
    if (!line.empty()) sysopkit::StoreTypedEntry(list, line);
    typed.remove_prefix(lf == std::string_view::npos ? typed.size() : lf + 1);
  }
  return list;
}

std::vector<std::string> FileLines(std::string_view file) {
  std::vector<std::string> lines;
  while (!file.empty()) {
    const std::size_t cr = file.find('\r');
    lines.emplace_back(file.substr(0, cr));
    file.remove_prefix(cr == std::string_view::npos ? file.size() : cr + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr sysopkit::Operation kOperations[] = {
      sysopkit::Operation::kAdd, sysopkit::Operation::kDelete, sysopkit::Operation::kSort,
      sysopkit::Operation::kSortWithoutHeading};
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  sysopkit::ForwardChange change;
  change.operation = kOperations[data[0] % 4];
  change.CallList = TypedList(input);
  change.BbsList = TypedList(input);

  // The line counter counts every line read, from 0, in 16 bits; the run
  // screen's texts are made for what the pass reports.
  const std::vector<std::string> lines = FileLines(input);
  std::size_t counted = 0;
  std::string shown;
  const sysopkit::PassObserver observer{
      [&shown](sysopkit::Phase phase) { shown = sysopkit::PhaseFieldText(phase); },
      [&shown](std::string_view name, bool plain_block) {
        shown = sysopkit::SubsectionLineText(name, plain_block);
      },
      [&counted](std::uint16_t counter) {
        ++counted;
        if (counter != static_cast<std::uint16_t>(counted)) std::abort();
      }};
  try {
    sysopkit::ProcessForwardFile(lines, change, observer);
    if (counted != lines.size()) std::abort();
  } catch (const sysopkit::ArraySizeExceeded&) {
  }
  return 0;
}
