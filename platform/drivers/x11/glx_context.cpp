// The X11 driver's GL side: pixel formats from GLX framebuffer
// configurations, contexts, binding and presenting, all on the driver's GLX
// connection (see x11_driver.h for the contract).
#include <GL/gl.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <tuple>

#include "x11_internal.h"

namespace platform::x11 {

namespace {

int Attribute(Display* display, GLXFBConfig config, int name) {
  int value = 0;
  glXGetFBConfigAttrib(display, config, name, &value);
  return value;
}

BYTE Bits(int value) { return static_cast<BYTE>(std::clamp(value, 0, 255)); }

struct Candidate {
  GlxFormat format;
  bool conformant;
  bool trueColor;
  bool screenDepth;  // the visual's depth is the screen's, as plain windows have
};

// Best first (see x11_driver.h): the order ChoosePixelFormat's lowest-index
// rule falls back on when two formats score alike.
auto Rank(const Candidate& candidate) {
  const PIXELFORMATDESCRIPTOR& d = candidate.format.descriptor;
  const int accum = d.cAccumRedBits + d.cAccumGreenBits + d.cAccumBlueBits + d.cAccumAlphaBits;
  return std::make_tuple(!candidate.conformant, !(d.dwFlags & PFD_DOUBLEBUFFER),
                         (d.dwFlags & PFD_STEREO) != 0, -int{d.cDepthBits}, int{d.cStencilBits},
                         int{d.cAlphaBits}, accum, int{d.cAuxBuffers}, !candidate.trueColor,
                         !candidate.screenDepth);
}

bool SameDescriptor(const PIXELFORMATDESCRIPTOR& a, const PIXELFORMATDESCRIPTOR& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

void X11Driver::loadFormats() {
  const int wanted[] = {GLX_DRAWABLE_TYPE,
                        GLX_WINDOW_BIT,
                        GLX_RENDER_TYPE,
                        GLX_RGBA_BIT,
                        GLX_X_RENDERABLE,
                        True,
                        GLX_LEVEL,
                        0,
                        None};
  const int screen = DefaultScreen(glDisplay_);
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(glDisplay_, screen, wanted, &count);
  std::vector<Candidate> candidates;
  for (int i = 0; i < count; ++i) {
    const GLXFBConfig config = configs[i];
    auto attribute = [&](int name) { return Attribute(glDisplay_, config, name); };
    if (attribute(GLX_SAMPLE_BUFFERS) > 0 || attribute(GLX_SAMPLES) > 0) continue;
    XVisualInfo* visual = glXGetVisualFromFBConfig(glDisplay_, config);
    if (!visual) continue;
    const bool usable = (visual->c_class == TrueColor || visual->c_class == DirectColor) &&
                        (visual->depth == 24 || visual->depth == 32);
    Candidate candidate;
    candidate.trueColor = visual->c_class == TrueColor;
    candidate.screenDepth = visual->depth == DefaultDepth(glDisplay_, screen);
    candidate.conformant = attribute(GLX_CONFIG_CAVEAT) != GLX_NON_CONFORMANT_CONFIG;
    candidate.format.config = config;
    candidate.format.visual = visual->visualid;

    PIXELFORMATDESCRIPTOR& d = candidate.format.descriptor;
    d.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    d.nVersion = 1;
    // As a Windows driver lists them: double-buffered formats leave the
    // window to GL; single-buffered ones share it with GDI drawing.
    d.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL |
                (attribute(GLX_DOUBLEBUFFER) ? PFD_DOUBLEBUFFER : PFD_SUPPORT_GDI) |
                (attribute(GLX_STEREO) ? PFD_STEREO : 0);
    d.iPixelType = PFD_TYPE_RGBA;
    d.cRedBits = Bits(attribute(GLX_RED_SIZE));
    d.cGreenBits = Bits(attribute(GLX_GREEN_SIZE));
    d.cBlueBits = Bits(attribute(GLX_BLUE_SIZE));
    d.cColorBits = Bits(d.cRedBits + d.cGreenBits + d.cBlueBits);
    d.cRedShift = static_cast<BYTE>(ChannelShift(visual->red_mask));
    d.cGreenShift = static_cast<BYTE>(ChannelShift(visual->green_mask));
    d.cBlueShift = static_cast<BYTE>(ChannelShift(visual->blue_mask));
    d.cAlphaBits = Bits(attribute(GLX_ALPHA_SIZE));
    // Alpha sits above the colour channels, as in the BGRA layout.
    d.cAlphaShift =
        d.cAlphaBits ? std::max({Bits(d.cRedShift + d.cRedBits), Bits(d.cGreenShift + d.cGreenBits),
                                 Bits(d.cBlueShift + d.cBlueBits)})
                     : 0;
    d.cAccumRedBits = Bits(attribute(GLX_ACCUM_RED_SIZE));
    d.cAccumGreenBits = Bits(attribute(GLX_ACCUM_GREEN_SIZE));
    d.cAccumBlueBits = Bits(attribute(GLX_ACCUM_BLUE_SIZE));
    d.cAccumAlphaBits = Bits(attribute(GLX_ACCUM_ALPHA_SIZE));
    d.cAccumBits = Bits(d.cAccumRedBits + d.cAccumGreenBits + d.cAccumBlueBits + d.cAccumAlphaBits);
    d.cDepthBits = Bits(attribute(GLX_DEPTH_SIZE));
    d.cStencilBits = Bits(attribute(GLX_STENCIL_SIZE));
    d.cAuxBuffers = Bits(attribute(GLX_AUX_BUFFERS));
    d.iLayerType = PFD_MAIN_PLANE;
    XFree(visual);
    if (usable) candidates.push_back(candidate);
  }
  if (configs) XFree(configs);

  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return Rank(a) < Rank(b); });
  for (const Candidate& candidate : candidates) {
    const bool seen = std::any_of(formats_.begin(), formats_.end(), [&](const GlxFormat& format) {
      return SameDescriptor(format.descriptor, candidate.format.descriptor);
    });
    if (seen) continue;
    formats_.push_back(candidate.format);
    descriptors_.push_back(candidate.format.descriptor);
  }
}

// Fixed once Open has loaded them, so no lock is needed to read them.
const std::vector<PIXELFORMATDESCRIPTOR>& X11Driver::pixelFormats() { return descriptors_; }

bool X11Driver::setPixelFormat(HWND hwnd, int format) {
  if (format < 1 || format > static_cast<int>(formats_.size()) || lost_ || glLost_) return false;
  const GlxFormat& chosen = formats_[static_cast<std::size_t>(format - 1)];
  std::lock_guard<std::mutex> lock(mutex_);
  NativeWindow* window = find(hwnd);
  if (!window) return false;
  if (window->visual.id != chosen.visual) {
    VisualSpec visual;
    if (!visualById(chosen.visual, &visual)) {
      ReportDriverError("X11: the visual of pixel format " + std::to_string(format) +
                  " is not on the display");
      return false;
    }
    recreateWithVisual(*window, visual);
  }
  // The window must exist on the server before the other connection names it.
  XSync(display_, False);
  afterRoundTrip();
  ErrorTrap trap;
  const GLXWindow drawable = glXCreateWindow(glDisplay_, chosen.config, window->xid, nullptr);
  XSync(glDisplay_, False);
  if (!drawable || trap.caught()) {
    ReportDriverError("GLX: cannot make a drawable of pixel format " + std::to_string(format) +
                (trap.caught() ? ": " + trap.first() : std::string()));
    if (drawable && !trap.caught()) glXDestroyWindow(glDisplay_, drawable);
    return false;
  }
  window->glxWindow = drawable;
  window->format = format;
  return true;
}

NativeContext X11Driver::createContext(HWND hwnd, int format) {
  (void)hwnd;
  if (format < 1 || format > static_cast<int>(formats_.size()) || glLost_) return nullptr;
  const GLXFBConfig config = formats_[static_cast<std::size_t>(format - 1)].config;
  ErrorTrap trap;
  GLXContext context = glXCreateNewContext(glDisplay_, config, GLX_RGBA_TYPE, nullptr, True);
  XSync(glDisplay_, False);
  if (!context || trap.caught()) {
    ReportDriverError("GLX: cannot create a context of pixel format " + std::to_string(format) +
                (trap.caught() ? ": " + trap.first() : std::string()));
    if (context) glXDestroyContext(glDisplay_, context);
    return nullptr;
  }
  return context;
}

void X11Driver::deleteContext(NativeContext context) {
  if (!context || glLost_) return;
  glXDestroyContext(glDisplay_, static_cast<GLXContext>(context));
  XFlush(glDisplay_);
}

bool X11Driver::makeCurrent(HWND hwnd, NativeContext context) {
  if (glLost_) return false;
  if (!context) {
    if (glXGetCurrentContext()) glXMakeContextCurrent(glDisplay_, None, None, nullptr);
    return true;
  }
  GLXWindow drawable = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    NativeWindow* window = find(hwnd);
    if (!window || !window->glxWindow) return false;
    drawable = window->glxWindow;
  }
  ErrorTrap trap;
  const Bool bound =
      glXMakeContextCurrent(glDisplay_, drawable, drawable, static_cast<GLXContext>(context));
  if (!bound || trap.caught()) {
    ReportDriverError("GLX: cannot make the context current" +
                (trap.caught() ? ": " + trap.first() : std::string()));
    return false;
  }
  return true;
}

bool X11Driver::swapBuffers(HWND hwnd) {
  if (glLost_) return false;
  GLXWindow drawable = 0;
  bool doubleBuffered = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    NativeWindow* window = find(hwnd);
    if (!window || !window->glxWindow) return false;
    drawable = window->glxWindow;
    doubleBuffered =
        descriptors_[static_cast<std::size_t>(window->format - 1)].dwFlags & PFD_DOUBLEBUFFER;
  }
  if (doubleBuffered) {
    glXSwapBuffers(glDisplay_, drawable);
  } else if (glXGetCurrentDrawable() == drawable) {
    glFlush();
  }
  XFlush(glDisplay_);
  return true;
}

}  // namespace platform::x11
