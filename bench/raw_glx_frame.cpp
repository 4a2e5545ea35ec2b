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
// The model reader, the windows and the frame loop are raw_glx_window.h's.
#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "raw_glx_window.h"

namespace {

void Draw(const RawMesh& mesh, int width, int height) {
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
  RawMesh mesh;
  if (!LoadRawMesh(argv[1], &mesh)) {
    std::fprintf(stderr, "raw_glx_frame: cannot read %s\n", argv[1]);
    return 1;
  }
  RawGlxWindow window;
  if (!OpenRawGlxWindow({"raw", 196, 137, 862, 473, 48, 40, 681, 353}, &window)) {
    if (window.display) return 1;
    std::fprintf(stderr, "raw_glx_frame: no display\n");
    return 2;
  }
  MakeRawGlxWindowCurrent(&window,
                          glXCreateNewContext(window.display, window.config, GLX_RGBA_TYPE, nullptr, True));
  RunRawGlxFrames(window, frames, [&] { Draw(mesh, 681, 353); });
  CloseRawGlxWindow(window);
  return 0;
}
