// Fuzzing the OBJ loader: whatever the bytes, it either gives a model whose
// numbers all stay inside its arrays or throws one MeshLoadError with a
// one-line message, and neither block boundaries nor the number of threads
// that parse the file's pieces change the outcome.
//
// The first byte picks a small block size, a number of threads and how many
// triangles a group gathers (1 to 3, so that small inputs have several
// groups); the rest is the file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ObjLoader.h"

namespace {

struct Outcome {
  std::optional<TMeshModel> Model;
  std::string Error;
};

Outcome Load(std::string_view text, std::int32_t minGroupTriangles, std::size_t blockSize, int threads = 1) {
  ObjLoadOptions options;
  options.MinGroupTriangles = minGroupTriangles;
  options.BlockSize = blockSize;
  options.Threads = threads;
  options.BytesPerThread = 1;  // even a few bytes are cut into pieces
  try {
    return {LoadObj(text, "fuzz.obj", options), {}};
  } catch (const MeshLoadError& error) {
    return {std::nullopt, error.what()};
  }
}

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckModel(const TMeshModel& model, std::int32_t minGroupTriangles) {
  const std::int32_t vertices = model.VertexCount();
  Require(model.Positions.size() == 3 * static_cast<std::size_t>(vertices));
  for (float c : model.Positions) Require(std::isfinite(c) && std::fabs(c) <= 20.0f + 1e-3f);
  Require(model.TriangleCount() > 0);
  for (const TMeshTriangle& t : model.Triangles) {
    for (int k = 0; k < 3; ++k) {
      Require(t.Vertices[k] >= 0 && t.Vertices[k] < vertices);
      Require(t.TexCoords[k] >= 0 && t.Normals[k] >= 0);
    }
  }
  std::int64_t next = 0;  // groups hold consecutive runs of the triangles, in order
  for (const TMeshGroup* group = model.Groups; group != nullptr; group = group->Next) {
    Require(group->TriangleCount > 0 && !group->Name.empty());
    Require(group->TriangleCount >= minGroupTriangles || group->Next == nullptr);
    for (std::int32_t i = 0; i < group->TriangleCount; ++i) Require(group->Triangles[i] == next++);
  }
  Require(next == model.TriangleCount());
}

bool SameModel(const TMeshModel& a, const TMeshModel& b) {
  if (a.Positions != b.Positions || a.Triangles.size() != b.Triangles.size()) return false;
  for (std::size_t i = 0; i < a.Triangles.size(); ++i) {
    if (std::memcmp(&a.Triangles[i], &b.Triangles[i], sizeof(TMeshTriangle)) != 0) return false;
  }
  const TMeshGroup *x = a.Groups, *y = b.Groups;
  for (; x != nullptr && y != nullptr; x = x->Next, y = y->Next) {
    if (x->Name != y->Name || x->TriangleCount != y->TriangleCount) return false;
  }
  return x == nullptr && y == nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t smallBlock = 1 + data[0] % 32;
  const int threads = 2 + (data[0] / 32) % 3;
  const std::int32_t minGroupTriangles = 1 + data[0] / 96;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const Outcome whole = Load(text, minGroupTriangles, std::size_t{1} << 20);
  if (whole.Model) {
    CheckModel(*whole.Model, minGroupTriangles);
  } else {
    Require(!whole.Error.empty() && whole.Error.find('\n') == std::string::npos &&
            whole.Error.find('\r') == std::string::npos && whole.Error.rfind("fuzz.obj:", 0) == 0);
  }
  const Outcome blocks = Load(text, minGroupTriangles, smallBlock);
  Require(whole.Error == blocks.Error);
  Require(whole.Model.has_value() == blocks.Model.has_value());
  if (whole.Model) Require(SameModel(*whole.Model, *blocks.Model));
  const Outcome pieces = Load(text, minGroupTriangles, smallBlock, threads);
  Require(whole.Error == pieces.Error);
  Require(whole.Model.has_value() == pieces.Model.has_value());
  if (whole.Model) Require(SameModel(*whole.Model, *pieces.Model));
  return 0;
}
