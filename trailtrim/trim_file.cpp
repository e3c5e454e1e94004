#include "trailtrim/trim_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "common/host/bounded_string.h"
#include "common/signals/ctrl_break.h"
#include "common/replace/rewrite.h"

namespace sysopkit {
namespace {

// A clean span at least this long goes out from the read buffer itself: a
// copy into the output buffer costs more than the write it saves.
constexpr std::size_t kInPlaceSpan = std::size_t{16} << 10;

// The block is looked at in stretches of this many bytes, each one's line
// ends to mend written out before the next is looked at.
constexpr std::size_t kStretch = 4096;

// Whether the CR at c of the block ends a line that needs mending: a blank
// before it, or no LF after it (the LF may begin the next block).
bool NeedsMending(const char* text, std::size_t size, std::size_t c) {
  return (c > 0 && text[c - 1] == ' ') || c + 1 == size || text[c + 1] != '\n';
}

// The CRs of block[i, to) that need mending, byte by byte: the start of a
// block, the bytes after its last full step, or all on a processor without
// AVX2. Appends to mends from n and gives the new count.
std::size_t MendsOneByOne(const char* text, std::size_t size, std::size_t i, std::size_t to,
                          std::uint32_t* mends, std::size_t n) {
  for (; i < to; ++i) {
    if (text[i] != '\r') continue;
    mends[n] = static_cast<std::uint32_t>(i);
    n += NeedsMending(text, size, i) ? 1 : 0;
  }
  return n;
}

// Records the places of the bits of mend (the line ends to mend in a step
// of 64 bytes at i), in order. Two are written whether they are there or
// not (mends has room past its count), so that a step of fewer costs no
// branch; about one step in four holds one.
std::size_t MendsOfStep(std::size_t i, std::uint64_t mend, std::uint32_t* mends, std::size_t n) {
  const auto count = static_cast<std::size_t>(__builtin_popcountll(mend));
  const auto place = [i](std::uint64_t bits) {
    return static_cast<std::uint32_t>(i + static_cast<std::size_t>(__builtin_ctzll(bits)));
  };
  std::uint32_t* const at = mends + n;
  constexpr std::uint64_t kStop = std::uint64_t{1} << 63;  // a place when none is left
  at[0] = place(mend | kStop);
  mend &= mend - 1;
  at[1] = place(mend | kStop);
  mend &= mend - 1;
  for (std::size_t k = 2; k < count; ++k, mend &= mend - 1) at[k] = place(mend);
  return n + count;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The line ends to mend among the 32 bytes at text: the CRs with a
// blank before them or no LF after them.
__attribute__((target("avx2"))) inline std::uint64_t MendsOf32Bytes(const char* text) {
  const auto* at = reinterpret_cast<const __m256i_u*>(text);
  const __m256i crs = _mm256_cmpeq_epi8(_mm256_loadu_si256(at), _mm256_set1_epi8('\r'));
  const __m256i blanks_before = _mm256_cmpeq_epi8(
      _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(text - 1)), _mm256_set1_epi8(' '));
  const __m256i lfs_after = _mm256_cmpeq_epi8(
      _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(text + 1)), _mm256_set1_epi8('\n'));
  const __m256i mend =
      _mm256_or_si256(_mm256_and_si256(crs, blanks_before), _mm256_andnot_si256(lfs_after, crs));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(mend));
}

// 64 places a step.
__attribute__((target("avx2"))) std::size_t MendsIn64ByteStepsAvx2(const char* text,
                                                                   std::size_t size, std::size_t& i,
                                                                   std::size_t to,
                                                                   std::uint32_t* mends) {
  std::size_t n = 0;
  for (; i + 64 <= to && i + 64 < size; i += 64) {
    const std::uint64_t mend = MendsOf32Bytes(text + i) | MendsOf32Bytes(text + i + 32) << 32;
    n = MendsOfStep(i, mend, mends, n);
  }
  return n;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}
#endif

// The offsets of the CRs of block[from, to) that need mending, into mends
// (room for to - from, and two more), in order; gives their count. Where
// the processor has AVX2 64 places are looked at a step, each step's CRs,
// blanks and LFs compared at once; else byte by byte.
std::size_t FindLineEndsToMend(std::string_view block, std::size_t from, std::size_t to,
                               std::uint32_t* mends) {
  const char* const text = block.data();
  const std::size_t size = block.size();
  std::size_t n = 0;
  std::size_t i = from;
  if (i == 0 && to > 0) {  // no byte before it
    n = MendsOneByOne(text, size, 0, 1, mends, 0);
    i = 1;
  }
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasAvx2()) {
    n += MendsIn64ByteStepsAvx2(text, size, i, to, mends + n);
    return MendsOneByOne(text, size, i, to, mends, n);
  }
#endif
  return MendsOneByOne(text, size, i, to, mends, n);
}

// Where the blanks before the CR at cr begin, looking back no further than
// clean. A blank never ends the line before: the strip stops at its CR or LF.
std::size_t StartOfTrailingBlanks(const char* text, std::size_t clean, std::size_t cr) {
  std::size_t kept = cr;
#if defined(__SSE2__)
  // 16 bytes a step from the CR back, the last blank of each step found by
  // its bit (bit 15 is the byte before kept).
  while (kept >= clean + 16) {
    const auto blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + kept - 16)), _mm_set1_epi8(' '))));
    const unsigned others = ~blanks & 0xFFFFu;
    if (others != 0) return kept - (static_cast<std::size_t>(__builtin_clz(others)) - 16);
    kept -= 16;
  }
#endif
  while (kept > clean && text[kept - 1] == ' ') --kept;
  return kept;
}

// The cleaned lines of a block, put straight into the output file's buffer
// (or, for a long clean span, written from the block itself).
struct CleanOutput {
  TextFile& file;
  WriteRoomSpan room;
  char* at;  // the end of what was put in room
};

CleanOutput BeginCleanOutput(TextFile& file) {
  const WriteRoomSpan room = WriteRoom(file, 0);
  return {file, room, room.begin};
}

void EndCleanOutput(CleanOutput& output) {
  HoldWritten(output.file, static_cast<std::size_t>(output.at - output.room.begin));
  output.room = {};
  output.at = nullptr;
}

// Copies size bytes: 16 a step, the last 16 overlapping the step before, so
// that no byte outside either place is touched.
inline void CopySpan(char* to, const char* from, std::size_t size) {
#if defined(__SSE2__)
  if (size >= 16) {
    const auto copy16 = [&](std::size_t at) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
    };
    for (std::size_t at = 0; at + 16 < size; at += 16) copy16(at);
    copy16(size - 16);
    return;
  }
#endif
  std::memcpy(to, from, size);
}

// Makes room for a span of size bytes and CR LF: a long span is written
// from the block itself (nothing is left to copy then), a short one gets
// the room it needs.
void MakeRoomForSpan(CleanOutput& output, const char* span, std::size_t& size) {
  EndCleanOutput(output);
  if (size >= kInPlaceSpan) {
    WriteTextInPlace(output.file, std::string_view(span, size));
    size = 0;
  }
  output.room = WriteRoom(output.file, size + 2);
  output.at = output.room.begin;
}

// Puts out a span of the block, then CR LF when crlf is set.
inline void PutSpan(CleanOutput& output, const char* span, std::size_t size, bool crlf) {
  if (size >= kInPlaceSpan || static_cast<std::size_t>(output.room.end - output.at) < size + 2)
    MakeRoomForSpan(output, span, size);
  CopySpan(output.at, span, size);
  output.at += size;
  if (crlf) {
    output.at[0] = '\r';
    output.at[1] = '\n';
    output.at += 2;
  }
}

// Copies the whole lines of one block, each without its trailing blanks and
// ending in CR LF, and gives how many bytes of the block they took. The
// lines between two that need mending go out as one span; a line whose CR
// ends the block is written with its CR LF, the LF that may begin the next
// block being passed over later.
std::size_t CopyTrimmedLines(std::string_view block, TextFile& out) {
  const char* const text = block.data();
  const std::size_t size = block.size();
  const void* const last_cr = size > 0 ? memrchr(text, '\r', size) : nullptr;
  if (last_cr == nullptr) return 0;
  const auto taken = static_cast<std::size_t>(static_cast<const char*>(last_cr) - text) + 1;
  CleanOutput output = BeginCleanOutput(out);
  std::uint32_t mends[kStretch + 2];  // two past the last, see MendsOfStep
  std::size_t clean = 0;              // the start of the lines not yet put out
  for (std::size_t from = 0; from < taken; from += kStretch) {
    const std::size_t count =
        FindLineEndsToMend(block, from, std::min(taken, from + kStretch), mends);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t cr = mends[k];
      const std::size_t kept = StartOfTrailingBlanks(text, clean, cr);
      // A CR with its LF goes out with the span after it.
      const bool has_lf = cr + 1 < size && text[cr + 1] == '\n';
      PutSpan(output, text + clean, kept - clean, !has_lf);
      clean = has_lf ? cr : cr + 1;
    }
  }
  // The last line end, when it needed nothing, is its CR and the LF after it.
  const std::size_t copied = taken < size && text[taken] == '\n' ? taken + 1 : taken;
  if (clean < copied) PutSpan(output, text + clean, copied - clean, false);
  EndCleanOutput(output);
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
