#include "ObjLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/mman.h>
#endif
#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#ifdef __SSE2__
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

// The file is read once, a block at a time, and parsed straight into the
// model's arrays. Those are reserved first at a little more than the size a
// few samples of the file predict: fresh memory is expensive to touch, and
// growing by copying touches it twice, while reserved memory that is never
// written costs nothing but address space. Only one block of the file (and
// the samples, briefly) is held at a time.

namespace {

constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();

std::string Reason(int error) { return std::generic_category().message(error); }

// ---------------------------------------------------------------------------
// Where the bytes come from

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to size bytes into destination; 0 only at the end.
  virtual std::size_t Read(char* destination, std::size_t size) = 0;
  // Up to size bytes from offset on, without moving where Read reads next;
  // fewer only at the end.
  virtual std::size_t ReadAt(std::size_t offset, char* destination, std::size_t size) = 0;
  // How many bytes there are: reading ends there.
  virtual std::size_t ExpectedSize() const = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view text) : text_(text) {}
  std::size_t Read(char* destination, std::size_t size) override {
    const std::size_t n = std::min(size, text_.size() - offset_);
    std::memcpy(destination, text_.data() + offset_, n);
    offset_ += n;
    return n;
  }
  std::size_t ReadAt(std::size_t offset, char* destination, std::size_t size) override {
    if (offset >= text_.size()) return 0;
    const std::size_t n = std::min(size, text_.size() - offset);
    std::memcpy(destination, text_.data() + offset, n);
    return n;
  }
  std::size_t ExpectedSize() const override { return text_.size(); }

 private:
  std::string_view text_;
  std::size_t offset_ = 0;
};

#ifdef _WIN32
// Binary mode: the C library would otherwise turn CR LF into LF, and the
// bytes read would no longer be the file's.
constexpr int kOpenFlags = O_RDONLY | O_BINARY;

// Reads at an offset without using the descriptor's position, so that
// several threads can read one file; -1 with errno set on failure.
long long ReadAtOffset(int fd, char* destination, std::size_t size, std::uint64_t offset) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  DWORD got = 0;
  if (ReadFile(handle, destination, wanted, &got, &where)) return got;
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  errno = EIO;
  return -1;
}
#else
// Non-blocking, so that opening a FIFO fails below instead of waiting for a writer.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

// Reads at an offset without using the descriptor's position, so that
// several threads can read one file; -1 with errno set on failure.
long long ReadAtOffset(int fd, char* destination, std::size_t size, std::uint64_t offset) {
  return ::pread(fd, destination, size, static_cast<off_t>(offset));
}
#endif

class FileSource final : public ByteSource {
 public:
  explicit FileSource(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), kOpenFlags);
    if (fd_ < 0) throw MeshLoadError(path + ": cannot open: " + Reason(errno));
    struct stat info {};
    if (::fstat(fd_, &info) != 0) Fail(errno);
    if (S_ISDIR(info.st_mode)) Fail("is a directory");
    if (!S_ISREG(info.st_mode)) Fail("is not a regular file");
    size_ = static_cast<std::size_t>(info.st_size);
#ifndef _WIN32
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  }
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Reads at a position of its own: reads at an offset may move the
  // descriptor's (they do on Windows). Reads end at the size the file had
  // when it was opened: a file that another program appends to while it is
  // read would otherwise be read for as long as the other program writes.
  std::size_t Read(char* destination, std::size_t size) override {
    if (position_ >= size_) return 0;
    size = std::min(size, size_ - position_);
    for (;;) {
      const long long n = ReadAtOffset(fd_, destination, size, position_);
      if (n >= 0) {
        position_ += static_cast<std::size_t>(n);
        return static_cast<std::size_t>(n);
      }
      if (errno != EINTR) Fail(errno);
    }
  }
  std::size_t ReadAt(std::size_t offset, char* destination, std::size_t size) override {
    if (offset >= size_) return 0;
    size = std::min(size, size_ - offset);
    std::size_t got = 0;
    while (got < size) {
      const long long n = ReadAtOffset(fd_, destination + got, size - got, offset + got);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(errno);
      }
      got += static_cast<std::size_t>(n);
    }
    return got;
  }
  std::size_t ExpectedSize() const override { return size_; }

 private:
  [[noreturn]] void Fail(const std::string& why) {
    ::close(fd_);
    fd_ = -1;
    throw MeshLoadError(path_ + ": " + why);
  }
  [[noreturn]] void Fail(int error) { Fail("cannot read: " + Reason(error)); }

  std::string path_;
  int fd_ = -1;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
};

// A stretch of another source, read with ReadAt so that several threads can
// read their own stretches of one file at once.
class RangeSource final : public ByteSource {
 public:
  RangeSource(ByteSource& source, std::size_t begin, std::size_t end) : source_(source), begin_(begin), end_(end) {}
  std::size_t Read(char* destination, std::size_t size) override {
    const std::size_t got = ReadAt(offset_, destination, size);
    offset_ += got;
    return got;
  }
  std::size_t ReadAt(std::size_t offset, char* destination, std::size_t size) override {
    if (begin_ + offset >= end_) return 0;
    return source_.ReadAt(begin_ + offset, destination, std::min(size, end_ - begin_ - offset));
  }
  std::size_t ExpectedSize() const override { return end_ - begin_; }

 private:
  ByteSource& source_;
  std::size_t begin_, end_;
  std::size_t offset_ = 0;
};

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
// \xHH, cut after 40 bytes, so the message stays one readable line.
std::string Shown(const char* begin, const char* end) {
  std::string shown = "\"";
  const char* stop = end - begin > 40 ? begin + 40 : end;
  for (const char* p = begin; p < stop; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  if (stop < end) shown += "...";
  return shown + "\"";
}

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

[[gnu::target("avx2,bmi,popcnt")]] int CountCheckedNumbersWide(const char* p, const char*& lineEnd) {
  NumberLineMasks masks{};
  ClassifyThirtyTwo(p, 0, masks);
  if (masks.Newline == 0) ClassifyThirtyTwo(p + 32, 32, masks);
  masks.Other = ~masks.Other;
  return CheckedNumbers(masks, p, lineEnd);
}

// GLPANEL_OBJ_NO_AVX2 in the environment keeps the 16-byte form, so that the
// tests run it on processors that have AVX2 too.
bool ClassifiesThirtyTwoBytes() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt") &&
         std::getenv("GLPANEL_OBJ_NO_AVX2") == nullptr;
}
const bool kClassifiesThirtyTwoBytes = ClassifiesThirtyTwoBytes();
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
  std::int64_t Vertices = 0;
  std::int64_t Triangles = 0;
};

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

// Recognises statements as the parser does, so that a valid file is counted
// exactly; for an invalid one the parser stops with an error anyway.
void CountRun(const char* begin, const char* end, StatementCounts& counts) {
  std::int64_t lines = 0, vertices = 0, triangles = 0;
  const char* p = begin;
  while (p < end) {
    while (IsBlank(*p) || IsContinuation(p)) p = IsBlank(*p) ? p + 1 : PastContinuation(p);
    if (p[0] == 'v' && EndsToken(p + 1)) {
      ++vertices;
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
  counts.Triangles += triangles;
}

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

// ---------------------------------------------------------------------------
// Parsing: the model

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool NamesInfinityOrNan(const char* begin, const char* end) {
  std::string word(begin, end);
  for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return word == "nan" || word == "inf" || word == "infinity" || word.starts_with("nan(");
}

enum class ElementKind { kVertex, kTexCoord, kNormal };

struct Corner {
  std::int32_t Vertex, TexCoord, Normal;
  // For a piece parsed before what precedes it is known: which of the three
  // numbers count from the piece's start (bits 0, 3 and 6, as in RelativeRun).
  std::uint32_t Relative;
};

// A group as it is read: its triangles run to the next group's first.
struct PendingGroup {
  std::string Name;
  std::int64_t FirstTriangle;
};

// Triangles from FirstTriangle on, up to the next run, whose numbers marked
// in Mask count from the start of their piece: bit 3k + c stands for corner c
// of the vertex (k = 0), texture-coordinate (1) or normal (2) numbers.
struct RelativeRun {
  std::int64_t FirstTriangle;
  std::uint32_t Mask;
};

// Parses statements into a model. A parser of the whole file resolves every
// index as it reads it (kDeferred false). A piece of the file read on
// several threads is parsed at the same time as the pieces before it,
// without knowing how many elements they define (kDeferred true): positive
// indices name the same element whatever came before; negative ones are
// resolved from the piece's start and marked, to be moved on once the pieces
// before are appended; and for each kind the parser keeps the most an index
// reached beyond the piece's own elements, which the pieces before must
// define for every index to be valid. Its line numbers count from the
// piece's start. When a deferred piece finds a problem, or its indices reach
// further than the pieces before define, the piece is parsed again knowing
// what came before (kDeferred false, starting after them), so that the
// message and line are exactly those of one parser reading the whole file.
template <bool kDeferred>
class ObjParser {
 public:
  // A parser of the whole file; a group gathers the file's groups that
  // follow it until it holds at least minGroupTriangles triangles.
  ObjParser(const std::string& fileName, TMeshModel& model, std::int64_t minGroupTriangles = 1)
      : fileName_(fileName), model_(model), minGroupTriangles_(std::max<std::int64_t>(minGroupTriangles, 1)) {
    if constexpr (!kDeferred) groups_.push_back({"default", 0});
  }

  // A parser for a piece of the file that starts after `before` (its
  // elements and lines): it numbers lines and resolves indices as one parser
  // reading the whole file would, and its triangles continue the group that
  // is open where the piece starts. Pieces keep every group that has
  // triangles; the parser they are appended to gathers them.
  ObjParser(const std::string& fileName, TMeshModel& model, const ElementCounts& before)
      : fileName_(fileName), model_(model), gathersGroups_(false) {
    line_ = statementLine_ = before.Lines + 1;
    vertexCount_ = before.Vertices;
    texCoordCount_ = before.TexCoords;
    normalCount_ = before.Normals;
  }

  // What the piece read so far defines.
  ElementCounts Defined() const { return {vertexCount_, texCoordCount_, normalCount_, line_ - 1}; }

  // Whether a deferred piece's indices are all valid after `before`, and the
  // counts stay within the limits.
  bool ValidAfter(const ElementCounts& before) const {
    return excess_[0] <= before.Vertices && excess_[1] <= before.TexCoords && excess_[2] <= before.Normals &&
           before.Vertices + vertexCount_ <= kMaxCount && before.TexCoords + texCoordCount_ <= kMaxCount &&
           before.Normals + normalCount_ <= kMaxCount;
  }

  // Appends what a parser of the next piece of the file read, a piece that
  // starts after `before`; the numbers it resolved from its start move on by
  // what `before` defines, a slice at a time while the slice is in the cache.
  template <bool kNextDeferred>
  void Append(ObjParser<kNextDeferred>&& next, const ElementCounts& before) {
    const auto offset = static_cast<std::int64_t>(model_.Triangles.size());
    model_.Positions.insert(model_.Positions.end(), next.model_.Positions.begin(), next.model_.Positions.end());
    const std::vector<TMeshTriangle>& triangles = next.model_.Triangles;
    const auto total = static_cast<std::int64_t>(triangles.size());
    if constexpr (kNextDeferred) {
      const std::int32_t shift[3] = {static_cast<std::int32_t>(before.Vertices),
                                     static_cast<std::int32_t>(before.TexCoords),
                                     static_cast<std::int32_t>(before.Normals)};
      // The piece's triangles before its first run have nothing to move.
      const std::vector<RelativeRun>& runs = next.relativeRuns_;
      for (std::size_t r = 0; r <= runs.size(); ++r) {
        const std::int64_t first = r == 0 ? 0 : runs[r - 1].FirstTriangle;
        const std::int64_t last = r < runs.size() ? runs[r].FirstTriangle : total;
        const std::uint32_t mask = r == 0 ? 0 : runs[r - 1].Mask;
        constexpr std::int64_t kSlice = 2048;
        for (std::int64_t from = first; from < last; from += mask != 0 ? kSlice : last - first) {
          const std::int64_t to = std::min(last, from + (mask != 0 ? kSlice : last - first));
          const std::size_t done = model_.Triangles.size();
          model_.Triangles.insert(model_.Triangles.end(), triangles.begin() + from, triangles.begin() + to);
          if (mask == 0) continue;
          for (auto t = model_.Triangles.begin() + static_cast<std::ptrdiff_t>(done); t != model_.Triangles.end(); ++t) {
            std::int32_t* numbers[3] = {t->Vertices, t->TexCoords, t->Normals};
            for (int kind = 0; kind < 3; ++kind) {
              for (int c = 0; c < 3; ++c) {
                if (mask >> (3 * kind + c) & 1) numbers[kind][c] += shift[kind];
              }
            }
          }
        }
      }
    } else {
      model_.Triangles.insert(model_.Triangles.end(), triangles.begin(), triangles.end());
    }
    for (PendingGroup& group : next.groups_) OpenGroup(std::move(group.Name), group.FirstTriangle + offset);
    for (int axis = 0; axis < 3; ++axis) {
      low_[axis] = std::min(low_[axis], next.low_[axis]);
      high_[axis] = std::max(high_[axis], next.high_[axis]);
    }
  }

  void ParseRun(const char* begin, const char* end) {
    runBegin_ = begin;
    runEnd_ = end;
    const char* p = begin;
    while (p < end) {
      statementLine_ = line_;
      p = SkipBlanks(p);
      switch (*p) {
        case '\n':
          ++line_;
          ++p;
          break;
        case 'v':
          if (EndsToken(p + 1)) p = ParseVertex(p + 1);
          else if (p[1] == 't' && EndsToken(p + 2)) p = ParseTexCoord(p + 2);
          else if (p[1] == 'n' && EndsToken(p + 2)) p = ParseNormal(p + 2);
          else p = PastLine(p, runBegin_, runEnd_, line_);
          break;
        case 'f':
          if (EndsToken(p + 1)) p = ParseFace(p + 1);
          else p = PastLine(p, runBegin_, runEnd_, line_);
          break;
        case 'g':
        case 'o':
          if (EndsToken(p + 1)) p = ParseGroup(p + 1);
          else p = PastLine(p, runBegin_, runEnd_, line_);
          break;
        default:
          p = PastLine(p, runBegin_, runEnd_, line_);
          break;
      }
    }
  }

  // Checks the counts, makes the groups and fits the model to the scene.
  // With a second thread, the groups' triangle numbers are written on it
  // while this one fits.
  void Finish(bool fitToScene, bool onTwoThreads = false) {
    if (model_.Triangles.empty()) throw MeshLoadError(fileName_ + ": no triangles");
    if (model_.Triangles.size() > static_cast<std::size_t>(kMaxCount))
      throw MeshLoadError(fileName_ + ": too many triangles (more than 2147483647)");
    const auto total = static_cast<std::int64_t>(model_.Triangles.size());
    std::vector<std::vector<std::int32_t>> numbers(groups_.size());
    auto numberGroups = [&] {
      for (std::size_t i = 0; i < groups_.size(); ++i) {
        const std::int64_t first = groups_[i].FirstTriangle;
        const std::int64_t last = i + 1 < groups_.size() ? groups_[i + 1].FirstTriangle : total;
        if (last > first) numbers[i] = ConsecutiveNumbers(first, last);
      }
    };
    const std::size_t vertices = model_.Positions.size() / 3;
    if (onTwoThreads && fitToScene) {
      // Numbering writes about a third as many bytes as fitting reads and writes.
      const std::size_t split = vertices / 5 * 3;
      std::exception_ptr failure;
      {
        std::jthread helper([&] {
          try {
            numberGroups();
          } catch (...) {
            failure = std::current_exception();
          }
          Fit(split, vertices);
        });
        Fit(0, split);
      }
      if (failure) std::rethrow_exception(failure);
    } else {
      numberGroups();
      if (fitToScene) Fit(0, vertices);
    }
    for (std::size_t i = 0; i < groups_.size(); ++i) {
      if (!numbers[i].empty()) model_.AddGroup(std::move(groups_[i].Name), std::move(numbers[i]));
    }
  }

 private:
  template <bool>
  friend class ObjParser;

  // Written in slices that stay in the cache, so that the fresh memory is
  // filled once rather than zeroed and then filled.
  static std::vector<std::int32_t> ConsecutiveNumbers(std::int64_t first, std::int64_t last) {
    constexpr std::int64_t kSlice = 4096;
    std::vector<std::int32_t> numbers;
    numbers.reserve(static_cast<std::size_t>(last - first));
    for (std::int64_t from = first; from < last; from += kSlice) {
      const std::size_t done = numbers.size();
      numbers.resize(done + static_cast<std::size_t>(std::min(kSlice, last - from)));
      std::iota(numbers.begin() + static_cast<std::ptrdiff_t>(done), numbers.end(), static_cast<std::int32_t>(from));
    }
    return numbers;
  }

  // Fits the vertices from `first` up to `last`.
  void Fit(std::size_t first, std::size_t last) {
    double centre[3], largestHalfExtent = 0;
    for (int axis = 0; axis < 3; ++axis) {
      centre[axis] = (static_cast<double>(low_[axis]) + high_[axis]) / 2;
      largestHalfExtent = std::max(largestHalfExtent, (static_cast<double>(high_[axis]) - low_[axis]) / 2);
    }
    const double scale = largestHalfExtent > 0 ? 9.0 / largestHalfExtent : 1.0;
    // Two vertices at a time, so that the compiler can work on pairs of coordinates.
    const double centres[6] = {centre[0], centre[1], centre[2], centre[0], centre[1], centre[2]};
    const double shifts[6] = {0.0, 0.0, -11.0, 0.0, 0.0, -11.0};
    float* position = model_.Positions.data();
    std::size_t i = 3 * first;
    for (; i + 6 <= 3 * last; i += 6) {
      for (int k = 0; k < 6; ++k) position[i + k] = static_cast<float>((position[i + k] - centres[k]) * scale + shifts[k]);
    }
    for (; i < 3 * last; ++i) position[i] = static_cast<float>((position[i] - centres[i % 3]) * scale + shifts[i % 3]);
  }

  [[noreturn, gnu::noinline, gnu::cold]] void Fail(const std::string& what) const {
    throw MeshLoadError(fileName_ + ":" + std::to_string(statementLine_) + ": " + what);
  }
  [[noreturn, gnu::noinline, gnu::cold]] void FailToken(const char* token, const char* what) const {
    const char* end = token;
    while (!EndsToken(end)) ++end;
    Fail(what + Shown(token, end));
  }

  const char* SkipBlanks(const char* p) {
    for (;;) {
      if (IsBlank(*p)) {
        ++p;
      } else if (IsContinuation(p)) {
        p = PastContinuation(p);
        ++line_;
      } else {
        return p;
      }
    }
  }

  // Past the end of a statement whose last item has been read.
  const char* EndStatement(const char* p) {
    if (*p == '#') return PastLine(p, runBegin_, runEnd_, line_);
    ++line_;
    return p + 1;
  }

  // Reads up to room numbers into values (when kKeep) and checks any further
  // ones; returns past the last, with count set to how many there were.
  template <bool kKeep>
  const char* ParseNumbers(const char* p, float* values, int room, std::int64_t& count) {
#ifdef OBJ_CHECKS_LINES_THROUGH_MASKS
    if constexpr (!kKeep) {
      const char* lineEnd;
#ifdef OBJ_CLASSIFIES_32_BYTES_AT_ONCE
      const int numbers = kClassifiesThirtyTwoBytes ? CountCheckedNumbersWide(p, lineEnd) : CountCheckedNumbers(p, lineEnd);
#else
      const int numbers = CountCheckedNumbers(p, lineEnd);
#endif
      if (numbers >= 0) {
        count = numbers;
        return lineEnd;
      }
    }
#endif
    count = 0;
    float ignored;
    for (;;) {
      p = SkipBlanks(p);
      if (*p == '\n' || *p == '#') return p;
      p = ParseFloat<kKeep>(p, count < room ? values[count] : ignored);
      ++count;
    }
  }

  const char* ParseVertex(const char* p) {
    float values[7];
    std::int64_t count;
    p = ParseNumbers<true>(p, values, 7, count);
    if (count < 3) Fail("v needs 3 coordinates, found " + std::to_string(count));
    if (count == 5 || count > 6)
      Fail("v takes x y z and an optional w, or x y z r g b; found " + std::to_string(count) + " numbers");
    if (vertexCount_ == kMaxCount) Fail("too many vertices (more than 2147483647)");
    ++vertexCount_;
    for (int axis = 0; axis < 3; ++axis) {
      low_[axis] = std::min(low_[axis], values[axis]);
      high_[axis] = std::max(high_[axis], values[axis]);
      model_.Positions.push_back(values[axis]);
    }
    return EndStatement(p);
  }

  const char* ParseTexCoord(const char* p) {
    float values[3];
    std::int64_t count;
    p = ParseNumbers<false>(p, values, 3, count);
    if (count < 1 || count > 3) Fail("vt needs 1 to 3 numbers, found " + std::to_string(count));
    if (texCoordCount_ == kMaxCount) Fail("too many texture coordinates (more than 2147483647)");
    ++texCoordCount_;
    return EndStatement(p);
  }

  const char* ParseNormal(const char* p) {
    float values[3];
    std::int64_t count;
    p = ParseNumbers<false>(p, values, 3, count);
    if (count != 3) Fail("vn needs 3 numbers, found " + std::to_string(count));
    if (normalCount_ == kMaxCount) Fail("too many normals (more than 2147483647)");
    ++normalCount_;
    return EndStatement(p);
  }

  const char* ParseFace(const char* p) {
    Corner first{}, previous{}, corner{};
    std::int64_t corners = 0;
    for (;;) {
      p = SkipBlanks(p);
      if (*p == '\n' || *p == '#') break;
      p = ParseCorner(p, corner);
      if (corners >= 2) {
        if constexpr (kDeferred) {
          const std::uint32_t mask = first.Relative | previous.Relative << 1 | corner.Relative << 2;
          if (mask != relativeMask_) {
            relativeRuns_.push_back({static_cast<std::int64_t>(model_.Triangles.size()), mask});
            relativeMask_ = mask;
          }
        }
        model_.Triangles.push_back({{first.Vertex, previous.Vertex, corner.Vertex},
                                    {first.TexCoord, previous.TexCoord, corner.TexCoord},
                                    {first.Normal, previous.Normal, corner.Normal}});
      } else if (corners == 0) {
        first = corner;
      }
      previous = corner;
      ++corners;
    }
    if (corners < 3) Fail("a face needs at least 3 corners, found " + std::to_string(corners));
    return EndStatement(p);
  }

  const char* ParseCorner(const char* p, Corner& corner) {
    const char* token = p;
    corner.Relative = 0;
    p = ParseIndex<ElementKind::kVertex>(p, token, vertexCount_, corner.Vertex, corner.Relative);
    corner.TexCoord = corner.Normal = 0;
    if (*p == '/') {
      ++p;
      if (*p != '/') {
        p = ParseIndex<ElementKind::kTexCoord>(p, token, texCoordCount_, corner.TexCoord, corner.Relative);
        ++corner.TexCoord;
      }
      if (*p == '/') {
        ++p;
        p = ParseIndex<ElementKind::kNormal>(p, token, normalCount_, corner.Normal, corner.Relative);
        ++corner.Normal;
      }
    }
    // Past the one space that most often follows, or at whatever else ends the corner.
    if (*p == ' ') return p + 1;
    if (!EndsToken(p)) FailToken(token, "bad face corner ");
    return p;
  }

  // The element an index names, counting from 0. Anything unusual (no
  // digits, more than 10 of them, 0, out of range) goes to IndexProblem.
  // A deferred piece marks a negative index in `relative` and notes how far
  // beyond its own elements the index reaches.
  template <ElementKind kKind>
  const char* ParseIndex(const char* p, const char* token, std::int64_t defined, std::int32_t& number,
                         std::uint32_t& relative) {
    const char* start = p;
    const bool fromEnd = *p == '-';
    p += fromEnd;
    const char* digits = p;
    std::uint64_t value = 0;
    p = ReadDigits<true>(p, value);
    const auto length = static_cast<std::size_t>(p - digits);
    if constexpr (kDeferred) {
      // Anything beyond the piece's own elements may be defined before it,
      // up to the most a model holds; beyond that the number would not fit
      // (the texture-coordinate and normal numbers count from 1).
      if (length - 1 >= 10 || value - 1 >= static_cast<std::uint64_t>(kMaxCount))
        value = IndexProblem(start, digits, p, token, kMaxCount, kKind);
      std::int64_t& excess = excess_[static_cast<int>(kKind)];
      excess = std::max(excess, static_cast<std::int64_t>(value) - defined);
      relative |= static_cast<std::uint32_t>(fromEnd) << (3 * static_cast<int>(kKind));
    } else {
      if (length - 1 >= 10 || value - 1 >= static_cast<std::uint64_t>(defined)) {
        value = IndexProblem(start, digits, p, token, defined, kKind);
      }
      (void)relative;
    }
    number = static_cast<std::int32_t>(fromEnd ? defined - static_cast<std::int64_t>(value)
                                               : static_cast<std::int64_t>(value) - 1);
    return p;
  }

  // Returns the value of a valid index written with leading zeros; throws for the rest.
  [[gnu::noinline, gnu::cold]] std::uint64_t IndexProblem(const char* start, const char* digits, const char* end,
                                                          const char* token, std::int64_t defined,
                                                          ElementKind kind) const {
    if (digits == end) FailToken(token, "bad face corner ");
    constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
    std::uint64_t value = 0;
    for (const char* p = digits; p < end; ++p) value = std::min(value * 10 + static_cast<unsigned>(*p - '0'), kSaturated);
    static constexpr const char* kNames[][2] = {
        {"vertex", "vertices"}, {"texture coordinate", "texture coordinates"}, {"normal", "normals"}};
    const char* const* names = kNames[static_cast<int>(kind)];
    if (value == 0) Fail(std::string(names[0]) + " index 0 (indices count from 1)");
    if (value > static_cast<std::uint64_t>(defined)) {
      std::string written(start, std::min<std::size_t>(static_cast<std::size_t>(end - start), 24));
      if (end - start > 24) written += "...";
      Fail(std::string(names[0]) + " index " + written + " out of range (" + std::to_string(defined) + " " +
           names[1] + " so far)");
    }
    return value;
  }

  // Correctly rounded, bit for bit what strtof gives in the C locale, over a
  // stricter syntax: [+-] digits [. digits] [e [+-] digits] with at least one
  // digit before the exponent; no hexadecimal, no inf, no nan.
  // Without kKeep the number is only checked, which for most numbers needs no
  // conversion: the fast path's are all finite floats.
  template <bool kKeep>
  const char* ParseFloat(const char* p, float& out) {
    const char* token = p;
    const bool negative = *p == '-';
    p += (*p == '-' || *p == '+');
    const char* integerDigits = p;
    // Only a number that is kept needs its digits' value: one that is only
    // checked is a finite float when it has at most 15 digits (less than 2^53).
    std::uint64_t mantissa = 0;  // wraps past 19 digits, when it is not used
    p = ReadDigits<kKeep>(p, mantissa);
    std::int64_t digitCount = p - integerDigits;
    std::int64_t exponent = 0;
    if (*p == '.') {
      const char* fractionDigits = ++p;
      p = ReadDigits<kKeep>(p, mantissa);
      exponent = fractionDigits - p;
      digitCount -= exponent;
    }
    if (digitCount == 0) return SlowFloat(token, out);
    if ((*p | 0x20) == 'e') {
      ++p;
      const bool negativeExponent = *p == '-';
      p += (*p == '-' || *p == '+');
      if (!IsDigit(*p)) FailToken(token, "bad number ");
      std::int64_t written = 0;
      for (; IsDigit(*p); ++p) written = std::min<std::int64_t>(written * 10 + (*p - '0'), 1'000'000'000);
      exponent += negativeExponent ? -written : written;
    }
    // Past the one space that most often follows, or at whatever else ends the number.
    const char* next = p + 1;
    if (*p != ' ') {
      if (!EndsToken(p)) FailToken(token, "bad number ");
      next = p;
    }
    if constexpr (!kKeep) {
      if (digitCount <= 15 && exponent >= -22 && exponent <= 22) return next;
      return SlowFloat(token, out);
    }
    // Exact operands and one correctly rounded operation give the double
    // nearest the decimal; rounding that to float is then correct unless it
    // lands exactly halfway between two floats.
    if (digitCount <= 19 && mantissa <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
      double value = static_cast<double>(mantissa);
      value = exponent < 0 ? value / kPowersOfTen[-exponent] : value * kPowersOfTen[exponent];
      if ((std::bit_cast<std::uint64_t>(value) & 0x1FFFFFFF) != 0x10000000) {
        const float rounded = static_cast<float>(value);
        out = negative ? -rounded : rounded;
        return next;
      }
    }
    return SlowFloat(token, out);
  }

  // Long, tiny, huge or malformed numbers, and float halfway cases.
  [[gnu::noinline, gnu::cold]] const char* SlowFloat(const char* token, float& out) const {
    const char* end = token;
    while (!EndsToken(end)) ++end;
    const bool negative = *token == '-';
    const char* unsignedStart = token + (*token == '-' || *token == '+');
    if (!IsDigit(*unsignedStart) && !(unsignedStart[0] == '.' && IsDigit(unsignedStart[1]))) {
      if (NamesInfinityOrNan(unsignedStart, end)) FailToken(token, "not a finite number: ");
      FailToken(token, "bad number ");
    }
    float value = 0;
    const auto [stop, error] = std::from_chars(unsignedStart, end, value);
    if (stop != end || (error != std::errc() && error != std::errc::result_out_of_range)) FailToken(token, "bad number ");
    if (error == std::errc::result_out_of_range) {
      // Too large, or below half the smallest float: the decimal exponent of
      // the first nonzero digit tells which.
      const char* p = unsignedStart;
      while (IsDigit(*p)) ++p;
      std::int64_t leading = 0;
      bool nonzero = false;
      for (const char* q = unsignedStart; q < p && !nonzero; ++q) {
        if (*q != '0') {
          leading = p - q - 1;
          nonzero = true;
        }
      }
      if (*p == '.') {
        ++p;
        for (std::int64_t place = -1; IsDigit(*p); ++p, --place) {
          if (!nonzero && *p != '0') {
            leading = place;
            nonzero = true;
          }
        }
      }
      std::int64_t exponent = 0;
      if ((*p | 0x20) == 'e') {
        ++p;
        const bool negativeExponent = *p == '-';
        p += (*p == '-' || *p == '+');
        for (; IsDigit(*p); ++p) exponent = std::min<std::int64_t>(exponent * 10 + (*p - '0'), 1'000'000'000);
        if (negativeExponent) exponent = -exponent;
      }
      if (nonzero && leading + exponent >= 0) FailToken(token, "number too large for a float: ");
      value = 0;
    }
    out = negative ? -value : value;
    return end;
  }

  const char* ParseGroup(const char* p) {
    p = SkipBlanks(p);
    std::string name;
    while (*p != '\n') {
      if (IsContinuation(p)) {
        name += ' ';
        p = PastContinuation(p);
        ++line_;
      } else {
        name += *p++;
      }
    }
    ++line_;
    while (!name.empty() && IsBlank(name.back())) name.pop_back();
    if (name.empty()) name = "default";
    OpenGroup(std::move(name), static_cast<std::int64_t>(model_.Triangles.size()));
    return p + 1;
  }

  // A group of the file starts at triangle `first`. One that follows a group
  // without triangles takes that one's place, so that empty groups cost
  // nothing however many there are. A parser of the whole file starts a
  // group of the model only when the open one holds enough triangles, and
  // otherwise lets the open one gather the file's group: a frame draws each
  // group between one glBegin and glEnd, which costs as much as hundreds of
  // triangles, and the triangles are drawn in the same order either way.
  void OpenGroup(std::string&& name, std::int64_t first) {
    if (!groups_.empty()) {
      PendingGroup& open = groups_.back();
      if (open.FirstTriangle == first) {
        open.Name = std::move(name);
        return;
      }
      if (gathersGroups_ && first - open.FirstTriangle < minGroupTriangles_) return;
    }
    groups_.push_back({std::move(name), first});
  }

  const std::string& fileName_;
  TMeshModel& model_;
  std::int64_t minGroupTriangles_ = 1;
  bool gathersGroups_ = !kDeferred;  // only the parser that reads from the file's start
  std::vector<PendingGroup> groups_;
  std::int64_t line_ = 1;           // the physical line being read
  std::int64_t statementLine_ = 1;  // where the current statement began
  std::int64_t vertexCount_ = 0, texCoordCount_ = 0, normalCount_ = 0;
  // Deferred pieces only: see the class comment.
  std::int64_t excess_[3] = {0, 0, 0};
  std::vector<RelativeRun> relativeRuns_;
  std::uint32_t relativeMask_ = 0;
  float low_[3] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                   std::numeric_limits<float>::infinity()};
  float high_[3] = {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()};
  const char* runBegin_ = nullptr;
  const char* runEnd_ = nullptr;
};

// How many vertices and triangles the whole source holds, predicted from
// samples spread evenly through it: each sample's whole lines are counted as
// the parser would read them. Small sources are counted whole.
StatementCounts PredictCounts(ByteSource& source) {
  constexpr std::size_t kSamples = 32, kSampleSize = 32 * 1024;
  const std::size_t size = source.ExpectedSize();
  std::vector<char> sample(kSampleSize + LineRuns::kReadAhead + 2);
  StatementCounts counted;
  std::size_t countedBytes = 0;
  const std::size_t samples = size <= kSamples * kSampleSize ? (size + kSampleSize - 1) / kSampleSize : kSamples;
  for (std::size_t i = 0; i < samples; ++i) {
    const std::size_t offset = samples == 1 ? 0 : (size - kSampleSize) / (samples - 1) * i;
    const std::size_t got = source.ReadAt(offset, sample.data(), kSampleSize);
    // From the first line that starts in the sample to the last that ends in it.
    char* begin = sample.data();
    char* end = sample.data() + got;
    if (offset > 0) {
      char* newline = static_cast<char*>(std::memchr(begin, '\n', got));
      if (!newline) continue;
      begin = newline + 1;
    }
    if (offset + got < size) {
      const std::size_t last = std::string_view(begin, static_cast<std::size_t>(end - begin)).rfind('\n');
      if (last == std::string_view::npos) continue;
      end = begin + last + 1;
    } else if (end > begin && end[-1] != '\n') {
      *end++ = '\n';
    }
    // A '\' before the cut would join lines the sample does not hold; the
    // prediction only needs to be close.
    if (end > begin && IsContinuedNewline(begin, end - 1)) *end++ = '\n';
    std::memset(end, 0, LineRuns::kReadAhead);
    CountRun(begin, end, counted);
    countedBytes += static_cast<std::size_t>(end - begin);
  }
  if (countedBytes == 0) return {};
  const double scale = static_cast<double>(size) / static_cast<double>(countedBytes);
  return {static_cast<std::int64_t>(static_cast<double>(counted.Vertices) * scale),
          static_cast<std::int64_t>(static_cast<double>(counted.Triangles) * scale)};
}

// A prediction from samples, with room for what they missed: 1/8 more and a
// little over. Arrays reserved past the model's end are address space only.
std::size_t WithMargin(std::int64_t predicted) {
  const auto count = static_cast<std::size_t>(std::min(predicted, kMaxCount));
  return count + count / 8 + 1024;
}

// Asks for the first `bytes` of an array's reserved storage to be backed by
// large pages where the system offers them on request: fresh memory is then
// faulted in 2 MiB at a time instead of 4 KiB.
void PreferLargePages(const void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kLarge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// Where to cut the source into `parts` stretches of about equal size: after
// a line end that no '\' continues, the first at or after each even share.
// Fewer cuts when lines are too long to find one.
std::vector<std::size_t> CutPoints(ByteSource& source, std::size_t parts) {
  const std::size_t size = source.ExpectedSize();
  std::vector<std::size_t> cuts = {0};
  std::vector<char> window(4 * 1024 + 2);
  for (std::size_t part = 1; part < parts; ++part) {
    std::size_t at = std::max(cuts.back() + 1, size / parts * part);
    std::size_t cut = 0;
    while (cut == 0 && at < size) {
      // Two bytes before the window show whether its first line end is continued.
      const std::size_t from = at >= 2 ? at - 2 : 0;
      const std::size_t got = source.ReadAt(from, window.data(), window.size());
      if (got <= at - from) break;
      for (std::size_t i = at - from; i < got; ++i) {
        if (window[i] == '\n' && !IsContinuedNewline(window.data(), window.data() + i)) {
          cut = from + i + 1;
          break;
        }
      }
      at = from + got;
    }
    if (cut == 0 || cut >= size) break;
    cuts.push_back(cut);
  }
  cuts.push_back(size);
  return cuts;
}

// UTF-16 and UTF-32 text, as some editors save it, starts with a byte-order
// mark and has zero bytes in every character: say what the file is rather
// than report a model without triangles. UTF-8 text may start with a mark
// too; its length is returned so that the mark is not read as a statement.
std::size_t Utf8MarkLength(ByteSource& source, const std::string& fileName) {
  unsigned char head[4] = {};
  const std::size_t got = source.ReadAt(0, reinterpret_cast<char*>(head), sizeof head);
  const char* encoding = nullptr;
  if (got == 4 && head[0] == 0xFF && head[1] == 0xFE && head[2] == 0 && head[3] == 0)
    encoding = "UTF-32 (little-endian)";
  else if (got == 4 && head[0] == 0 && head[1] == 0 && head[2] == 0xFE && head[3] == 0xFF)
    encoding = "UTF-32 (big-endian)";
  else if (got >= 2 && head[0] == 0xFF && head[1] == 0xFE)
    encoding = "UTF-16 (little-endian)";
  else if (got >= 2 && head[0] == 0xFE && head[1] == 0xFF)
    encoding = "UTF-16 (big-endian)";
  if (encoding)
    throw MeshLoadError(fileName + ": a " + encoding + " text file (it starts with that byte-order mark); " +
                        "OBJ files are read as ASCII or UTF-8");
  return got >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF ? 3 : 0;
}

// Text saved with old Mac line ends (CR only) would be one long line, and
// its first statement would swallow all the others: say what the file is
// instead. Its first 64 KiB tell: a CR and no LF among them.
void RefuseCrOnlyLineEnds(ByteSource& source, const std::string& fileName) {
  constexpr std::size_t kHead = 64 * 1024;
  std::vector<char> head(std::min(kHead, source.ExpectedSize()));
  const std::size_t got = head.empty() ? 0 : source.ReadAt(0, head.data(), head.size());
  if (got > 0 && std::memchr(head.data(), '\r', got) != nullptr && std::memchr(head.data(), '\n', got) == nullptr)
    throw MeshLoadError(fileName + ": old Mac line ends (CR only) are not supported; " +
                        "save the file with LF or CR LF line ends");
}

TMeshModel LoadText(ByteSource& source, const std::string& fileName, const ObjLoadOptions& options);

TMeshModel Load(ByteSource& source, const std::string& fileName, const ObjLoadOptions& options) {
  const std::size_t mark = Utf8MarkLength(source, fileName);
  RefuseCrOnlyLineEnds(source, fileName);
  if (mark != 0) {
    RangeSource text(source, mark, source.ExpectedSize());
    return LoadText(text, fileName, options);
  }
  return LoadText(source, fileName, options);
}

// The model in text that starts with its first statement.

// A piece of the file as one thread parsed it, waiting to be appended.
struct ParsedPiece {
  TMeshModel Model;  // its positions and triangles; the arrays are kept for the next piece
  std::optional<ObjParser<true>> Parser;
  std::exception_ptr Failure;
  int Owner = 0;  // the thread whose pool it returns to
};

// Several threads take pieces of about half a block, in file order, parse
// each into arrays of their own that stay in the cache (deferring what depends
// on the pieces before, see ObjParser), and append finished pieces to the
// model in file order, whichever thread finishes the piece that is next. A
// model's bytes are thus written once where they belong, by both threads,
// with no pass over the file before parsing and no copy of half the model at
// the end.
void LoadInPieces(ByteSource& source, const std::string& fileName, const ObjLoadOptions& options, int threads,
                  TMeshModel& model) {
  const std::size_t pieceSize = std::max<std::size_t>(options.BlockSize / 2, 1024);
  const std::vector<std::size_t> cuts =
      CutPoints(source, std::max<std::size_t>(source.ExpectedSize() / pieceSize, static_cast<std::size_t>(threads)));
  const std::size_t pieces = cuts.size() - 1;
  threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), pieces));

  // Each thread's pieces are reused once appended, so that their arrays
  // stay in its cache. A thread may get ahead of the next piece to append
  // (one that another thread parses, or a thread that the system has paused)
  // by up to this many pieces, and then waits.
  constexpr std::size_t kPiecesPerThread = 16;
  std::vector<std::unique_ptr<ParsedPiece>> store;
  std::vector<std::vector<ParsedPiece*>> freePieces(static_cast<std::size_t>(threads));
  std::vector<std::size_t> piecesMade(static_cast<std::size_t>(threads), 0);

  ObjParser<false> whole(fileName, model, options.MinGroupTriangles);
  ElementCounts before;  // what the appended pieces define
  std::exception_ptr failure;  // the first problem in file order
  std::mutex mutex;
  std::condition_variable pieceFreed;
  std::vector<ParsedPiece*> finished(pieces, nullptr);
  std::size_t nextToClaim = 0, nextToAppend = 0;
  bool appending = false, stopping = false;

  // Appends a piece, outside the lock: only the thread that set `appending`
  // does. Returns the problem that stops the load, if any.
  auto append = [&](std::size_t i, ParsedPiece& piece) -> std::exception_ptr {
    try {
      if (!piece.Failure && piece.Parser->ValidAfter(before)) {
        const ElementCounts defined = piece.Parser->Defined();
        whole.Append(std::move(*piece.Parser), before);
        before += defined;
        return nullptr;
      }
      // Parsed again knowing what came before, for the message and line of
      // the first problem, as one parser reading the whole file gives them.
      TMeshModel exactModel;
      ObjParser<false> exact(fileName, exactModel, before);
      RangeSource again(source, cuts[i], cuts[i + 1]);
      LineRuns runs(again, options.BlockSize);
      runs.ForEachRun([&](const char* begin, const char* end) { exact.ParseRun(begin, end); });
      before = exact.Defined();
      whole.Append(std::move(exact), before);
      return nullptr;
    } catch (...) {
      return std::current_exception();
    }
  };

  auto workOn = [&](int self) {
    std::vector<char> text;
    for (;;) {
      ParsedPiece* piece = nullptr;
      std::size_t i = 0;
      {
        std::unique_lock lock(mutex);
        auto& mine = freePieces[static_cast<std::size_t>(self)];
        std::size_t& made = piecesMade[static_cast<std::size_t>(self)];
        if (mine.empty() && made < kPiecesPerThread) {
          store.push_back(std::make_unique<ParsedPiece>());
          store.back()->Owner = self;
          mine.push_back(store.back().get());
          ++made;
        }
        pieceFreed.wait(lock, [&] { return stopping || nextToClaim == pieces || !mine.empty(); });
        if (stopping || nextToClaim == pieces) return;
        piece = mine.back();
        mine.pop_back();
        i = nextToClaim++;
      }
      piece->Failure = nullptr;
      try {
        // The piece whole, ending in a line end and the read-ahead that runs have.
        const std::size_t length = cuts[i + 1] - cuts[i];
        text.resize(length + 2 + LineRuns::kReadAhead);
        std::size_t filled = source.ReadAt(cuts[i], text.data(), length);
        if (filled > 0 && text[filled - 1] != '\n') text[filled++] = '\n';
        if (filled > 0 && IsContinuedNewline(text.data(), text.data() + filled - 1)) text[filled++] = '\n';
        std::memset(text.data() + filled, 0, LineRuns::kReadAhead);
        piece->Model.Positions.clear();
        piece->Model.Triangles.clear();
        ObjParser<true>& parser = piece->Parser.emplace(fileName, piece->Model);
        parser.ParseRun(text.data(), text.data() + filled);
      } catch (...) {
        piece->Failure = std::current_exception();
      }
      // Appends this piece and those after it that are finished, unless
      // another thread is appending; that one will come to them.
      std::unique_lock lock(mutex);
      finished[i] = piece;
      if (appending) continue;
      appending = true;
      while (!stopping && nextToAppend < pieces && finished[nextToAppend] != nullptr) {
        ParsedPiece* next = finished[nextToAppend];
        lock.unlock();
        const std::exception_ptr problem = append(nextToAppend, *next);
        lock.lock();
        if (problem) {
          failure = problem;
          stopping = true;
        }
        freePieces[static_cast<std::size_t>(next->Owner)].push_back(next);
        ++nextToAppend;
        pieceFreed.notify_all();
      }
      appending = false;
    }
  };
  auto work = [&](int self) {
    try {
      workOn(self);
    } catch (...) {  // no memory for a piece: the others stop too
      const std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
      stopping = true;
      pieceFreed.notify_all();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(work, t);
    work(0);
  }  // joins
  if (failure) std::rethrow_exception(failure);
  whole.Finish(options.FitToScene, threads > 1);
}

TMeshModel LoadText(ByteSource& source, const std::string& fileName, const ObjLoadOptions& options) {
  const StatementCounts predicted = PredictCounts(source);
  const std::size_t size = source.ExpectedSize();
  const int wanted = static_cast<int>(std::clamp<std::size_t>(size / std::max<std::size_t>(options.BytesPerThread, 1), 1,
                                                              static_cast<std::size_t>(std::max(options.Threads, 1))));
  try {
    TMeshModel model;
    model.Positions.reserve(3 * WithMargin(predicted.Vertices));
    model.Triangles.reserve(WithMargin(predicted.Triangles));
    PreferLargePages(model.Positions.data(), static_cast<std::size_t>(predicted.Vertices) * 3 * sizeof(float) / 10 * 9);
    PreferLargePages(model.Triangles.data(), static_cast<std::size_t>(predicted.Triangles) * sizeof(TMeshTriangle) / 10 * 9);
    if (wanted == 1) {
      LineRuns runs(source, options.BlockSize);
      ObjParser<false> parser(fileName, model, options.MinGroupTriangles);
      runs.ForEachRun([&](const char* begin, const char* end) { parser.ParseRun(begin, end); });
      parser.Finish(options.FitToScene);
      return model;
    }

    LoadInPieces(source, fileName, options, wanted, model);
    return model;
  } catch (const std::bad_alloc&) {
    throw MeshLoadError(fileName + ": not enough memory for the model (about " +
                        std::to_string(predicted.Vertices) + " vertices and " +
                        std::to_string(predicted.Triangles) + " triangles)");
  }
}

}  // namespace

TMeshModel LoadObjFile(const std::string& path, const ObjLoadOptions& options) {
  FileSource source(path);
  return Load(source, path, options);
}

TMeshModel LoadObj(std::string_view text, const std::string& nameForMessages, const ObjLoadOptions& options) {
  MemorySource source(text);
  return Load(source, nameForMessages, options);
}
