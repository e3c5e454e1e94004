#include "trailtrim/trim_file.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/bounded_string.h"
#include "common/ctrl_break.h"
#include "common/rewrite.h"

namespace sysopkit {
namespace {

// The line ends of a block that need work: a CR with a blank before it or
// no LF after it (the LF may be in the next block). Calls end(cr) for each,
// in order, and gives the offset after the block's last CR (0: none).
template <typename AtLineEnd>
std::size_t EachLineEndToMend(std::string_view block, const AtLineEnd& end) {
  const char* const text = block.data();
  const std::size_t size = block.size();
  const auto look_at = [&](std::size_t i) {
    if (text[i] != '\r') return;
    if ((i > 0 && text[i - 1] == ' ') || i + 1 == size || text[i + 1] != '\n') end(i);
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  // 64 places a step, with no branch but the one for a line end to mend
  // (about one line in three).
  if (size > 0) look_at(i++);
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i lf = _mm_set1_epi8('\n');
  const auto mask_of = [](const char* at, __m128i c) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), c))));
  };
  const auto mask64_of = [&mask_of](const char* at, __m128i c) {
    return mask_of(at, c) | mask_of(at + 16, c) << 16 | mask_of(at + 32, c) << 32 |
           mask_of(at + 48, c) << 48;
  };
  for (; i + 64 < size; i += 64) {
    const std::uint64_t crs = mask64_of(text + i, cr);
    const std::uint64_t blanks_before = mask64_of(text + i - 1, blank);
    const std::uint64_t lfs_after = mask64_of(text + i + 1, lf);
    for (std::uint64_t mend = crs & (blanks_before | ~lfs_after); mend != 0; mend &= mend - 1) {
      end(i + static_cast<std::size_t>(__builtin_ctzll(mend)));
    }
  }
#endif
  for (; i < size; ++i) look_at(i);
  const void* last_cr = size > 0 ? memrchr(text, '\r', size) : nullptr;
  return last_cr == nullptr
             ? 0
             : static_cast<std::size_t>(static_cast<const char*>(last_cr) - text) + 1;
}

// Copies the whole lines of one block, each without its trailing blanks and
// ending in CR LF, and gives how many bytes of the block they took. The
// lines between two that need mending are copied as one piece; a line whose
// CR ends the block is written with its CR LF, the LF that may begin the
// next block being passed over later.
std::size_t CopyTrimmedLines(std::string_view block, TextFile& out) {
  const char* const text = block.data();
  std::size_t clean = 0;  // the start of the lines not yet written
  const std::size_t taken = EachLineEndToMend(block, [&](std::size_t cr) {
    std::size_t kept = cr;
    // A blank never ends the line before: the strip stops at its CR or LF.
    while (kept > clean && text[kept - 1] == ' ') --kept;
    WriteText(out, block.substr(clean, kept - clean));
    WriteText(out, "\r\n");
    clean = cr + 1 < block.size() && text[cr + 1] == '\n' ? cr + 2 : cr + 1;
  });
  // The last line end, when it needed nothing, is its CR and the LF after it.
  const std::size_t copied =
      taken > 0 && taken < block.size() && text[taken] == '\n' ? taken + 1 : taken;
  if (clean < copied) WriteText(out, block.substr(clean, copied - clean));
  return taken;
}

}  // namespace

void CopyTrimmed(TextFile& in, TextFile& out) {
  std::string spill;  // a line that crosses the end of the read buffer
  for (;;) {
    CheckBreak();
    const std::size_t taken = CopyTrimmedLines(BufferedText(in), out);
    if (taken > 0) {
      SkipLinesBefore(in, taken);
      continue;
    }
    // No whole line in the buffer: a line that runs over its end, the last
    // line without CR, or the end of the text.
    if (IsEof(in)) break;
    WriteLine(out, StripTrailingBlanks(ReadLineView(in, spill)));
  }
}

void TrimFile(std::string_view file_name) {
  Rewrite rewrite = BeginRewrite(file_name, kTempName);
  CopyTrimmed(rewrite.in(), rewrite.out());
  CommitRewrite(rewrite);
}

}  // namespace sysopkit
