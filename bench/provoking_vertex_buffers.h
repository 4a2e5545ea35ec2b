// The viewer's buffer layout for flat lighting, built from a raw model: each
// triangle's unit normal on its last (provoking) vertex, the model's vertices
// shared, a vertex copied only for a triangle whose three corners all carry
// other triangles' normals already. The layout MeshRenderer::BuffersFor
// makes, for the raw GLX floors that draw what the viewer draws, and the
// shader program they link from the viewer's shader text. The includer
// declares the GL 2.0 entry points (GL_GLEXT_PROTOTYPES) before this header.
#ifndef GLPANEL_BENCH_PROVOKING_VERTEX_BUFFERS_H_
#define GLPANEL_BENCH_PROVOKING_VERTEX_BUFFERS_H_

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "raw_glx_window.h"

struct ProvokingVertexBuffers {
  std::vector<float> positions, normals;
  std::vector<std::uint32_t> indices;
};

inline ProvokingVertexBuffers BuildProvokingVertexBuffers(const RawMesh& mesh) {
  ProvokingVertexBuffers out;
  const std::size_t triangles = mesh.triangles.size() / 3;
  out.positions = mesh.positions;
  out.normals.assign(mesh.positions.size(), 0.f);
  out.indices.resize(mesh.triangles.size());
  std::vector<bool> carries(mesh.positions.size() / 3, false);
  for (std::size_t t = 0; t < triangles; ++t) {
    const std::uint32_t* v = &mesh.triangles[3 * t];
    const float* p = mesh.positions.data();
    const float *a = p + 3 * v[0], *b = p + 3 * v[1], *c = p + 3 * v[2];
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& each : n) each = length > 0 ? each / length : 0;
    int last = 2;
    while (last >= 0 && carries[v[last]]) --last;
    std::uint32_t carrier = last >= 0 ? v[last] : static_cast<std::uint32_t>(out.positions.size() / 3);
    if (last < 0) {
      last = 2;
      out.positions.insert(out.positions.end(), p + 3 * v[2], p + 3 * v[2] + 3);
      out.normals.resize(out.positions.size());
      carries.push_back(false);
    }
    carries[carrier] = true;
    std::copy(n, n + 3, &out.normals[3 * carrier]);
    out.indices[3 * t] = v[(last + 1) % 3];
    out.indices[3 * t + 1] = v[(last + 2) % 3];
    out.indices[3 * t + 2] = carrier;
  }
  return out;
}

// The program of the two shaders, or 0 if either fails to compile or they
// fail to link.
inline GLuint LinkShaderProgram(const char* vertexSource, const char* fragmentSource) {
  auto compile = [](GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint done = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &done);
    return done ? shader : 0;
  };
  const GLuint vertex = compile(GL_VERTEX_SHADER, vertexSource);
  const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentSource);
  if (!vertex || !fragment) return 0;
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  return linked ? program : 0;
}

#endif  // GLPANEL_BENCH_PROVOKING_VERTEX_BUFFERS_H_
