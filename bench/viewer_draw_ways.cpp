// Ways of drawing the viewer's flat-lit frame, each on raw Xlib + GLX in a
// window of the viewer's client size: the CPU time a frame costs on the
// program's thread (where Mesa's draw stage runs) and on all threads, and how
// exactly each gives a face its colour at the zooms the viewer allows.
//
//   viewer_draw_ways_bench WAY MODEL.obj FRAMES    least CPU time of a frame after the first
//   viewer_draw_ways_bench WAY --zoom Z            one tilted triangle 9 units in front of the
//                                                  model's centre, zoomed toward it: the worst
//                                                  channel against the exact colour
//
// WAY is one of
//   immediate         the demo's: glBegin/glVertex, unlit, one colour, compatibility context
//   provoking         the viewer's: its shaders (MeshShaders.h) and buffers, the normal on
//                     each triangle's last vertex, lit per fragment
//   provoking-vertex  the same buffers, lit in the vertex shader, a flat colour
//   derivatives       shared vertices, no normals: the normal from screen derivatives of the
//                     view-space position (taken about the view's centre)
//   window-depth      shared vertices, no varying: the normal from derivatives of gl_FragCoord.z
//
// CPU times, not frame times: on a machine other programs keep busy they move
// far less. Run each way in a process of its own, the ways interleaved
// (docs/PERFORMANCE.md has the loop). Every view is the viewer's first (no
// turn, orthographic, depth -20..20 about the centre at z = -11).
#define GL_GLEXT_PROTOTYPES 1  // a benchmark for this system's GL alone, never built for Windows
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MeshShaders.h"
#include "provoking_vertex_buffers.h"
#include "raw_glx_window.h"

namespace {

constexpr const char* kVertexLitVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 modelViewProjection;
uniform mat3 normalRotation;
uniform vec3 colour;
uniform float ambient;
uniform vec3 towardLight;
flat out vec3 faceColour;
void main() {
  gl_Position = modelViewProjection * vec4(position, 1.0);
  vec3 turned = normalRotation * normal;
  if (turned.z < 0.0) turned = -turned;  // seen from behind (the projection is orthographic)
  faceColour = min(colour * (ambient + max(dot(turned, towardLight), 0.0)), vec3(1.0));
}
)";
constexpr const char* kFlatColourFragmentShader = R"(#version 330 core
flat in vec3 faceColour;
out vec4 fragmentColour;
void main() { fragmentColour = vec4(faceColour, 1.0); }
)";
constexpr const char* kViewPositionVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
uniform mat4 modelViewProjection;
uniform mat4 modelView;
out vec3 viewPosition;
void main() {
  gl_Position = modelViewProjection * vec4(position, 1.0);
  viewPosition = (modelView * vec4(position, 1.0)).xyz;
}
)";
constexpr const char* kViewPositionFragmentShader = R"(#version 330 core
in vec3 viewPosition;
uniform vec3 colour;
uniform float ambient;
uniform vec3 towardLight;
out vec4 fragmentColour;
void main() {
  vec3 normal = normalize(cross(dFdx(viewPosition), dFdy(viewPosition)));  // always toward the eye
  fragmentColour = vec4(min(colour * (ambient + max(dot(normal, towardLight), 0.0)), vec3(1.0)), 1.0);
}
)";
constexpr const char* kPositionOnlyVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
uniform mat4 modelViewProjection;
void main() { gl_Position = modelViewProjection * vec4(position, 1.0); }
)";
constexpr const char* kWindowDepthFragmentShader = R"(#version 330 core
uniform vec3 windowToView;  // window units per view unit, along each axis
uniform vec3 colour;
uniform float ambient;
uniform vec3 towardLight;
out vec4 fragmentColour;
void main() {
  // The depth's gradient in the window is a normal there; it turns into view
  // space by the window transform's transpose (a scale here).
  vec3 normal = normalize(vec3(-dFdx(gl_FragCoord.z), -dFdy(gl_FragCoord.z), 1.0) * windowToView);
  normal *= sign(normal.z);
  fragmentColour = vec4(min(colour * (ambient + max(dot(normal, towardLight), 0.0)), vec3(1.0)), 1.0);
}
)";

double CpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

struct Lighting {
  float colour[3] = {0.85f, 0.32f, 0.25f};
  float ambient = 0.18f;
  float towardLight[3];
  Lighting() {
    const float length = std::sqrt(0.35f * 0.35f + 0.5f * 0.5f + 0.8f * 0.8f);
    towardLight[0] = -0.35f / length, towardLight[1] = 0.5f / length, towardLight[2] = 0.8f / length;
  }
};

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the viewer's heap settings (program_heap.h)
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  const std::string way = argc > 1 ? argv[1] : "";
  const bool known = way == "immediate" || way == "provoking" || way == "provoking-vertex" ||
                     way == "derivatives" || way == "window-depth";
  const bool precision = argc == 4 && std::string(argv[2]) == "--zoom";
  if (!known || argc != 4 || (precision && way == "immediate")) {  // (the immediate way is unlit)
    std::fprintf(stderr,
                 "usage: viewer_draw_ways_bench immediate|provoking|provoking-vertex|derivatives|window-depth "
                 "MODEL.obj FRAMES | --zoom Z\n");
    return 2;
  }
  RawMesh mesh;
  double zoom = 1;
  int frames = 1;
  if (precision) {
    mesh.positions = {8.f, 8.f, -2.f, 8.9f, 8.1f, -2.6f, 8.2f, 8.9f, -1.5f};  // 9 units in front of z = -11
    mesh.triangles = {0, 1, 2};
    zoom = std::atof(argv[3]);
  } else {
    if (!LoadRawMesh(argv[2], &mesh)) {
      std::fprintf(stderr, "viewer_draw_ways_bench: cannot read %s\n", argv[2]);
      return 1;
    }
    frames = std::max(3, std::atoi(argv[3]));
  }
  constexpr int kWidth = 633, kHeight = 453;
  RawGlxWindow window;
  if (!OpenRawGlxWindow({"draw ways", 164, 126, kWidth, kHeight, 0, 0, kWidth, kHeight}, &window)) {
    std::fprintf(stderr, "viewer_draw_ways_bench: no display or no such configuration\n");
    return 2;
  }
  GLXContext context = nullptr;
  if (way == "immediate") {
    context = glXCreateNewContext(window.display, window.config, GLX_RGBA_TYPE, nullptr, True);
  } else {
    const auto createContext = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 3,
                              GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
    if (createContext) context = createContext(window.display, window.config, nullptr, True, attributes);
  }
  if (!context) {
    std::fprintf(stderr, "viewer_draw_ways_bench: no context for %s\n", way.c_str());
    return 1;
  }
  MakeRawGlxWindowCurrent(&window, context);

  // The view: centred on the first triangle when zoomed; the shorter axis
  // spans -10..10 at zoom 1.
  double centreX = 0, centreY = 0;
  if (precision) {
    centreX = (mesh.positions[0] + mesh.positions[3] + mesh.positions[6]) / 3;
    centreY = (mesh.positions[1] + mesh.positions[4] + mesh.positions[7]) / 3;
  }
  const double halfWidth = 10.0 * kWidth / kHeight / zoom, halfHeight = 10 / zoom;
  const Lighting lighting;
  std::size_t vertices = mesh.triangles.size();  // immediate mode sends three a triangle
  if (way == "immediate") {
    glMatrixMode(GL_PROJECTION);
    glOrtho(centreX - halfWidth, centreX + halfWidth, centreY - halfHeight, centreY + halfHeight, -20, 20);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0, 0, 11);
  } else {
    const bool provoking = way == "provoking" || way == "provoking-vertex";
    const GLuint program = way == "provoking"          ? LinkShaderProgram(kMeshVertexShader, kMeshFragmentShader)
                           : way == "provoking-vertex" ? LinkShaderProgram(kVertexLitVertexShader, kFlatColourFragmentShader)
                           : way == "derivatives" ? LinkShaderProgram(kViewPositionVertexShader, kViewPositionFragmentShader)
                                                  : LinkShaderProgram(kPositionOnlyVertexShader, kWindowDepthFragmentShader);
    if (!program) {
      std::fprintf(stderr, "viewer_draw_ways_bench: the shaders for %s failed\n", way.c_str());
      return 1;
    }
    ProvokingVertexBuffers buffers;
    if (provoking) {
      buffers = BuildProvokingVertexBuffers(mesh);
    } else {
      buffers.positions = mesh.positions;
      buffers.indices = mesh.triangles;
    }
    vertices = buffers.positions.size() / 3;
    GLuint vertexArray = 0, names[3] = {};
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(3, names);
    auto attribute = [&](GLuint index, GLuint name, const std::vector<float>& values) {
      glBindBuffer(GL_ARRAY_BUFFER, name);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(values.size() * sizeof(float)), values.data(),
                   GL_STATIC_DRAW);
      glVertexAttribPointer(index, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
      glEnableVertexAttribArray(index);
    };
    attribute(0, names[0], buffers.positions);
    if (provoking) attribute(1, names[1], buffers.normals);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, names[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(buffers.indices.size() * sizeof(std::uint32_t)),
                 buffers.indices.data(), GL_STATIC_DRAW);
    glUseProgram(program);
    const float modelViewProjection[16] = {float(1 / halfWidth), 0, 0, 0, 0, float(1 / halfHeight), 0, 0,
                                           0, 0, -1.0f / 20, 0, float(-centreX / halfWidth),
                                           float(-centreY / halfHeight), -11.0f / 20, 1};
    const float modelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(-centreX), float(-centreY), 11, 1};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float windowToView[3] = {float(kWidth / (2 * halfWidth)), float(kHeight / (2 * halfHeight)), -1.0f / 40};
    glUniformMatrix4fv(glGetUniformLocation(program, "modelViewProjection"), 1, GL_FALSE, modelViewProjection);
    glUniformMatrix4fv(glGetUniformLocation(program, "modelView"), 1, GL_FALSE, modelView);
    glUniformMatrix3fv(glGetUniformLocation(program, "normalRotation"), 1, GL_FALSE, identity);
    glUniform3fv(glGetUniformLocation(program, "windowToView"), 1, windowToView);
    glUniform3fv(glGetUniformLocation(program, "colour"), 1, lighting.colour);
    glUniform1f(glGetUniformLocation(program, "ambient"), lighting.ambient);
    glUniform3fv(glGetUniformLocation(program, "towardLight"), 1, lighting.towardLight);
  }
  glViewport(0, 0, kWidth, kHeight);

  const auto indexCount = static_cast<GLsizei>(mesh.triangles.size());
  double leastThread = 1e30, leastAll = 1e30;
  double thread = 0, all = 0;
  std::vector<unsigned char> pixels;
  RunRawGlxFrames(window, frames, [&] {
    const double threadNow = CpuSeconds(CLOCK_THREAD_CPUTIME_ID), allNow = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    if (thread > 0) {  // the previous frame, swap included
      leastThread = std::min(leastThread, threadNow - thread);
      leastAll = std::min(leastAll, allNow - all);
    }
    thread = threadNow, all = allNow;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (way == "immediate") {
      glColor3f(1, 0, 0);
      glBegin(GL_TRIANGLES);
      for (const std::uint32_t vertex : mesh.triangles) glVertex3fv(&mesh.positions[3 * vertex]);
      glEnd();
    } else {
      glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr);
    }
    if (precision) {  // from the back buffer, before the swap
      pixels.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
      glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
  });

  if (precision) {
    const float* p = mesh.positions.data();
    const double u[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]}, w[3] = {p[6] - p[0], p[7] - p[1], p[8] - p[2]};
    const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const double cosine = (n[0] * lighting.towardLight[0] + n[1] * lighting.towardLight[1] +
                           n[2] * lighting.towardLight[2]) / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    int worst = 0, covered = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      if (!pixels[i] && !pixels[i + 1] && !pixels[i + 2]) continue;
      ++covered;
      for (int c = 0; c < 3; ++c) {
        const double exact = 255 * std::min(1.0, lighting.colour[c] * (lighting.ambient + std::max(0.0, cosine)));
        worst = std::max(worst, std::abs(pixels[i + c] - static_cast<int>(std::lround(exact))));
      }
    }
    std::printf("%-16s zoom %-7g %6d pixels covered, worst channel %d levels off\n", way.c_str(), zoom, covered,
                worst);
  } else {
    std::printf("%-16s %8zu vertices  least CPU a frame: program's thread %6.1f ms, all threads %6.1f ms\n",
                way.c_str(), vertices, 1e3 * leastThread, 1e3 * leastAll);
  }
  CloseRawGlxWindow(window);
  return 0;
}
