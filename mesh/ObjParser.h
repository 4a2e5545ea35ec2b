// The OBJ loader's statement parser: v, vt, vn, f, g and o statements read
// from runs of whole logical lines into a model, with every problem reported
// as one message naming the file and the line where its statement starts.
// Internal to the loader; not installed.
#pragma once

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Mesh.h"
#include "ObjLoader.h"
#include "ObjScanning.h"

namespace obj_loading {

// The most elements of one kind a model holds: its numbers are 32-bit.
constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();

// How a token is shown in a message: printable ASCII as is, other bytes as
// \xHH, cut after 40 bytes, so the message stays one readable line.
std::string Shown(const char* begin, const char* end);

// Whether a word names infinity or NaN, as strtof would read it.
bool NamesInfinityOrNan(const char* begin, const char* end);

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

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


}  // namespace obj_loading
