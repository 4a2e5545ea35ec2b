// The floor the program's display path is measured against: the same scene
// written straight on Xlib + GLX, with nothing of the project in between.
//
//   raw_glx_frame MODEL.obj [FRAMES]     (default 1 frame)
//
// An 862 x 473 top-level window (the program's form's client area) holding a
// 681 x 353 GL child window at (48, 40), as the program's panel; the first
// frame is drawn once the child is exposed, each further one right after the
// previous swap; then everything is torn down and the process exits.
//
// The model is read with a loader of its own that allocates each array once
// at its final size and frees nothing before exit, so the process runs with
// glibc's heap settings exactly as they are by default (no large free ever
// moves its thresholds). Only "v x y z" and "f a b c" lines with positive
// indices are understood: the benchmarks write nothing else.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

void Draw(const Mesh& mesh, int width, int height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const double half = 10 * width / height;  // whole units, as the program's form does
  glOrtho(-half, half, -10, 10, -10, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glTranslatef(0, 0, 11);
  glColor4f(1, 0, 0, 0.5);
  const float* positions = mesh.positions.data();
  glBegin(GL_TRIANGLES);
  for (std::uint32_t vertex : mesh.triangles) glVertex3fv(positions + 3 * vertex);
  glEnd();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: raw_glx_frame MODEL.obj [FRAMES]\n");
    return 2;
  }
  const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  Mesh mesh;
  if (!LoadMesh(argv[1], &mesh)) {
    std::fprintf(stderr, "raw_glx_frame: cannot read %s\n", argv[1]);
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "raw_glx_frame: no display\n");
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

  const Window root = RootWindow(display, screen);
  const Window top = XCreateSimpleWindow(display, root, 196, 137, 862, 473, 0, 0,
                                         WhitePixel(display, screen));
  XStoreName(display, top, "raw");
  XSetWindowAttributes attributes{};
  attributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
  attributes.event_mask = ExposureMask;
  const Window child =
      XCreateWindow(display, top, 48, 40, 681, 353, 0, visual->depth, InputOutput, visual->visual,
                    CWColormap | CWEventMask | CWBorderPixel, &attributes);
  XFree(visual);
  XMapWindow(display, child);
  XMapWindow(display, top);
  const GLXContext context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
  const GLXWindow drawable = glXCreateWindow(display, config, child, nullptr);
  glXMakeContextCurrent(display, drawable, drawable, context);
  glClearColor(0, 0, 0, 1);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);

  XEvent event;
  do XNextEvent(display, &event);
  while (event.type != Expose || event.xexpose.window != child);
  for (int frame = 0; frame < frames; ++frame) {
    Draw(mesh, 681, 353);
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
