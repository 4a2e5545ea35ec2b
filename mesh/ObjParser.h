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
#include <cstring>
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
};

// A group as it is read: its triangles run to the next group's first.
struct PendingGroup {
  std::string Name;
  std::int64_t FirstTriangle;
};

// Where a parser of the whole file writes: the model's own arrays, grown as
// statements are read (reserved beforehand, so that they seldom move).
class GrowingArrays {
 public:
  explicit GrowingArrays(TMeshModel& model) : model_(model) {}
  void AddPosition(const float* xyz) {
    model_.Positions.push_back(xyz[0]);
    model_.Positions.push_back(xyz[1]);
    model_.Positions.push_back(xyz[2]);
  }
  void AddTriangle(const TMeshTriangle& triangle) { model_.Triangles.push_back(triangle); }
  // The number the next triangle gets in the model.
  std::int64_t NextTriangle() const { return static_cast<std::int64_t>(model_.Triangles.size()); }
  TMeshModel& Model() const { return model_; }

 private:
  TMeshModel& model_;
};

// Thrown when a piece holds more elements than its stretch was sized for,
// which only counts that disagree with the parser can cause.
struct StretchOverrun {};

// Where a parser of a piece of the file writes: the stretch of the model's
// arrays (already sized) that the counts before parsing gave the piece, so
// that every piece writes its own elements where they belong, at the same
// time as the others. Writing past the stretch throws StretchOverrun rather
// than touch another piece's elements.
class ArrayStretch {
 public:
  ArrayStretch(float* positions, std::int64_t vertices, TMeshTriangle* triangles, std::int64_t triangleCount,
               std::int64_t firstTriangle)
      : position_(positions),
        positionEnd_(positions + 3 * vertices),
        triangleBegin_(triangles),
        triangle_(triangles),
        triangleEnd_(triangles + triangleCount),
        firstTriangle_(firstTriangle) {}
  void AddPosition(const float* xyz) {
    if (position_ == positionEnd_) throw StretchOverrun{};
    std::memcpy(position_, xyz, 3 * sizeof(float));
    position_ += 3;
  }
  void AddTriangle(const TMeshTriangle& triangle) {
    if (triangle_ == triangleEnd_) throw StretchOverrun{};
    *triangle_++ = triangle;
  }
  std::int64_t NextTriangle() const { return firstTriangle_ + (triangle_ - triangleBegin_); }
  // Whether every element of the stretch has been written.
  bool Filled() const { return position_ == positionEnd_ && triangle_ == triangleEnd_; }

 private:
  float* position_;
  float* positionEnd_;
  TMeshTriangle* triangleBegin_;
  TMeshTriangle* triangle_;
  TMeshTriangle* triangleEnd_;
  std::int64_t firstTriangle_;
};

// Parses statements into a model, through Output (GrowingArrays or
// ArrayStretch). A parser of the whole file starts with the file's first
// line; a parser of a piece of the file starts knowing what the pieces before
// it define (from counting them), so that it resolves every index as one
// parser reading the whole file would. Only its line numbers may differ: a
// piece parsed before the lines of the pieces before are known counts them
// from its own start.
template <class Output>
class ObjParser {
 public:
  // A parser of the whole file; a group gathers the file's groups that
  // follow it until it holds at least minGroupTriangles triangles.
  ObjParser(const std::string& fileName, Output output, std::int64_t minGroupTriangles = 1)
      : fileName_(fileName), output_(output), minGroupTriangles_(std::max<std::int64_t>(minGroupTriangles, 1)) {
    groups_.push_back({"default", 0});
  }

  // A parser for a piece of the file that starts after `before` (its
  // elements and lines): it numbers lines and resolves indices as one parser
  // reading the whole file would, and its triangles continue the group that
  // is open where the piece starts. Pieces keep every group that has
  // triangles; the parser of the whole file gathers them (Absorb).
  ObjParser(const std::string& fileName, Output output, const ElementCounts& before)
      : fileName_(fileName), output_(output), gathersGroups_(false) {
    line_ = statementLine_ = before.Lines + 1;
    vertexCount_ = before.Vertices;
    texCoordCount_ = before.TexCoords;
    normalCount_ = before.Normals;
  }

  // What the file defines up to where the parser has read.
  ElementCounts Defined() const { return {vertexCount_, texCoordCount_, normalCount_, line_ - 1}; }
  const Output& Written() const { return output_; }

  // Takes the groups and the bounds of the next piece of the file, whose
  // elements are already in the model's arrays.
  template <class PieceOutput>
  void Absorb(ObjParser<PieceOutput>& piece) {
    for (PendingGroup& group : piece.groups_) OpenGroup(std::move(group.Name), group.FirstTriangle);
    for (int axis = 0; axis < 3; ++axis) {
      low_[axis] = std::min(low_[axis], piece.low_[axis]);
      high_[axis] = std::max(high_[axis], piece.high_[axis]);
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
    TMeshModel& model = output_.Model();
    if (model.Triangles.empty()) throw MeshLoadError(fileName_ + ": no triangles");
    if (model.Triangles.size() > static_cast<std::size_t>(kMaxCount))
      throw MeshLoadError(fileName_ + ": too many triangles (more than 2147483647)");
    const auto total = static_cast<std::int64_t>(model.Triangles.size());
    std::vector<std::vector<std::int32_t>> numbers(groups_.size());
    auto numberGroups = [&] {
      for (std::size_t i = 0; i < groups_.size(); ++i) {
        const std::int64_t first = groups_[i].FirstTriangle;
        const std::int64_t last = i + 1 < groups_.size() ? groups_[i + 1].FirstTriangle : total;
        if (last > first) numbers[i] = ConsecutiveNumbers(first, last);
      }
    };
    const std::size_t vertices = model.Positions.size() / 3;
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
      if (!numbers[i].empty()) model.AddGroup(std::move(groups_[i].Name), std::move(numbers[i]));
    }
  }

 private:
  template <class>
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
    float* position = output_.Model().Positions.data();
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
    }
    output_.AddPosition(values);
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
        output_.AddTriangle({{first.Vertex, previous.Vertex, corner.Vertex},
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
    p = ParseIndex<ElementKind::kVertex>(p, token, vertexCount_, corner.Vertex);
    corner.TexCoord = corner.Normal = 0;
    if (*p == '/') {
      ++p;
      if (*p != '/') {
        p = ParseIndex<ElementKind::kTexCoord>(p, token, texCoordCount_, corner.TexCoord);
        ++corner.TexCoord;
      }
      if (*p == '/') {
        ++p;
        p = ParseIndex<ElementKind::kNormal>(p, token, normalCount_, corner.Normal);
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
  template <ElementKind kKind>
  const char* ParseIndex(const char* p, const char* token, std::int64_t defined, std::int32_t& number) {
    const char* start = p;
    const bool fromEnd = *p == '-';
    p += fromEnd;
    const char* digits = p;
    std::uint64_t value = 0;
    p = ReadDigits<true>(p, value);
    const auto length = static_cast<std::size_t>(p - digits);
    if (length - 1 >= 10 || value - 1 >= static_cast<std::uint64_t>(defined)) {
      value = IndexProblem(start, digits, p, token, defined, kKind);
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
    OpenGroup(std::move(name), output_.NextTriangle());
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
  Output output_;
  std::int64_t minGroupTriangles_ = 1;
  bool gathersGroups_ = true;  // only the parser that reads from the file's start
  std::vector<PendingGroup> groups_;
  std::int64_t line_ = 1;           // the physical line being read
  std::int64_t statementLine_ = 1;  // where the current statement began
  std::int64_t vertexCount_ = 0, texCoordCount_ = 0, normalCount_ = 0;
  float low_[3] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                   std::numeric_limits<float>::infinity()};
  float high_[3] = {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()};
  const char* runBegin_ = nullptr;
  const char* runEnd_ = nullptr;
};


}  // namespace obj_loading
