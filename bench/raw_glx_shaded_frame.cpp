// The floor glpanel-viewer's frame is measured against: the viewer's scene
// written straight on Xlib + GLX, with nothing of the project in between but
// the viewer's shader text (MeshShaders.h). An OpenGL 3.3 core context made
// with GLX_ARB_create_context, one vertex array with the shared vertices and
// their normals (each triangle's on a vertex of its own, its last, copied
// only where all three corners carry another's), an index buffer drawn by one
// glDrawElements, the viewer's first view and light.
//
//   raw_glx_shaded_frame MODEL.obj [--frames N]     (default 1 frame)
//
// A 633 x 453 top-level window (the viewer's client area) holding a GL child
// window of the same size, as the viewer's panel; the first frame is drawn
// once the child is exposed, each further one right after the previous swap;
// then everything is torn down and the process exits. The model reader, the
// windows and the frame loop are raw_glx_window.h's, as raw_glx_frame's are.
#define GL_GLEXT_PROTOTYPES 1  // a benchmark for this system's GL alone, never built for Windows
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MeshShaders.h"
#include "provoking_vertex_buffers.h"
#include "raw_glx_window.h"

namespace {

// The buffers and the program, the uniforms of the viewer's first view.
bool Upload(const RawMesh& mesh, int width, int height) {
  const GLuint program = LinkShaderProgram(kMeshVertexShader, kMeshFragmentShader);
  if (!program) return false;
  const ProvokingVertexBuffers built = BuildProvokingVertexBuffers(mesh);
  const std::vector<float>&positions = built.positions, &normals = built.normals;
  const std::vector<std::uint32_t>& indices = built.indices;
  GLuint vertexArray = 0, buffers[3] = {};
  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  glGenBuffers(3, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(positions.size() * sizeof(float)), positions.data(),
               GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
  glEnableVertexAttribArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(normals.size() * sizeof(float)), normals.data(),
               GL_STATIC_DRAW);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
               indices.data(), GL_STATIC_DRAW);

  glUseProgram(program);
  // The viewer's first view: no turn, the shorter axis spanning -10..10, the
  // longer one whole units; depth -20..20 about the model's centre at z = -11.
  const float halfWidth = static_cast<float>(10 * width / height), halfHeight = 10;
  const float mvp[16] = {1 / halfWidth, 0, 0, 0, 0, 1 / halfHeight, 0, 0, 0, 0, -1.0f / 20, 0, 0, 0, -11.0f / 20, 1};
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float colour[3] = {0.85f, 0.32f, 0.25f};
  const float light = std::sqrt(0.35f * 0.35f + 0.5f * 0.5f + 0.8f * 0.8f);
  const float towardLight[3] = {-0.35f / light, 0.5f / light, 0.8f / light};
  glUniformMatrix4fv(glGetUniformLocation(program, "modelViewProjection"), 1, GL_FALSE, mvp);
  glUniformMatrix3fv(glGetUniformLocation(program, "normalRotation"), 1, GL_FALSE, identity);
  glUniform3fv(glGetUniformLocation(program, "colour"), 1, colour);
  glUniform1f(glGetUniformLocation(program, "ambient"), 0.18f);
  glUniform3fv(glGetUniformLocation(program, "towardLight"), 1, towardLight);
  glViewport(0, 0, width, height);
  return glGetError() == GL_NO_ERROR;
}

}  // namespace

int main(int argc, char** argv) {
  // The heap settings glpanel-viewer makes (program_heap.h), so that the two
  // differ only in the panel and the viewer: Mesa's frames allocate and free
  // tens of megabytes, which glibc would otherwise give back every frame.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  int frames = 1;
  const char* model = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--frames" && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
    else model = argv[i];
  }
  if (!model) {
    std::fprintf(stderr, "usage: raw_glx_shaded_frame MODEL.obj [--frames N]\n");
    return 2;
  }
  RawMesh mesh;
  if (!LoadRawMesh(model, &mesh)) {
    std::fprintf(stderr, "raw_glx_shaded_frame: cannot read %s\n", model);
    return 1;
  }
  constexpr int kWidth = 633, kHeight = 453;
  RawGlxWindow window;
  if (!OpenRawGlxWindow({"raw shaded", 164, 126, kWidth, kHeight, 0, 0, kWidth, kHeight}, &window)) {
    if (window.display) return 1;
    std::fprintf(stderr, "raw_glx_shaded_frame: no display\n");
    return 2;
  }
  const auto createContext = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  const int contextAttributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 3,
                                   GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
  const GLXContext context =
      createContext ? createContext(window.display, window.config, nullptr, True, contextAttributes) : nullptr;
  if (!context) {
    std::fprintf(stderr, "raw_glx_shaded_frame: no 3.3 core context\n");
    return 1;
  }
  MakeRawGlxWindowCurrent(&window, context);
  if (!Upload(mesh, kWidth, kHeight)) {
    std::fprintf(stderr, "raw_glx_shaded_frame: the shaders or buffers failed\n");
    return 1;
  }
  const auto indices = static_cast<GLsizei>(mesh.triangles.size());
  RunRawGlxFrames(window, frames, [&] {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawElements(GL_TRIANGLES, indices, GL_UNSIGNED_INT, nullptr);
  });
  CloseRawGlxWindow(window);
  return 0;
}
