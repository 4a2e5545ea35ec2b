// How the OBJ loader scans text: character classes, continued lines, digits,
// whole vt and vn lines checked through byte masks, runs of whole logical
// lines read a block at a time, and counting statements as the parser would
// read them. Internal to the loader; not installed.
#pragma once

#ifdef __SSE2__
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "ObjSources.h"

namespace obj_loading {

// ---------------------------------------------------------------------------
// Characters

enum CharClass : std::uint8_t { kBlank = 1, kDigit = 2, kMayEndToken = 4 };

constexpr auto kCharClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (unsigned char c : {' ', '\t', '\r', '\v', '\f'}) classes[c] = kBlank | kMayEndToken;
  for (unsigned char c = '0'; c <= '9'; ++c) classes[c] = kDigit;
  classes['\n'] = classes['\\'] = kMayEndToken;
  return classes;
}();

inline bool IsBlank(char c) { return kCharClasses[static_cast<unsigned char>(c)] & kBlank; }
inline bool IsDigit(char c) { return kCharClasses[static_cast<unsigned char>(c)] & kDigit; }
inline bool MayEndToken(char c) { return kCharClasses[static_cast<unsigned char>(c)] & kMayEndToken; }

// Every scanned run ends in a '\n' that no '\' continues, so looking one or two
// bytes past a '\' that is followed by '\r' or '\n' stays inside the run.
inline bool IsContinuation(const char* p) {
  return p[0] == '\\' && (p[1] == '\n' || (p[1] == '\r' && p[2] == '\n'));
}
inline const char* PastContinuation(const char* p) { return p + (p[1] == '\n' ? 2 : 3); }

// Whether the '\n' at newline is continued by a '\' before it; runBegin is the
// start of the line it belongs to (or earlier).
inline bool IsContinuedNewline(const char* runBegin, const char* newline) {
  if (newline - runBegin >= 1 && newline[-1] == '\\') return true;
  return newline - runBegin >= 2 && newline[-1] == '\r' && newline[-2] == '\\';
}

// A token ends at a blank, at the end of its line, or at a continuation.
inline bool EndsToken(const char* p) { return IsBlank(*p) || *p == '\n' || IsContinuation(p); }

// Past the '\n' that ends the logical line containing p; counts the physical lines passed.
inline const char* PastLine(const char* p, const char* runBegin, const char* runEnd, std::int64_t& lines) {
  for (;;) {
    const auto* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(runEnd - p)));
    ++lines;
    p = newline + 1;
    if (!IsContinuedNewline(runBegin, newline)) return p;
  }
}

// Past the digits from p on; with kValue, value becomes value * 10^n plus
// their value (n digits, wrapping past 19). Four digits at a time while
// there are four: a word's bytes are all digits when subtracting '0' from
// each leaves no byte with its top bit set, before or after adding 0x76 (the
// lowest byte that is no digit always shows, and only it can disturb the
// bytes above). The last one to three digits are taken from the word that
// ends them, whose lowest byte that shows says how many there are, rather
// than one byte at a time, which takes more instructions.
// Processors that are not little-endian read every digit by itself.
template <bool kValue>
[[gnu::always_inline]] inline const char* ReadDigits(const char* p, std::uint64_t& value) {
  if constexpr (std::endian::native == std::endian::little) {
    for (;;) {
      std::uint32_t word;
      std::memcpy(&word, p, sizeof word);
      const std::uint32_t digits = word - 0x30303030u;
      if (const std::uint32_t others = (digits | (digits + 0x76767676u)) & 0x80808080u) {
        // The bytes below the lowest that is no digit hold their digits' values.
        const int left = std::countr_zero(others) >> 3;
        if (left == 0) return p;
        if (left == 1) {
          if constexpr (kValue) value = value * 10 + (digits & 0xFF);
          return p + 1;
        }
        if (left == 2) {
          if constexpr (kValue) value = value * 100 + (digits & 0xFF) * 10 + (digits >> 8 & 0xFF);
          return p + 2;
        }
        if constexpr (kValue)
          value = value * 1000 + (digits & 0xFF) * 100 + (digits >> 8 & 0xFF) * 10 + (digits >> 16 & 0xFF);
        return p + 3;
      }
      if constexpr (kValue) {
        // Bytes 0 and 2 become the first and the last pair's values (at most 99: no carries).
        const std::uint32_t pairs = digits * 10 + (digits >> 8);
        value = value * 10000 + (pairs & 0xFF) * 100 + (pairs >> 16 & 0xFF);
      }
      p += 4;
    }
  }
  for (unsigned digit; (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p) {
    if constexpr (kValue) value = value * 10 + digit;
  }
  return p;
}

// How a token is shown in a message: printable ASCII as is, other bytes as
// ---------------------------------------------------------------------------
// Lines checked through byte masks
//
// vt and vn numbers are only checked, never valued, so a whole line of them
// can be checked at once: its bytes are classified 16 at a time with vector
// compares (32 at a time on processors with AVX2, chosen at run time), the
// results become 64-bit masks (bit i for byte i), and a few
// operations on the masks tell whether every number on the line is one that
// the careful parser would accept as a finite float. A line with anything
// unusual in it (a comment, a '\', a tab, an exponent, a long number, a line
// longer than 64 bytes, any problem) is left to the careful parser, which
// reads it from its start, so every message still comes from one place.
//
// Lines whose numbers are kept (v) and face lines were measured through masks
// too, with the digits valued eight in a word: about as many instructions as
// the byte loops, and slower. So were SSSE3 byte shuffles and multiply-adds,
// chosen at run time, valuing a v line's numbers, or each number alone, or a
// face line's indices two to a register: fewer instructions for v lines, more
// for faces, and slower in every form (see docs/PERFORMANCE.md).

#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#define OBJ_CHECKS_LINES_THROUGH_MASKS 1

// Which of up to 64 bytes are line ends, digits, points and minus signs;
// Other is every byte that is none of these and no space (and every byte not
// classified).
struct NumberLineMasks {
  std::uint64_t Newline, Digit, Point, Minus, Other;
};

[[gnu::always_inline]] inline void ClassifySixteen(const char* q, int shift, NumberLineMasks& masks) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  const __m128i isNewline = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
  // '0' to '9' become -128 to -119 (signed), every other byte more.
  const __m128i isDigit =
      _mm_cmplt_epi8(_mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>('0' + 128))), _mm_set1_epi8(-128 + 10));
  const __m128i isPoint = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'));
  const __m128i isMinus = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'));
  const __m128i known = _mm_or_si128(_mm_or_si128(isNewline, isDigit),
                                     _mm_or_si128(_mm_or_si128(isPoint, isMinus), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
  auto bits = [shift](__m128i m) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))) << shift;
  };
  masks.Newline |= bits(isNewline);
  masks.Digit |= bits(isDigit);
  masks.Point |= bits(isPoint);
  masks.Minus |= bits(isMinus);
  masks.Other |= bits(known);
}

// The bytes from q on, 32 at a time, until a line end is among them or 64
// have been classified. Every run of lines is followed by 64 readable bytes
// (LineRuns::kReadAhead), so q + 64 may be read from anywhere in a line.
[[gnu::always_inline]] inline NumberLineMasks ClassifyNumberLine(const char* q) {
  NumberLineMasks masks{};
  ClassifySixteen(q, 0, masks);
  ClassifySixteen(q + 16, 16, masks);
  if (masks.Newline == 0) {
    ClassifySixteen(q + 32, 32, masks);
    ClassifySixteen(q + 48, 48, masks);
  }
  masks.Other = ~masks.Other;
  return masks;
}

// How many numbers the line classified in masks (from p on) holds, when they
// are all of the form [-] digits [. digits] in at most 15 characters,
// separated by spaces, and the line ends (in LF or CR LF) within 64 bytes;
// -1 for any other line. Such numbers have at most 15 digits and no
// exponent, so each is a finite float, and the careful parser would accept
// each one.
[[gnu::always_inline]] inline int CheckedNumbers(const NumberLineMasks& masks, const char* p, const char*& lineEnd) {
  if (masks.Newline == 0) return -1;
  const int end = std::countr_zero(masks.Newline);
  const std::uint64_t line = (std::uint64_t{1} << (end - (end > 0 && p[end - 1] == '\r'))) - 1;
  if (masks.Other & line) return -1;
  const std::uint64_t digit = masks.Digit & line, point = masks.Point & line, minus = masks.Minus & line;
  const std::uint64_t token = digit | point | minus;
  std::uint64_t starts = token & ~(token << 1);
  // A minus only starts a number, before a digit; a point stands between
  // digits, and the carry of adding a point to the digits after it lands on
  // a second point in the same number.
  if ((minus & ~starts) | ((minus << 1) & ~digit) | (point & ~(digit << 1)) | ((point << 1) & ~digit) |
      ((digit + (point << 1)) & point))
    return -1;
  // No run of 16 characters: 15 characters hold at most 15 digits.
  std::uint64_t run = token & token >> 1;
  run &= run >> 2;
  run &= run >> 4;
  if (run & run >> 8) return -1;
  // A short loop: without POPCNT in the baseline instruction set, std::popcount
  // is a library call (where POPCNT is allowed, the compiler makes it one).
  int numbers = 0;
  for (; starts != 0; starts &= starts - 1) ++numbers;
  lineEnd = p + end;
  return numbers;
}

inline int CountCheckedNumbers(const char* p, const char*& lineEnd) {
  return CheckedNumbers(ClassifyNumberLine(p), p, lineEnd);
}

// The same for processors with AVX2, chosen at run time (the default build
// targets plain x86-64): 32 bytes classified with each compare, in three
// operand instructions, take about half the instructions of the 16-byte
// form, and counting the numbers is one instruction.
#if defined(__GNUC__)
#define OBJ_CLASSIFIES_32_BYTES_AT_ONCE 1

// The 32-byte form of CountCheckedNumbers, for processors with AVX2.
[[gnu::target("avx2,bmi,popcnt")]] int CountCheckedNumbersWide(const char* p, const char*& lineEnd);

// Whether this processor has AVX2 and the environment does not hold
// GLPANEL_OBJ_NO_AVX2 (which keeps the 16-byte form, so that the tests run it
// on processors that have AVX2 too).
extern const bool kClassifiesThirtyTwoBytes;
#endif
#endif

// ---------------------------------------------------------------------------
// Reading whole logical lines a block at a time

class LineRuns {
 public:
  static constexpr std::size_t kReadAhead = 64;

  // Blocks need not be much larger than the whole source, so small files take
  // little memory.
  LineRuns(ByteSource& source, std::size_t blockSize)
      : source_(source),
        blockSize_(std::clamp<std::size_t>(blockSize, 1, std::max<std::size_t>(source.ExpectedSize() + 1, 4096))) {
    Reserve(blockSize_ + std::min<std::size_t>(blockSize_, 64 * 1024) + kSlack);
  }

  // Calls consume(begin, end) on consecutive runs of whole logical lines, each
  // run ending in a '\n' that no '\' continues. A last line without its '\n'
  // gets one. At least kReadAhead bytes after end may be read (not used).
  template <class Consume>
  void ForEachRun(Consume&& consume) {
    std::size_t held = 0;  // the start of a logical line still unfinished
    for (;;) {
      if (capacity_ - held < blockSize_ + kSlack) Reserve(std::max(2 * capacity_, held + blockSize_ + kSlack));
      char* const buffer = buffer_.get();
      const std::size_t got = source_.Read(buffer + held, blockSize_);
      std::size_t filled = held + got;
      std::memset(buffer + filled, 0, kReadAhead);
      if (got == 0) {
        if (filled == 0) return;
        if (buffer[filled - 1] != '\n') buffer[filled++] = '\n';
        if (IsContinuedNewline(buffer, buffer + filled - 1)) buffer[filled++] = '\n';
        consume(static_cast<const char*>(buffer), static_cast<const char*>(buffer + filled));
        return;
      }
      // Newlines among the held bytes were all continued; only the new ones can end the run.
      std::size_t runEnd = 0;
      std::size_t searchEnd = filled;
      while (searchEnd > held) {
        const std::size_t found = std::string_view(buffer + held, searchEnd - held).rfind('\n');
        if (found == std::string_view::npos) break;
        const char* newline = buffer + held + found;
        if (!IsContinuedNewline(buffer, newline)) {
          runEnd = static_cast<std::size_t>(newline - buffer) + 1;
          break;
        }
        searchEnd = static_cast<std::size_t>(newline - buffer);
      }
      if (runEnd == 0) {
        held = filled;
        continue;
      }
      consume(static_cast<const char*>(buffer), static_cast<const char*>(buffer + runEnd));
      held = filled - runEnd;
      std::memmove(buffer, buffer + runEnd, held);
    }
  }

 private:
  static constexpr std::size_t kSlack = 2;  // room for the newlines added at the end

  void Reserve(std::size_t capacity) {
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity + kReadAhead);
    if (buffer_) std::memcpy(bigger.get(), buffer_.get(), capacity_);
    buffer_ = std::move(bigger);
    capacity_ = capacity;
  }

  ByteSource& source_;
  std::size_t blockSize_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
};

// ---------------------------------------------------------------------------
// How many vertices and triangles, counted in samples of the file

struct StatementCounts {
  std::int64_t Vertices = 0, TexCoords = 0, Normals = 0;
  std::int64_t Triangles = 0;
};

// Adds to counts the v, vt and vn statements and the triangles of the f statements of a
// run of whole logical lines (as LineRuns gives them, with their read-ahead).
// Statements are recognised as the parser does, so that a valid file is
// counted exactly; for an invalid one the parser stops with an error anyway.
void CountRun(const char* begin, const char* end, StatementCounts& counts);

// What a piece of the file defines: v, vt and vn statements, and physical lines.
struct ElementCounts {
  std::int64_t Vertices = 0, TexCoords = 0, Normals = 0, Lines = 0;
  ElementCounts& operator+=(const ElementCounts& other) {
    Vertices += other.Vertices;
    TexCoords += other.TexCoords;
    Normals += other.Normals;
    Lines += other.Lines;
    return *this;
  }
};

}  // namespace obj_loading
