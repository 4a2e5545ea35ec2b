#include "ObjScanning.h"

#include <cstdlib>

namespace obj_loading {

#ifdef OBJ_CLASSIFIES_32_BYTES_AT_ONCE
namespace {

// The bytes that the compares below look for, 32 of each, read from memory
// (one instruction each, where building them in registers takes three).
enum ClassifiedByte { kNewlines, kDigitShift, kDigitLimit, kPoints, kMinuses, kSpaces, kClassifiedByteKinds };
alignas(32) constexpr auto kClassifiedBytes32 = [] {
  std::array<std::array<std::uint8_t, 32>, kClassifiedByteKinds> bytes{};
  const std::uint8_t values[kClassifiedByteKinds] = {'\n', '0' + 128, static_cast<std::uint8_t>(-128 + 10), '.', '-', ' '};
  for (int k = 0; k < kClassifiedByteKinds; ++k) bytes[k].fill(values[k]);
  return bytes;
}();

[[gnu::target("avx2,bmi,popcnt"), gnu::always_inline]] inline __m256i ClassifiedBytes(ClassifiedByte which) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(kClassifiedBytes32[which].data()));
}

[[gnu::target("avx2,bmi,popcnt"), gnu::always_inline]] inline void ClassifyThirtyTwo(const char* q, int shift,
                                                                                      NumberLineMasks& masks) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
  const __m256i isNewline = _mm256_cmpeq_epi8(bytes, ClassifiedBytes(kNewlines));
  // '0' to '9' become -128 to -119 (signed), every other byte more.
  const __m256i isDigit =
      _mm256_cmpgt_epi8(ClassifiedBytes(kDigitLimit), _mm256_sub_epi8(bytes, ClassifiedBytes(kDigitShift)));
  const __m256i isPoint = _mm256_cmpeq_epi8(bytes, ClassifiedBytes(kPoints));
  const __m256i isMinus = _mm256_cmpeq_epi8(bytes, ClassifiedBytes(kMinuses));
  const __m256i known =
      _mm256_or_si256(_mm256_or_si256(isNewline, isDigit),
                      _mm256_or_si256(_mm256_or_si256(isPoint, isMinus), _mm256_cmpeq_epi8(bytes, ClassifiedBytes(kSpaces))));
  // (A lambda would not carry the target of this function.)
  masks.Newline |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(isNewline))) << shift;
  masks.Digit |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(isDigit))) << shift;
  masks.Point |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(isPoint))) << shift;
  masks.Minus |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(isMinus))) << shift;
  masks.Other |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(known))) << shift;
}


}  // namespace

[[gnu::target("avx2,bmi,popcnt")]] int CountCheckedNumbersWide(const char* p, const char*& lineEnd) {
  NumberLineMasks masks{};
  ClassifyThirtyTwo(p, 0, masks);
  if (masks.Newline == 0) ClassifyThirtyTwo(p + 32, 32, masks);
  masks.Other = ~masks.Other;
  return CheckedNumbers(masks, p, lineEnd);
}

namespace {

bool ClassifiesThirtyTwoBytes() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt") &&
         std::getenv("GLPANEL_OBJ_NO_AVX2") == nullptr;
}

}  // namespace

const bool kClassifiesThirtyTwoBytes = ClassifiesThirtyTwoBytes();
#endif

namespace {

#ifdef __SSE2__
// The corners of a face line from p on, 16 bytes at a time: a corner starts
// wherever a byte above ' ' follows one at or below it. Lines with a '#' or a
// '\' are left to the careful loop (-1). A control character inside a corner
// splits it here but not in the parser, which rejects such a corner anyway.
inline std::int64_t CountCornersQuickly(const char*& p) {
  const __m128i newline = _mm_set1_epi8('\n'), space = _mm_set1_epi8(' '), hash = _mm_set1_epi8('#'),
                backslash = _mm_set1_epi8('\\');
  std::int64_t corners = 0;
  unsigned previousBlank = 1;  // p follows the keyword's blank or the keyword itself
  const char* q = p;
  for (;; q += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const auto newlines = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)));
    const auto blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, space), space)));
    const auto special = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, hash), _mm_cmpeq_epi8(bytes, backslash))));
    const unsigned inLine = newlines != 0 ? (newlines & -newlines) - 1 : 0xFFFF;
    if (special & inLine) return -1;
    // A short loop: without POPCNT in the baseline instruction set, std::popcount is a library call.
    for (unsigned starts = ~blanks & ((blanks << 1) | previousBlank) & inLine; starts != 0; starts &= starts - 1)
      ++corners;
    if (newlines != 0) {
      p = q + std::countr_zero(newlines) + 1;
      return corners;
    }
    previousBlank = blanks >> 15;
  }
}
#endif

}  // namespace

void CountRun(const char* begin, const char* end, StatementCounts& counts) {
  std::int64_t lines = 0, vertices = 0, texCoords = 0, normals = 0, triangles = 0;
  const char* p = begin;
  while (p < end) {
    while (IsBlank(*p) || IsContinuation(p)) p = IsBlank(*p) ? p + 1 : PastContinuation(p);
    if (p[0] == 'v') {
      if (EndsToken(p + 1)) ++vertices;
      else if (p[1] == 't' && EndsToken(p + 2)) ++texCoords;
      else if (p[1] == 'n' && EndsToken(p + 2)) ++normals;
      p = PastLine(p, begin, end, lines);
    } else if (p[0] == 'f' && EndsToken(p + 1)) {
      ++p;
      std::int64_t corners = -1;
#ifdef __SSE2__
      corners = CountCornersQuickly(p);
#endif
      if (corners < 0) {
        corners = 0;
        for (;;) {
          if (IsBlank(*p)) {
            ++p;
          } else if (*p == '\n') {
            ++p;
            break;
          } else if (IsContinuation(p)) {
            p = PastContinuation(p);
          } else if (*p == '#') {
            p = PastLine(p, begin, end, lines);
            break;
          } else {
            ++corners;
            do {
              do ++p;
              while (!MayEndToken(*p));
            } while (!EndsToken(p));
          }
        }
      }
      if (corners >= 3) triangles += corners - 2;
    } else if (*p == '\n') {
      ++p;
    } else {
      p = PastLine(p, begin, end, lines);
    }
  }
  counts.Vertices += vertices;
  counts.TexCoords += texCoords;
  counts.Normals += normals;
  counts.Triangles += triangles;
}

}  // namespace obj_loading
