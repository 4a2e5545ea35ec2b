// The X11 driver's GL side: pixel formats from GLX framebuffer
// configurations, contexts, binding and presenting (see x11_driver.h for the
// contract).
#include <GL/gl.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/Xrandr.h>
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
#include <thread>
#include <tuple>
#include <unordered_map>

#include "context_refusal.h"
#include "gl_function_names.h"
#include "winapi_wgl.h"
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
  int srgb = 0;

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
      case GLX_FRAMEBUFFER_SRGB_CAPABLE_ARB: return &ConfigAttributes::srgb;
      default: return nullptr;
    }
  }
};

constexpr int kTableAttributes[] = {
    GLX_FBCONFIG_ID,    GLX_VISUAL_ID,        GLX_CONFIG_CAVEAT,   GLX_SAMPLE_BUFFERS,
    GLX_SAMPLES,        GLX_DOUBLEBUFFER,     GLX_STEREO,          GLX_RED_SIZE,
    GLX_GREEN_SIZE,     GLX_BLUE_SIZE,        GLX_ALPHA_SIZE,      GLX_ACCUM_RED_SIZE,
    GLX_ACCUM_GREEN_SIZE, GLX_ACCUM_BLUE_SIZE, GLX_ACCUM_ALPHA_SIZE, GLX_DEPTH_SIZE,
    GLX_STENCIL_SIZE,   GLX_AUX_BUFFERS,      GLX_FRAMEBUFFER_SRGB_CAPABLE_ARB};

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
  // Whether the server lists this attribute at all.
  bool lists(int name) const {
    return std::any_of(places_.begin(), places_.end(),
                       [name](const Place& place) { return place.name == static_cast<std::uint32_t>(name); });
  }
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

bool HasGlxExtension(const char* list, const char* name) {
  if (!list) return false;
  const std::size_t length = std::strlen(name);
  for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
    const bool startsWord = at == list || at[-1] == ' ';
    const bool endsWord = at[length] == ' ' || at[length] == '\0';
    if (startsWord && endsWord) return true;
  }
  return false;
}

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
  // Whether a configuration converts to sRGB is the client GL's to say when
  // it renders directly, and a server's list may leave it out (Xvfb's does).
  // Asked one configuration at a time it would cost a walk of the GL
  // library's list each; one choice of the sRGB-capable ones costs one.
  std::vector<GLXFBConfig> srgbCapable;
  const bool srgbListed = server.size() > 0 && server.lists(GLX_FRAMEBUFFER_SRGB_CAPABLE_ARB);
  if (!srgbListed) {
    const int wantedSrgb[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                              GLX_X_RENDERABLE, True, GLX_LEVEL, 0, GLX_FRAMEBUFFER_SRGB_CAPABLE_ARB, True,
                              None};
    int srgbCount = 0;
    if (GLXFBConfig* chosen = glXChooseFBConfig(display_, screen, wantedSrgb, &srgbCount)) {
      srgbCapable.assign(chosen, chosen + srgbCount);
      XFree(chosen);
    }
    std::sort(srgbCapable.begin(), srgbCapable.end());
  }
  const VisualList visuals = VisualsOf(display_, screen);
  std::vector<Candidate> candidates;
  for (int i = 0; i < count; ++i) {
    ConfigAttributes attributes = attributesOf(configs[i]);
    if (!srgbListed) attributes.srgb = std::binary_search(srgbCapable.begin(), srgbCapable.end(), configs[i]);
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
    candidate.format.extras.samples = attributes.sampleBuffers > 0 ? attributes.samples : 0;
    candidate.format.extras.srgbCapable = attributes.srgb != 0;
    candidates.push_back(candidate);
  }
  if (configs) XFree(configs);
  if (all) XFree(all);

  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return Rank(a) < Rank(b); });
  // First the formats without multisampling, one per descriptor, as they
  // always were (whether the configuration behind one is sRGB-capable is
  // what it happens to be); then, so that those keep their numbers and
  // ChoosePixelFormat's choices, every other combination of descriptor,
  // samples and sRGB, which only wglChoosePixelFormatARB tells apart.
  auto add = [&](const Candidate& candidate, bool byDescriptorOnly) {
    const bool seen = std::any_of(formats_.begin(), formats_.end(), [&](const GlxFormat& format) {
      return SameDescriptor(format.descriptor, candidate.format.descriptor) &&
             (byDescriptorOnly || (format.extras.samples == candidate.format.extras.samples &&
                                   format.extras.srgbCapable == candidate.format.extras.srgbCapable));
    });
    if (seen) return;
    formats_.push_back(candidate.format);
    descriptors_.push_back(candidate.format.descriptor);
  };
  for (const Candidate& candidate : candidates) {
    if (candidate.format.extras.samples == 0) add(candidate, true);
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::tuple(a.format.extras.samples, a.format.extras.srgbCapable) <
           std::tuple(b.format.extras.samples, b.format.extras.srgbCapable);
  });
  for (const Candidate& candidate : candidates) add(candidate, false);

  const char* extensions = glXQueryExtensionsString(display_, screen);
  capabilities_.contextAttributes = HasGlxExtension(extensions, "GLX_ARB_create_context");
  capabilities_.profiles =
      capabilities_.contextAttributes && HasGlxExtension(extensions, "GLX_ARB_create_context_profile");
  capabilities_.multisample = std::any_of(formats_.begin(), formats_.end(),
                                          [](const GlxFormat& format) { return format.extras.samples > 0; });
  capabilities_.srgb = std::any_of(formats_.begin(), formats_.end(),
                                   [](const GlxFormat& format) { return format.extras.srgbCapable; });
  glxSwapControl_ = HasGlxExtension(extensions, "GLX_EXT_swap_control") ||
                    HasGlxExtension(extensions, "GLX_MESA_swap_control");
  // Without GLX's swap control the driver paces presenting itself.
  capabilities_.swapControl = true;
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
  std::lock_guard<std::mutex> lock(mutex_);
  contexts_.insert(context);
  return context;
}

void X11Driver::deleteContext(NativeContext context) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!contexts_.erase(static_cast<GLXContext>(context))) return;  // not made here, or gone already
  }
  if (lostNow()) return;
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
  std::chrono::steady_clock::time_point notBefore{};
  bool paced = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    NativeWindow* window = find(hwnd);
    if (!window || !window->glxWindow) return false;
    drawable = window->glxWindow;
    doubleBuffered =
        descriptors_[static_cast<std::size_t>(window->format - 1)].dwFlags & PFD_DOUBLEBUFFER;
    paced = !glxSwapControl_ && window->swapInterval > 0;
    if (paced) notBefore = window->lastPresented + window->swapInterval * window->refreshPeriod;
  }
  if (paced) {
    // At most one frame per interval: wait out what is left of it since the
    // last frame was let go (a frame that took longer goes at once). The
    // frame is let go when the wait ends, so the time the swap itself takes
    // does not add up over frames.
    std::this_thread::sleep_until(notBefore);
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (NativeWindow* window = find(hwnd)) window->lastPresented = now;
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

// The length of one vertical refresh of the screen's current mode, as RandR
// gives its rate; 60 Hz where the server has no RandR or gives no rate.
std::chrono::steady_clock::duration X11Driver::refreshPeriod() {
  int eventBase = 0, errorBase = 0;
  short rate = 0;
  if (XRRQueryExtension(display_, &eventBase, &errorBase)) {
    ErrorTrap trap;
    if (XRRScreenConfiguration* configuration = XRRGetScreenInfo(display_, root_)) {
      rate = XRRConfigCurrentRate(configuration);
      XRRFreeScreenConfigInfo(configuration);
    }
    afterRoundTrip();
    if (trap.caught()) rate = 0;
  }
  if (rate <= 0) rate = 60;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / rate));
}

FormatExtras X11Driver::pixelFormatExtras(int format) {
  if (format < 1 || format > static_cast<int>(formats_.size())) return {};
  return formats_[static_cast<std::size_t>(format - 1)].extras;
}

NativeContext X11Driver::createContextWithAttributes(HWND hwnd, int format, const ContextAttributes& wanted,
                                                     NativeContext share, DWORD* error) {
  (void)hwnd;  // a context is made for a format
  *error = ERROR_SUCCESS;
  if (format < 1 || format > static_cast<int>(formats_.size())) {
    *error = ERROR_INVALID_OPERATION;
    return nullptr;
  }
  if (share) {
    // A context of another connection, or one destroyed, is refused as
    // Windows refuses a context it does not know; GLX would read it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!contexts_.count(static_cast<GLXContext>(share))) {
      *error = ERROR_INVALID_OPERATION;
      return nullptr;
    }
  }
  if (lostNow()) {
    *error = ERROR_NO_SYSTEM_RESOURCES;
    return nullptr;
  }
  static const auto createContextAttribs = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  if (!capabilities_.contextAttributes || !createContextAttribs) {
    *error = ERROR_INVALID_VERSION_ARB;
    return nullptr;
  }
  const bool coreProfile = wanted.profileMask == WGL_CONTEXT_CORE_PROFILE_BIT_ARB;
  const bool profileCounts = ProfileCounts(wanted);
  if (profileCounts && coreProfile && !capabilities_.profiles) {
    *error = ERROR_INVALID_PROFILE_ARB;
    return nullptr;
  }
  const GLXFBConfig config = formats_[static_cast<std::size_t>(format - 1)].config;
  // The profile and flags have the same values in WGL and GLX. GLX refuses
  // with an X error, which the trap keeps from the error sink: a refusal is
  // the caller's answer, not a fault.
  struct Attempt {
    GLXContext context = nullptr;
    int code = 0;  // the first X error, 0 for none
  };
  auto create = [&](int profileMask, GLXContext shareWith) {
    std::vector<int> attributes = {GLX_CONTEXT_MAJOR_VERSION_ARB, wanted.majorVersion,
                                   GLX_CONTEXT_MINOR_VERSION_ARB, wanted.minorVersion};
    if (profileCounts && capabilities_.profiles)
      attributes.insert(attributes.end(), {GLX_CONTEXT_PROFILE_MASK_ARB, profileMask});
    if (wanted.flags) attributes.insert(attributes.end(), {GLX_CONTEXT_FLAGS_ARB, wanted.flags});
    attributes.push_back(None);
    ErrorTrap trap;
    Attempt attempt;
    attempt.context = createContextAttribs(display_, config, shareWith, True, attributes.data());
    if (lostNow()) return attempt;
    XSync(display_, False);
    afterRoundTrip();
    if (trap.caught()) {
      attempt.code = trap.firstCode() ? trap.firstCode() : BadImplementation;
      if (attempt.context) glXDestroyContext(display_, attempt.context);
      attempt.context = nullptr;
    } else if (!attempt.context) {
      attempt.code = BadImplementation;
    }
    return attempt;
  };
  const Attempt made = create(wanted.profileMask, static_cast<GLXContext>(share));
  if (made.context) {
    std::lock_guard<std::mutex> lock(mutex_);
    contexts_.insert(made.context);
    return made.context;
  }
  if (lostNow()) {
    *error = ERROR_NO_SYSTEM_RESOURCES;
    return nullptr;
  }
  // GLX's own errors, numbered from its error base (GLX_ARB_create_context_profile
  // adds GLXBadProfileARB, which xcb does not name).
  constexpr int kGlxBadProfile = 13;
  const int glxError = made.code - GlxErrorBase();
  if (made.code == BadAlloc) {
    *error = ERROR_NO_SYSTEM_RESOURCES;
  } else if (glxError == kGlxBadProfile) {
    *error = ERROR_INVALID_PROFILE_ARB;
  } else if (glxError == XCB_GLX_BAD_CONTEXT) {
    *error = ERROR_INVALID_OPERATION;
  } else {
    // BadMatch, BadValue or GLXBadFBConfig: GLX says these both for a
    // version it cannot give and for a share context it cannot share with.
    *error = NameAmbiguousRefusal(wanted, share != nullptr, capabilities_.profiles, [&](int profileMask) {
      const Attempt again = create(profileMask, nullptr);
      if (again.context) glXDestroyContext(display_, again.context);
      return again.context != nullptr;
    });
  }
  return nullptr;
}

void* X11Driver::glProcAddress(const char* name) {
  if (!glXGetCurrentContext() || !IsGLFunctionBeyond11(name)) return nullptr;
  return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

bool X11Driver::setSwapInterval(HWND hwnd, NativeContext context, int interval) {
  if (interval < 0 || lostNow()) return false;
  if (glXGetCurrentContext() != static_cast<GLXContext>(context)) return false;
  GLXWindow drawable = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    NativeWindow* window = find(hwnd);
    if (!window || !window->glxWindow) return false;
    drawable = window->glxWindow;
  }
  if (glXGetCurrentDrawable() != drawable) return false;
  bool set = true;
  std::chrono::steady_clock::duration period{};
  if (glxSwapControl_) {
    set = setGlxSwapInterval(drawable, interval);
  } else if (interval > 0) {
    // Xvfb's software GL lists no swap control, and the GL library's entry
    // points for it are not safe to call there: swapBuffers paces instead.
    period = refreshPeriod();
  }
  if (!set) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  NativeWindow* window = find(hwnd);
  if (!window) return false;
  window->swapInterval = interval;
  window->refreshPeriod = period;
  return true;
}

bool X11Driver::setGlxSwapInterval(GLXWindow drawable, int interval) {
  const char* extensions = glXQueryExtensionsString(display_, screen_);
  if (HasGlxExtension(extensions, "GLX_EXT_swap_control")) {
    static const auto swapInterval = reinterpret_cast<PFNGLXSWAPINTERVALEXTPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
    ErrorTrap trap;
    swapInterval(display_, drawable, interval);
    if (lostNow()) return false;
    XSync(display_, False);
    afterRoundTrip();
    return !trap.caught();
  }
  static const auto swapIntervalMesa = reinterpret_cast<int (*)(unsigned)>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")));
  return swapIntervalMesa(static_cast<unsigned>(interval)) == 0;
}

}  // namespace platform::x11
