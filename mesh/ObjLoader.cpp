#include "ObjLoader.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "ObjParallelLoad.h"
#include "ObjParser.h"
#include "ObjScanning.h"
#include "ObjSources.h"

// The loader's entry points. The file is read once, a block at a time, and
// parsed straight into the model's arrays. Those are reserved first at a
// little more than the size a few samples of the file predict: fresh memory
// is expensive to touch, and growing by copying touches it twice, while
// reserved memory that is never written costs nothing but address space.
// Only one block of the file (and the samples, briefly) is held at a time.

namespace obj_loading {
namespace {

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
  StatementCounts predicted;
  predicted.Vertices = static_cast<std::int64_t>(static_cast<double>(counted.Vertices) * scale);
  predicted.Triangles = static_cast<std::int64_t>(static_cast<double>(counted.Triangles) * scale);
  return predicted;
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
    if (wanted > 1 && LoadInPieces(source, fileName, options, wanted, predicted, model)) return model;
    model.Positions.clear();
    model.Triangles.clear();
    LineRuns runs(source, options.BlockSize);
    ObjParser<GrowingArrays> parser(fileName, GrowingArrays(model), options.MinGroupTriangles);
    runs.ForEachRun([&](const char* begin, const char* end) { parser.ParseRun(begin, end); });
    parser.Finish(options.FitToScene);
    return model;
  } catch (const std::bad_alloc&) {
    throw MeshLoadError(fileName + ": not enough memory for the model (about " +
                        std::to_string(predicted.Vertices) + " vertices and " +
                        std::to_string(predicted.Triangles) + " triangles)");
  }
}

}  // namespace
}  // namespace obj_loading

using obj_loading::FileSource;
using obj_loading::Load;
using obj_loading::MemorySource;

TMeshModel LoadObjFile(const std::string& path, const ObjLoadOptions& options) {
  FileSource source(path);
  return Load(source, path, options);
}

TMeshModel LoadObj(std::string_view text, const std::string& nameForMessages, const ObjLoadOptions& options) {
  MemorySource source(text);
  return Load(source, nameForMessages, options);
}
