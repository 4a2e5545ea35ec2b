// What the raw Xlib + GLX floors (raw_glx_frame, raw_glx_shaded_frame) share:
// their model reader and their window, GL child window and frame loop. Only
// the context each makes and what each draws differ, and stay in their files.
//
// The model is read with a loader of its own that allocates each array once
// at its final size and frees nothing before exit, so a floor that leaves
// glibc's heap settings alone runs with them exactly as they are by default
// (no large free ever moves its thresholds). Only "v x y z" and "f a b c"
// lines with positive indices are understood: the benchmarks write nothing
// else.
#ifndef GLPANEL_BENCH_RAW_GLX_WINDOW_H_
#define GLPANEL_BENCH_RAW_GLX_WINDOW_H_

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
#include <cstdlib>
#include <cstring>
#include <vector>

struct RawMesh {
  std::vector<float> positions;         // x y z per vertex
  std::vector<std::uint32_t> triangles;  // 3 vertex numbers per triangle, from 0
};

inline bool LoadRawMesh(const char* path, RawMesh* mesh) {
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

// Where the top-level window and its GL child window go, in pixels.
struct RawWindowPlace {
  const char* title;
  int x, y, width, height;                          // the top-level window on the root
  int childX, childY, childWidth, childHeight;      // the GL child in the top-level window
};

// A top-level window holding a GL child window, both mapped, on a
// double-buffered RGBA frame-buffer configuration with a 24-bit depth buffer.
struct RawGlxWindow {
  Display* display = nullptr;
  GLXFBConfig config = nullptr;
  Window top = 0, child = 0;
  GLXWindow drawable = 0;
  GLXContext context = nullptr;
};

// Opens the display and maps the windows; false with nothing shown when
// there is no display or no such configuration (the caller says which:
// `window->display` is null for the first).
inline bool OpenRawGlxWindow(const RawWindowPlace& place, RawGlxWindow* window) {
  Display* display = XOpenDisplay(nullptr);
  window->display = display;
  if (!display) return false;
  const int screen = DefaultScreen(display);
  const int wanted[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                        GLX_DOUBLEBUFFER,  True,           GLX_DEPTH_SIZE,  24,
                        GLX_RED_SIZE,      8,              GLX_GREEN_SIZE,  8,
                        GLX_BLUE_SIZE,     8,              None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, screen, wanted, &count);
  if (!configs || count == 0) return false;
  window->config = configs[0];
  XFree(configs);
  XVisualInfo* visual = glXGetVisualFromFBConfig(display, window->config);

  const Window root = RootWindow(display, screen);
  window->top = XCreateSimpleWindow(display, root, place.x, place.y, place.width, place.height, 0, 0,
                                    WhitePixel(display, screen));
  XStoreName(display, window->top, place.title);
  XSetWindowAttributes attributes{};
  attributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
  attributes.event_mask = ExposureMask;
  window->child = XCreateWindow(display, window->top, place.childX, place.childY, place.childWidth,
                                place.childHeight, 0, visual->depth, InputOutput, visual->visual,
                                CWColormap | CWEventMask | CWBorderPixel, &attributes);
  XFree(visual);
  XMapWindow(display, window->child);
  XMapWindow(display, window->top);
  return true;
}

// Makes `context` (made by the caller on `window->config`) current on the
// child window, cleared to black and depth-tested as the program's panel is.
inline void MakeRawGlxWindowCurrent(RawGlxWindow* window, GLXContext context) {
  window->context = context;
  window->drawable = glXCreateWindow(window->display, window->config, window->child, nullptr);
  glXMakeContextCurrent(window->display, window->drawable, window->drawable, context);
  glClearColor(0, 0, 0, 1);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
}

// Draws the first frame once the child is exposed and each further one
// right after the previous swap, then waits for the server to take them all.
template <typename DrawFrame>
void RunRawGlxFrames(const RawGlxWindow& window, int frames, DrawFrame drawFrame) {
  XEvent event;
  do XNextEvent(window.display, &event);
  while (event.type != Expose || event.xexpose.window != window.child);
  for (int frame = 0; frame < frames; ++frame) {
    drawFrame();
    glXSwapBuffers(window.display, window.drawable);
  }
  XSync(window.display, False);
}

inline void CloseRawGlxWindow(const RawGlxWindow& window) {
  glXMakeContextCurrent(window.display, None, None, nullptr);
  glXDestroyWindow(window.display, window.drawable);
  glXDestroyContext(window.display, window.context);
  XDestroyWindow(window.display, window.top);
  XCloseDisplay(window.display);
}

#endif  // GLPANEL_BENCH_RAW_GLX_WINDOW_H_
