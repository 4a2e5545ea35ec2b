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
// then everything is torn down and the process exits. The model is read as
// raw_glx_frame reads it (only "v x y z" and "f a b c" lines).
#define GL_GLEXT_PROTOTYPES 1  // a benchmark for this system's GL alone, never built for Windows
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MeshShaders.h"

namespace {

struct Mesh {
  std::vector<float> positions;         // x y z per vertex
  std::vector<std::uint32_t> triangles;  // 3 vertex numbers per triangle, from 0
};

bool LoadMesh(const char* path, Mesh* mesh) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || info.st_size == 0) return false;
  const auto size = static_cast<std::size_t>(info.st_size);
  auto* text = static_cast<char*>(mmap(nullptr, size + 1, PROT_READ, MAP_PRIVATE, fd, 0));
  close(fd);
  if (text == MAP_FAILED) return false;
  const char* end = text + size;
  std::size_t vertices = 0, faces = 0;
  for (const char* p = text; p < end;) {
    if (p[0] == 'v' && p[1] == ' ') ++vertices;
    if (p[0] == 'f' && p[1] == ' ') ++faces;
    const void* newline = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    p = newline ? static_cast<const char*>(newline) + 1 : end;
  }
  mesh->positions.reserve(3 * vertices);
  mesh->triangles.reserve(3 * faces);
  for (const char* p = text; p < end;) {
    char* next = const_cast<char*>(p);
    if (p[0] == 'v' && p[1] == ' ') {
      next += 2;
      for (int i = 0; i < 3; ++i) mesh->positions.push_back(std::strtof(next, &next));
    } else if (p[0] == 'f' && p[1] == ' ') {
      next += 2;
      for (int i = 0; i < 3; ++i)
        mesh->triangles.push_back(static_cast<std::uint32_t>(std::strtoul(next, &next, 10) - 1));
    }
    const void* newline = std::memchr(next, '\n', static_cast<std::size_t>(end - next));
    p = newline ? static_cast<const char*>(newline) + 1 : end;
  }
  munmap(text, size + 1);
  // Fitted into the view as the program fits a model: centred, largest
  // half-extent 9, at z = -11.
  float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
  for (std::size_t i = 0; i < mesh->positions.size(); ++i) {
    low[i % 3] = std::min(low[i % 3], mesh->positions[i]);
    high[i % 3] = std::max(high[i % 3], mesh->positions[i]);
  }
  float half = 0;
  for (int axis = 0; axis < 3; ++axis) half = std::max(half, (high[axis] - low[axis]) / 2);
  const float scale = half > 0 ? 9 / half : 1;
  for (std::size_t i = 0; i < mesh->positions.size(); ++i) {
    const int axis = static_cast<int>(i % 3);
    mesh->positions[i] = (mesh->positions[i] - (low[axis] + high[axis]) / 2) * scale + (axis == 2 ? -11 : 0);
  }
  return !mesh->triangles.empty();
}

GLuint Program() {
  auto compile = [](GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint done = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &done);
    return done ? shader : 0;
  };
  const GLuint vertex = compile(GL_VERTEX_SHADER, kMeshVertexShader);
  const GLuint fragment = compile(GL_FRAGMENT_SHADER, kMeshFragmentShader);
  if (!vertex || !fragment) return 0;
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  return linked ? program : 0;
}

// The buffers and the program, the uniforms of the viewer's first view.
bool Upload(const Mesh& mesh, int width, int height) {
  const GLuint program = Program();
  if (!program) return false;
  const std::size_t triangles = mesh.triangles.size() / 3;
  std::vector<float> positions = mesh.positions, normals(mesh.positions.size(), 0.f);
  std::vector<std::uint32_t> indices(mesh.triangles.size());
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
    std::uint32_t carrier = last >= 0 ? v[last] : static_cast<std::uint32_t>(positions.size() / 3);
    if (last < 0) {
      last = 2;
      positions.insert(positions.end(), p + 3 * v[2], p + 3 * v[2] + 3);
      normals.resize(positions.size());
      carries.push_back(false);
    }
    carries[carrier] = true;
    std::copy(n, n + 3, &normals[3 * carrier]);
    indices[3 * t] = v[(last + 1) % 3], indices[3 * t + 1] = v[(last + 2) % 3], indices[3 * t + 2] = carrier;
  }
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
  Mesh mesh;
  if (!LoadMesh(model, &mesh)) {
    std::fprintf(stderr, "raw_glx_shaded_frame: cannot read %s\n", model);
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "raw_glx_shaded_frame: no display\n");
    return 2;
  }
  const int screen = DefaultScreen(display);
  const int wanted[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                        GLX_DOUBLEBUFFER,  True,           GLX_DEPTH_SIZE,  24,
                        GLX_RED_SIZE,      8,              GLX_GREEN_SIZE,  8,
                        GLX_BLUE_SIZE,     8,              None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, screen, wanted, &count);
  if (!configs || count == 0) return 1;
  const GLXFBConfig config = configs[0];
  XFree(configs);
  XVisualInfo* visual = glXGetVisualFromFBConfig(display, config);

  constexpr int kWidth = 633, kHeight = 453;
  const Window root = RootWindow(display, screen);
  const Window top = XCreateSimpleWindow(display, root, 164, 126, kWidth, kHeight, 0, 0, WhitePixel(display, screen));
  XStoreName(display, top, "raw shaded");
  XSetWindowAttributes attributes{};
  attributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
  attributes.event_mask = ExposureMask;
  const Window child = XCreateWindow(display, top, 0, 0, kWidth, kHeight, 0, visual->depth, InputOutput,
                                     visual->visual, CWColormap | CWEventMask | CWBorderPixel, &attributes);
  XFree(visual);
  XMapWindow(display, child);
  XMapWindow(display, top);
  const auto createContext = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  const int contextAttributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 3,
                                   GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
  const GLXContext context = createContext ? createContext(display, config, nullptr, True, contextAttributes) : nullptr;
  if (!context) {
    std::fprintf(stderr, "raw_glx_shaded_frame: no 3.3 core context\n");
    return 1;
  }
  const GLXWindow drawable = glXCreateWindow(display, config, child, nullptr);
  glXMakeContextCurrent(display, drawable, drawable, context);
  glClearColor(0, 0, 0, 1);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  if (!Upload(mesh, kWidth, kHeight)) {
    std::fprintf(stderr, "raw_glx_shaded_frame: the shaders or buffers failed\n");
    return 1;
  }

  XEvent event;
  do XNextEvent(display, &event);
  while (event.type != Expose || event.xexpose.window != child);
  for (int frame = 0; frame < frames; ++frame) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.triangles.size()), GL_UNSIGNED_INT, nullptr);
    glXSwapBuffers(display, drawable);
  }
  XSync(display, False);

  glXMakeContextCurrent(display, None, None, nullptr);
  glXDestroyWindow(display, drawable);
  glXDestroyContext(display, context);
  XDestroyWindow(display, top);
  XCloseDisplay(display);
  return 0;
}
