// The X11 driver's GL side: pixel formats from GLX framebuffer
// configurations, contexts, binding and presenting (see x11_driver.h for the
// contract).
#include <GL/gl.h>
#include <X11/Xlib-xcb.h>
#include <xcb/glx.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "x11_internal.h"

namespace platform::x11 {

namespace {

BYTE Bits(int value) { return static_cast<BYTE>(std::clamp(value, 0, 255)); }

// What the table needs to know of one framebuffer configuration.
struct ConfigAttributes {
  int id = 0, visual = 0, caveat = 0, sampleBuffers = 0, samples = 0, doubleBuffer = 0, stereo = 0;
  int red = 0, green = 0, blue = 0, alpha = 0;
  int accumRed = 0, accumGreen = 0, accumBlue = 0, accumAlpha = 0;
  int depth = 0, stencil = 0, aux = 0;

  // The field for a GLX attribute name, or null for one the table does not use.
  static int ConfigAttributes::*FieldFor(int name) {
    switch (name) {
      case GLX_FBCONFIG_ID: return &ConfigAttributes::id;
      case GLX_VISUAL_ID: return &ConfigAttributes::visual;
      case GLX_CONFIG_CAVEAT: return &ConfigAttributes::caveat;
      case GLX_SAMPLE_BUFFERS: return &ConfigAttributes::sampleBuffers;
      case GLX_SAMPLES: return &ConfigAttributes::samples;
      case GLX_DOUBLEBUFFER: return &ConfigAttributes::doubleBuffer;
      case GLX_STEREO: return &ConfigAttributes::stereo;
      case GLX_RED_SIZE: return &ConfigAttributes::red;
      case GLX_GREEN_SIZE: return &ConfigAttributes::green;
      case GLX_BLUE_SIZE: return &ConfigAttributes::blue;
      case GLX_ALPHA_SIZE: return &ConfigAttributes::alpha;
      case GLX_ACCUM_RED_SIZE: return &ConfigAttributes::accumRed;
      case GLX_ACCUM_GREEN_SIZE: return &ConfigAttributes::accumGreen;
      case GLX_ACCUM_BLUE_SIZE: return &ConfigAttributes::accumBlue;
      case GLX_ACCUM_ALPHA_SIZE: return &ConfigAttributes::accumAlpha;
      case GLX_DEPTH_SIZE: return &ConfigAttributes::depth;
      case GLX_STENCIL_SIZE: return &ConfigAttributes::stencil;
      case GLX_AUX_BUFFERS: return &ConfigAttributes::aux;
      default: return nullptr;
    }
  }
};

constexpr int kTableAttributes[] = {
    GLX_FBCONFIG_ID,    GLX_VISUAL_ID,        GLX_CONFIG_CAVEAT,   GLX_SAMPLE_BUFFERS,
    GLX_SAMPLES,        GLX_DOUBLEBUFFER,     GLX_STEREO,          GLX_RED_SIZE,
    GLX_GREEN_SIZE,     GLX_BLUE_SIZE,        GLX_ALPHA_SIZE,      GLX_ACCUM_RED_SIZE,
    GLX_ACCUM_GREEN_SIZE, GLX_ACCUM_BLUE_SIZE, GLX_ACCUM_ALPHA_SIZE, GLX_DEPTH_SIZE,
    GLX_STENCIL_SIZE,   GLX_AUX_BUFFERS};

int Attribute(Display* display, GLXFBConfig config, int name) {
  int value = 0;
  glXGetFBConfigAttrib(display, config, name, &value);
  return value;
}

// One call per attribute. Mesa looks the configuration up in its whole list
// on every call, so this is kept for when the server's own list cannot be
// used.
ConfigAttributes ReadFromClientLibrary(Display* display, GLXFBConfig config) {
  ConfigAttributes attributes;
  for (int name : kTableAttributes) attributes.*ConfigAttributes::FieldFor(name) = Attribute(display, config, name);
  return attributes;
}

// The server's list of configurations on a screen, as one reply gives it:
// every attribute of every configuration in (name, value) pairs. Only the
// configurations the table asks about are read, each when first asked.
class ServerConfigs {
 public:
  explicit ServerConfigs(xcb_glx_get_fb_configs_reply_t* reply) : reply_(reply, &std::free) {
    if (!reply) return;
    pairs_ = xcb_glx_get_fb_configs_property_list(reply);
    perConfig_ = reply->num_properties;
    const auto length = static_cast<std::size_t>(xcb_glx_get_fb_configs_property_list_length(reply));
    count_ = perConfig_ ? std::min<std::size_t>(reply->num_FB_configs, length / (2 * perConfig_)) : 0;
    // The server lists every configuration's attributes in the same order,
    // so where each one sits is taken from the first configuration and only
    // checked in the others.
    for (std::size_t k = 0; count_ > 0 && k < perConfig_; ++k) {
      if (int ConfigAttributes::*field = ConfigAttributes::FieldFor(static_cast<int>(pairs_[2 * k])))
        places_.push_back({static_cast<std::uint32_t>(k), pairs_[2 * k], field});
    }
    configs_.resize(count_);
  }

  std::size_t size() const { return count_; }
  const ConfigAttributes& at(std::size_t index) const {
    if (!configs_[index]) configs_[index] = Read(index);
    return *configs_[index];
  }
  const ConfigAttributes* withId(int id) const {
    if (byId_.empty()) {
      for (std::size_t i = 0; i < count_; ++i) byId_.emplace(at(i).id, i);
    }
    const auto found = byId_.find(id);
    return found == byId_.end() ? nullptr : &at(found->second);
  }

 private:
  struct Place {
    std::uint32_t pair;  // its place among a configuration's pairs
    std::uint32_t name;
    int ConfigAttributes::*field;
  };

  ConfigAttributes Read(std::size_t index) const {
    const std::uint32_t* config = pairs_ + 2 * perConfig_ * index;
    ConfigAttributes attributes;
    for (const Place& place : places_) {
      if (config[2 * place.pair] == place.name) {
        attributes.*place.field = static_cast<int>(config[2 * place.pair + 1]);
        continue;
      }
      // Listed elsewhere in this one: looked for among all of its pairs.
      for (std::size_t k = 0; k < perConfig_; ++k) {
        if (config[2 * k] == place.name) attributes.*place.field = static_cast<int>(config[2 * k + 1]);
      }
    }
    return attributes;
  }

  std::unique_ptr<xcb_glx_get_fb_configs_reply_t, decltype(&std::free)> reply_;
  const std::uint32_t* pairs_ = nullptr;
  std::size_t perConfig_ = 0, count_ = 0;
  std::vector<Place> places_;
  mutable std::vector<std::optional<ConfigAttributes>> configs_;  // each read when first asked
  mutable std::unordered_map<int, std::size_t> byId_;  // made when first needed
};

// Where each configuration handle's attributes are found in the server's
// list. The client library lists the configurations in the order the server
// sent them (Mesa keeps that order and drops only those its driver cannot
// render): when both lists are as long and the IDs agree at sampled places,
// a handle's place in the client's list is its place in the server's, and
// nothing needs to be asked per handle. Otherwise each handle's ID is read.
class HandleLookup {
 public:
  // list: the client library's configurations, count of them.
  HandleLookup(Display* display, GLXFBConfig* list, int count, const ServerConfigs& server)
      : display_(display), server_(server) {
    if (server.size() == 0 || !list) return;
    bool samePlaces = static_cast<std::size_t>(count) == server.size();
    // Mesa finds a handle by walking its list from the start, so the early
    // places are the cheap ones to check; the last one catches a list cut short.
    for (int place = 0; samePlaces && place < count; place = place < 16 ? place + 1 : place * 2)
      samePlaces = Attribute(display, list[place], GLX_FBCONFIG_ID) == server.at(static_cast<std::size_t>(place)).id;
    if (samePlaces && count > 0)
      samePlaces = Attribute(display, list[count - 1], GLX_FBCONFIG_ID) == server.at(static_cast<std::size_t>(count - 1)).id;
    if (samePlaces) {
      places_.reserve(static_cast<std::size_t>(count));
      for (int place = 0; place < count; ++place) places_.emplace_back(list[place], static_cast<std::size_t>(place));
      std::sort(places_.begin(), places_.end());
    }
  }

  ConfigAttributes operator()(GLXFBConfig config) const {
    if (!places_.empty()) {
      const auto found = std::lower_bound(places_.begin(), places_.end(), std::make_pair(config, std::size_t{0}));
      if (found != places_.end() && found->first == config) return server_.at(found->second);
    } else if (server_.size() > 0) {
      if (const ConfigAttributes* known = server_.withId(Attribute(display_, config, GLX_FBCONFIG_ID)))
        return *known;
    }
    return ReadFromClientLibrary(display_, config);
  }

 private:
  Display* display_;
  const ServerConfigs& server_;
  std::vector<std::pair<GLXFBConfig, std::size_t>> places_;  // sorted by handle
};

struct VisualTraits {
  int visualClass;
  int depth;
  unsigned long redMask, greenMask, blueMask;
};

// Every visual of the screen, sorted by ID, from the screen's description
// Xlib keeps (XGetVisualInfo looks each one up again in a list as long).
using VisualList = std::vector<std::pair<VisualID, VisualTraits>>;

VisualList VisualsOf(Display* display, int screen) {
  VisualList visuals;
  const Screen* described = ScreenOfDisplay(display, screen);
  for (int d = 0; d < described->ndepths; ++d) {
    const Depth& depth = described->depths[d];
    for (int v = 0; v < depth.nvisuals; ++v) {
      const Visual& visual = depth.visuals[v];
      visuals.emplace_back(visual.visualid, VisualTraits{visual.c_class, depth.depth, visual.red_mask,
                                                         visual.green_mask, visual.blue_mask});
    }
  }
  std::sort(visuals.begin(), visuals.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return visuals;
}

const VisualTraits* FindVisual(const VisualList& visuals, VisualID id) {
  const auto found = std::lower_bound(visuals.begin(), visuals.end(), id,
                                      [](const auto& entry, VisualID wanted) { return entry.first < wanted; });
  return found != visuals.end() && found->first == id ? &found->second : nullptr;
}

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

PIXELFORMATDESCRIPTOR Describe(const ConfigAttributes& a, const VisualTraits& visual) {
  PIXELFORMATDESCRIPTOR d{};
  d.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  d.nVersion = 1;
  // As a Windows driver lists them: double-buffered formats leave the
  // window to GL; single-buffered ones share it with GDI drawing.
  d.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL |
              (a.doubleBuffer ? PFD_DOUBLEBUFFER : PFD_SUPPORT_GDI) | (a.stereo ? PFD_STEREO : 0);
  d.iPixelType = PFD_TYPE_RGBA;
  d.cRedBits = Bits(a.red);
  d.cGreenBits = Bits(a.green);
  d.cBlueBits = Bits(a.blue);
  d.cColorBits = Bits(d.cRedBits + d.cGreenBits + d.cBlueBits);
  d.cRedShift = static_cast<BYTE>(ChannelShift(visual.redMask));
  d.cGreenShift = static_cast<BYTE>(ChannelShift(visual.greenMask));
  d.cBlueShift = static_cast<BYTE>(ChannelShift(visual.blueMask));
  d.cAlphaBits = Bits(a.alpha);
  // Alpha sits above the colour channels, as in the BGRA layout.
  d.cAlphaShift =
      d.cAlphaBits ? std::max({Bits(d.cRedShift + d.cRedBits), Bits(d.cGreenShift + d.cGreenBits),
                               Bits(d.cBlueShift + d.cBlueBits)})
                   : 0;
  d.cAccumRedBits = Bits(a.accumRed);
  d.cAccumGreenBits = Bits(a.accumGreen);
  d.cAccumBlueBits = Bits(a.accumBlue);
  d.cAccumAlphaBits = Bits(a.accumAlpha);
  d.cAccumBits = Bits(d.cAccumRedBits + d.cAccumGreenBits + d.cAccumBlueBits + d.cAccumAlphaBits);
  d.cDepthBits = Bits(a.depth);
  d.cStencilBits = Bits(a.stencil);
  d.cAuxBuffers = Bits(a.aux);
  d.iLayerType = PFD_MAIN_PLANE;
  return d;
}

std::atomic<double> lastTableSeconds{0};

}  // namespace

double LastFormatTableSeconds() { return lastTableSeconds.load(); }

// Mesa reads a configuration's attributes by walking its whole list of them
// (hundreds) on every call, so asking one by one costs thousands of walks.
// The server sends every attribute of every configuration in one reply
// instead; it is asked for before the GL library starts up on the
// connection (its first question about the screen, which takes far longer
// than the round trip), so the reply is waiting by then.
void X11Driver::loadFormats() {
  xcb_connection_t* connection = XGetXCBConnection(display_);
  const int screen = DefaultScreen(display_);
  const xcb_glx_get_fb_configs_cookie_t request =
      xcb_glx_get_fb_configs(connection, static_cast<std::uint32_t>(screen));
  xcb_flush(connection);
  int listed = 0;
  GLXFBConfig* all = glXGetFBConfigs(display_, screen, &listed);
  const auto start = std::chrono::steady_clock::now();  // the library's start-up is its own cost

  xcb_generic_error_t* error = nullptr;
  const ServerConfigs server(xcb_glx_get_fb_configs_reply(connection, request, &error));
  std::free(error);  // without the server's list, the client library is asked instead

  const int wanted[] = {GLX_DRAWABLE_TYPE,
                        GLX_WINDOW_BIT,
                        GLX_RENDER_TYPE,
                        GLX_RGBA_BIT,
                        GLX_X_RENDERABLE,
                        True,
                        GLX_LEVEL,
                        0,
                        None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display_, screen, wanted, &count);
  const HandleLookup attributesOf(display_, all, listed, server);
  const VisualList visuals = VisualsOf(display_, screen);
  std::vector<Candidate> candidates;
  for (int i = 0; i < count; ++i) {
    const ConfigAttributes attributes = attributesOf(configs[i]);
    if (attributes.sampleBuffers > 0 || attributes.samples > 0) continue;
    const VisualTraits* visual = FindVisual(visuals, static_cast<VisualID>(attributes.visual));
    if (!visual) continue;
    const VisualTraits& traits = *visual;
    const bool usable = (traits.visualClass == TrueColor || traits.visualClass == DirectColor) &&
                        (traits.depth == 24 || traits.depth == 32);
    if (!usable) continue;
    Candidate candidate;
    candidate.trueColor = traits.visualClass == TrueColor;
    candidate.screenDepth = traits.depth == DefaultDepth(display_, screen);
    candidate.conformant = attributes.caveat != GLX_NON_CONFORMANT_CONFIG;
    candidate.format.config = configs[i];
    candidate.format.visual = static_cast<VisualID>(attributes.visual);
    candidate.format.descriptor = Describe(attributes, traits);
    candidates.push_back(candidate);
  }
  if (configs) XFree(configs);
  if (all) XFree(all);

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
  lastTableSeconds.store(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// Fixed once the driver is made, so no lock is needed to read them.
const std::vector<PIXELFORMATDESCRIPTOR>& X11Driver::pixelFormats() { return descriptors_; }

bool X11Driver::setPixelFormat(HWND hwnd, int format) {
  if (format < 1 || format > static_cast<int>(formats_.size()) || lostNow()) return false;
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
  ErrorTrap trap;
  const GLXWindow drawable = glXCreateWindow(display_, chosen.config, window->xid, nullptr);
  // After a loss, Xlib has no room for another request, and the loss was said.
  if (lostNow()) return false;
  XSync(display_, False);
  afterRoundTrip();
  if (lostNow()) return false;
  if (!drawable || trap.caught()) {
    ReportDriverError("GLX: cannot make a drawable of pixel format " + std::to_string(format) +
                (trap.caught() ? ": " + trap.first() : std::string()));
    if (drawable && !trap.caught()) glXDestroyWindow(display_, drawable);
    return false;
  }
  window->glxWindow = drawable;
  window->format = format;
  return true;
}

NativeContext X11Driver::createContext(HWND hwnd, int format) {
  (void)hwnd;
  if (format < 1 || format > static_cast<int>(formats_.size()) || lostNow()) return nullptr;
  const GLXFBConfig config = formats_[static_cast<std::size_t>(format - 1)].config;
  ErrorTrap trap;
  GLXContext context = glXCreateNewContext(display_, config, GLX_RGBA_TYPE, nullptr, True);
  if (lostNow()) return nullptr;  // as in setPixelFormat
  XSync(display_, False);
  afterRoundTrip();
  if (lostNow()) return nullptr;
  if (!context || trap.caught()) {
    ReportDriverError("GLX: cannot create a context of pixel format " + std::to_string(format) +
                (trap.caught() ? ": " + trap.first() : std::string()));
    if (context) glXDestroyContext(display_, context);
    return nullptr;
  }
  return context;
}

void X11Driver::deleteContext(NativeContext context) {
  if (!context || lostNow()) return;
  glXDestroyContext(display_, static_cast<GLXContext>(context));
  XFlush(display_);
}

bool X11Driver::makeCurrent(HWND hwnd, NativeContext context) {
  if (lostNow()) return false;
  if (!context) {
    if (glXGetCurrentContext()) glXMakeContextCurrent(display_, None, None, nullptr);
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
      glXMakeContextCurrent(display_, drawable, drawable, static_cast<GLXContext>(context));
  if (lostNow()) return false;  // said already
  afterRoundTrip();  // a first binding asks the server about the window
  if (!bound || trap.caught()) {
    ReportDriverError("GLX: cannot make the context current" +
                (trap.caught() ? ": " + trap.first() : std::string()));
    return false;
  }
  return true;
}

bool X11Driver::swapBuffers(HWND hwnd) {
  if (lostNow()) return false;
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
    glXSwapBuffers(display_, drawable);
  } else if (glXGetCurrentDrawable() == drawable) {
    glFlush();
  }
  if (lostNow()) return false;
  XFlush(display_);
  afterRoundTrip();  // presenting waits for the server
  return true;
}

}  // namespace platform::x11
