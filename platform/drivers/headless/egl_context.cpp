// EGL on Mesa's surfaceless platform: pixel formats from EGL configurations,
// a pbuffer per window, contexts, and reading a pbuffer back as a frame.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

#include "context_refusal.h"
#include "headless_internal.h"
#include "winapi_wgl.h"

namespace platform::headless {

namespace {

const char* EglErrorName(EGLint error) {
  switch (error) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return "unknown EGL error";
  }
}

std::string Failed(const char* call) {
  return std::string("EGL: ") + call + " failed (" + EglErrorName(eglGetError()) + ")";
}

bool HasExtension(const char* list, const char* name) {
  if (!list) return false;
  const std::size_t length = std::strlen(name);
  for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
    const bool startsWord = at == list || at[-1] == ' ';
    const bool endsWord = at[length] == ' ' || at[length] == '\0';
    if (startsWord && endsWord) return true;
  }
  return false;
}

EGLint ConfigAttribute(EGLDisplay display, EGLConfig config, EGLint attribute) {
  EGLint value = 0;
  eglGetConfigAttrib(display, config, attribute, &value);
  return value;
}

// The program draws with OpenGL 1.1 immediate mode, which only the
// compatibility profile keeps.
EGLContext CreateCompatibilityContext(EGLDisplay display, EGLConfig config) {
  eglBindAPI(EGL_OPENGL_API);
  const EGLint compatibility[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                  EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, compatibility);
  // Without EGL 1.5 or EGL_KHR_create_context the profile cannot be named;
  // such implementations give a compatibility context anyway.
  if (context == EGL_NO_CONTEXT)
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
  return context;
}

struct Candidate {
  EGLConfig config;
  bool slow;
  int alpha, depth, stencil;
  int samples;  // 0: not multisampled
  auto rank() const { return std::tuple(slow, -depth, stencil, alpha); }
  bool sameFormat(const Candidate& other) const {
    return alpha == other.alpha && depth == other.depth && stencil == other.stencil &&
           samples == other.samples;
  }
};

PIXELFORMATDESCRIPTOR Describe(const Candidate& candidate, bool doubleBuffered) {
  return Rgb24Format(doubleBuffered, static_cast<BYTE>(candidate.depth), static_cast<BYTE>(candidate.stencil),
                     static_cast<BYTE>(candidate.alpha));
}

// While alive, a single-sampled copy of the bound surface's back buffer is
// the read framebuffer; release() puts back the application's draw
// framebuffer, renderbuffer and scissor test. Does nothing when not asked to,
// or when the GL has no framebuffer objects.
class ResolvedCopy {
 public:
  ResolvedCopy(int width, int height, bool wanted) {
    static const Functions gl = Functions::Load();
    if (!wanted || !gl.complete()) return;
    gl_ = &gl;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer_);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbufferBinding_);
    scissor_ = glIsEnabled(GL_SCISSOR_TEST);
    gl.genRenderbuffers(1, &renderbuffer_);
    gl.bindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
    gl.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.genFramebuffers(1, &framebuffer_);
    gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    gl.framebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
    if (scissor_) glDisable(GL_SCISSOR_TEST);
    gl.blitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.bindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  }
  ~ResolvedCopy() { release(); }
  ResolvedCopy(const ResolvedCopy&) = delete;
  ResolvedCopy& operator=(const ResolvedCopy&) = delete;

  void release() {
    if (!gl_) return;
    gl_->bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl_->bindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
    gl_->bindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbufferBinding_));
    if (scissor_) glEnable(GL_SCISSOR_TEST);
    gl_->deleteFramebuffers(1, &framebuffer_);
    gl_->deleteRenderbuffers(1, &renderbuffer_);
    gl_ = nullptr;
  }

 private:
  struct Functions {
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage;
    PFNGLBLITFRAMEBUFFERPROC blitFramebuffer;
    static Functions Load() {
      auto get = [](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(eglGetProcAddress(name));
      };
      Functions gl{};
      get(gl.genFramebuffers, "glGenFramebuffers");
      get(gl.deleteFramebuffers, "glDeleteFramebuffers");
      get(gl.bindFramebuffer, "glBindFramebuffer");
      get(gl.framebufferRenderbuffer, "glFramebufferRenderbuffer");
      get(gl.genRenderbuffers, "glGenRenderbuffers");
      get(gl.deleteRenderbuffers, "glDeleteRenderbuffers");
      get(gl.bindRenderbuffer, "glBindRenderbuffer");
      get(gl.renderbufferStorage, "glRenderbufferStorage");
      get(gl.blitFramebuffer, "glBlitFramebuffer");
      return gl;
    }
    bool complete() const {
      return genFramebuffers && deleteFramebuffers && bindFramebuffer && framebufferRenderbuffer &&
             genRenderbuffers && deleteRenderbuffers && bindRenderbuffer && renderbufferStorage && blitFramebuffer;
    }
  };

  const Functions* gl_ = nullptr;
  GLint drawFramebuffer_ = 0, renderbufferBinding_ = 0;
  GLboolean scissor_ = GL_FALSE;
  GLuint framebuffer_ = 0, renderbuffer_ = 0;
};

// Reads the bound surface's colour buffer as stored. The application's
// pixel-store, pack-buffer, read-framebuffer, read-buffer and sRGB-conversion
// state is put back afterwards, so reading never changes what its next
// glReadPixels does. LEGACY: the context has the compatibility profile's
// pixel transfer (a core or forward-compatible context has none, and calling
// it there would leave an error for the application to find).
// MULTISAMPLED: the surface has samples. Mesa's glReadPixels reads one
// sample of a multisampled pbuffer instead of their average, so the buffer
// is first resolved into a single-sampled one by a blit, which averages.
void ReadColorBuffer(int width, int height, bool legacy, bool multisampled, Image* frame) {
  static const auto bindBuffer =
      reinterpret_cast<PFNGLBINDBUFFERPROC>(eglGetProcAddress("glBindBuffer"));
  static const auto bindFramebuffer =
      reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(eglGetProcAddress("glBindFramebuffer"));

  frame->width = width;
  frame->height = height;
  frame->rgb.resize(static_cast<std::size_t>(width) * height * 3);
  if (width == 0 || height == 0) return;

  GLint packBuffer = 0;
  GLint readFramebuffer = 0;
  GLint readBuffer = GL_BACK;
  if (bindBuffer) glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
  if (bindFramebuffer) glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  if (packBuffer) bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  if (readFramebuffer) bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  constexpr GLenum kPackState[] = {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH,  GL_PACK_SKIP_ROWS,
                                   GL_PACK_SKIP_PIXELS, GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST};
  constexpr GLint kPackDefaults[] = {1, 0, 0, 0, GL_FALSE, GL_FALSE};
  GLint packState[std::size(kPackState)] = {};
  for (std::size_t i = 0; i < std::size(kPackState); ++i) {
    glGetIntegerv(kPackState[i], &packState[i]);
    glPixelStorei(kPackState[i], kPackDefaults[i]);
  }
  // The screen shows the bytes stored; an sRGB surface is not decoded.
  const GLboolean srgbConversion = glIsEnabled(GL_FRAMEBUFFER_SRGB);
  if (srgbConversion) glDisable(GL_FRAMEBUFFER_SRGB);
  if (legacy) {
    glPushAttrib(GL_PIXEL_MODE_BIT);
    glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
    for (GLenum scale : {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE}) glPixelTransferf(scale, 1.0f);
    for (GLenum bias : {GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS}) glPixelTransferf(bias, 0.0f);
  }
  // An EGL pbuffer renders to its back buffer.
  glReadBuffer(GL_BACK);

  ResolvedCopy resolved(width, height, multisampled);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, frame->rgb.data());
  resolved.release();

  if (legacy) glPopAttrib();
  glReadBuffer(static_cast<GLenum>(readBuffer));
  if (srgbConversion) glEnable(GL_FRAMEBUFFER_SRGB);
  for (std::size_t i = 0; i < std::size(kPackState); ++i) glPixelStorei(kPackState[i], packState[i]);
  if (readFramebuffer) bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  if (packBuffer) bindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));

  // GL reads from the bottom row up; the frame is kept top row first.
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(frame->rgb.begin() + static_cast<std::ptrdiff_t>(top * row),
                     frame->rgb.begin() + static_cast<std::ptrdiff_t>((top + 1) * row),
                     frame->rgb.begin() + static_cast<std::ptrdiff_t>(bottom * row));
  }
}

}  // namespace

// The surfaceless display is one per process, and EGL does not count
// initialisations: every renderer shares it, and the last one to go
// terminates it (a new driver is opened before the one it replaces is
// destroyed).
struct EglRenderer::Display {
  EGLDisplay handle = EGL_NO_DISPLAY;
  ~Display() { eglTerminate(handle); }

  static std::shared_ptr<Display> Shared(std::string* error) {
    static std::mutex mutex;
    static std::weak_ptr<Display> shared;
    std::lock_guard<std::mutex> lock(mutex);
    if (auto display = shared.lock()) return display;

    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
      *error = "EGL: Mesa's surfaceless platform (EGL_MESA_platform_surfaceless) is not available";
      return nullptr;
    }
    const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
      *error = "EGL: eglGetPlatformDisplayEXT is not available";
      return nullptr;
    }
    const EGLDisplay handle =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (handle == EGL_NO_DISPLAY) {
      *error = Failed("eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)");
      return nullptr;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(handle, &major, &minor)) {
      *error = Failed("eglInitialize");
      return nullptr;
    }
    auto display = std::make_shared<Display>();
    display->handle = handle;
    shared = display;
    return display;
  }
};

struct EglRenderer::Context {
  EGLContext handle = EGL_NO_CONTEXT;
  int format = 0;
  bool legacy = true;  // has the compatibility profile's fixed functions
  bool bound = false;
  std::thread::id thread;  // where it is bound, when bound
  HWND window = nullptr;   // the window whose pbuffer it is bound to
};

struct EglRenderer::Surface {
  int format = 0;
  EGLSurface handle = EGL_NO_SURFACE;
  int width = 0, height = 0;              // the pbuffer's, as the window's client area was
  int wantedWidth = 0, wantedHeight = 0;  // the window's client area now
  bool stale() const { return width != wantedWidth || height != wantedHeight; }
};

std::unique_ptr<EglRenderer> EglRenderer::Open(std::string* error) {
  std::string reason;
  std::shared_ptr<Display> display = Display::Shared(&reason);
  if (!display) {
    if (error) *error = reason;
    return nullptr;
  }
  const EGLDisplay handle = display->handle;
  if (!eglBindAPI(EGL_OPENGL_API)) {
    if (error)
      *error = "EGL: the display offers no desktop OpenGL (eglBindAPI(EGL_OPENGL_API) failed)";
    return nullptr;
  }

  EGLint count = 0;
  eglGetConfigs(handle, nullptr, 0, &count);
  std::vector<EGLConfig> configs(static_cast<std::size_t>(std::max(count, 0)));
  eglGetConfigs(handle, configs.data(), count, &count);
  configs.resize(static_cast<std::size_t>(std::max(count, 0)));

  std::vector<Candidate> candidates;
  for (EGLConfig config : configs) {
    auto attribute = [&](EGLint name) { return ConfigAttribute(handle, config, name); };
    const EGLint alpha = attribute(EGL_ALPHA_SIZE);
    if (!(attribute(EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT) ||
        !(attribute(EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT) ||
        attribute(EGL_COLOR_BUFFER_TYPE) != EGL_RGB_BUFFER || attribute(EGL_RED_SIZE) != 8 ||
        attribute(EGL_GREEN_SIZE) != 8 || attribute(EGL_BLUE_SIZE) != 8 ||
        (alpha != 0 && alpha != 8) || attribute(EGL_CONFIG_CAVEAT) == EGL_NON_CONFORMANT_CONFIG) {
      continue;
    }
    const int samples = attribute(EGL_SAMPLE_BUFFERS) > 0 ? attribute(EGL_SAMPLES) : 0;
    candidates.push_back(Candidate{config, attribute(EGL_CONFIG_CAVEAT) == EGL_SLOW_CONFIG, alpha,
                                   attribute(EGL_DEPTH_SIZE), attribute(EGL_STENCIL_SIZE), samples});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.rank() < b.rank(); });
  std::vector<Candidate> distinct;
  for (const Candidate& candidate : candidates) {
    const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const Candidate& kept) {
      return kept.sameFormat(candidate);
    });
    if (!seen) distinct.push_back(candidate);
  }
  const auto firstMultisampled = std::stable_partition(
      distinct.begin(), distinct.end(), [](const Candidate& each) { return each.samples == 0; });
  const std::vector<Candidate> multisampled(firstMultisampled, distinct.end());
  distinct.erase(firstMultisampled, distinct.end());
  if (distinct.empty()) {
    if (error) {
      *error = "EGL: no configuration renders OpenGL to a pbuffer with 8-bit red, green and blue";
    }
    return nullptr;
  }

  // Fail here, with a reason, rather than at the program's first
  // wglCreateContext. Making a context costs about as much again as every
  // later one (Mesa sets up its renderer then), so this one is kept for the
  // first context of the best format.
  const EGLContext probe = CreateCompatibilityContext(handle, distinct.front().config);
  if (probe == EGL_NO_CONTEXT) {
    if (error) *error = Failed("eglCreateContext for desktop OpenGL");
    return nullptr;
  }

  std::unique_ptr<EglRenderer> renderer(new EglRenderer);
  renderer->display_ = std::move(display);
  renderer->spareContext_ = probe;
  renderer->spareConfig_ = distinct.front().config;
  // EGL 1.5 and EGL_KHR_create_context name versions, profiles and flags;
  // EGL_KHR_gl_colorspace makes any configuration's surface sRGB.
  const char* extensions = eglQueryString(handle, EGL_EXTENSIONS);
  int major = 0, minor = 0;
  std::sscanf(eglQueryString(handle, EGL_VERSION), "%d.%d", &major, &minor);
  const bool egl15 = major > 1 || (major == 1 && minor >= 5);
  const bool srgb = egl15 || HasExtension(extensions, "EGL_KHR_gl_colorspace");
  renderer->capabilities_.contextAttributes = egl15 || HasExtension(extensions, "EGL_KHR_create_context");
  renderer->capabilities_.profiles = renderer->capabilities_.contextAttributes;
  renderer->capabilities_.multisample = !multisampled.empty();
  renderer->capabilities_.srgb = srgb;
  // A pbuffer has no refresh to wait for; the interval is kept as set.
  renderer->capabilities_.swapControl = true;
  // Today's formats first, so that their numbers and ChoosePixelFormat's
  // choices stay as they were; then the multisampled ones, which a
  // descriptor cannot tell apart from those and which only
  // wglChoosePixelFormatARB finds. Every pbuffer is made sRGB-capable where
  // EGL can ask for it (Mesa's desktop GL converts on any 8-bit surface
  // anyway), so there are no separate sRGB formats.
  auto add = [&](const std::vector<Candidate>& group) {
    for (bool doubleBuffered : {true, false}) {
      for (const Candidate& candidate : group) {
        renderer->configs_.push_back(candidate.config);
        renderer->descriptors_.push_back(Describe(candidate, doubleBuffered));
        renderer->extras_.push_back(FormatExtras{candidate.samples, srgb});
      }
    }
  };
  add(distinct);
  add(multisampled);
  return renderer;
}

EglRenderer::~EglRenderer() {
  const EGLDisplay display = display_->handle;
  eglBindAPI(EGL_OPENGL_API);
  if (currentHere()) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  for (auto& context : contexts_) eglDestroyContext(display, context->handle);
  for (auto& [format, helper] : helpers_) eglDestroyContext(display, helper);
  if (spareContext_) eglDestroyContext(display, spareContext_);
  for (auto& [hwnd, surface] : surfaces_) {
    if (surface->handle != EGL_NO_SURFACE) eglDestroySurface(display, surface->handle);
  }
}

EglRenderer::Context* EglRenderer::currentHere() const {
  const std::thread::id self = std::this_thread::get_id();
  for (const auto& context : contexts_) {
    if (context->bound && context->thread == self) return context.get();
  }
  return nullptr;
}

bool EglRenderer::boundElsewhere(HWND hwnd) const {
  const std::thread::id self = std::this_thread::get_id();
  return std::any_of(contexts_.begin(), contexts_.end(), [&](const auto& context) {
    return context->bound && context->window == hwnd && context->thread != self;
  });
}

void* EglRenderer::newPbuffer(const Surface& surface) {
  // EGL has no empty pbuffer; an empty client area reads back as no pixels.
  // sRGB-capable where EGL can say so; whether GL converts is the
  // application's GL_FRAMEBUFFER_SRGB, off by default.
  const bool srgb = extras_[surface.format - 1].srgbCapable;
  const EGLint attributes[] = {EGL_WIDTH,
                               std::max(1, surface.wantedWidth),
                               EGL_HEIGHT,
                               std::max(1, surface.wantedHeight),
                               srgb ? EGL_GL_COLORSPACE : EGL_NONE,
                               EGL_GL_COLORSPACE_SRGB,
                               EGL_NONE};
  const EGLSurface made = eglCreatePbufferSurface(
      display_->handle, static_cast<EGLConfig>(configs_[surface.format - 1]), attributes);
  if (made == EGL_NO_SURFACE) {
    ReportDriverError(Failed("eglCreatePbufferSurface") + " for " + std::to_string(surface.wantedWidth) +
                " x " + std::to_string(surface.wantedHeight) + " pixels");
  }
  return made;
}

void EglRenderer::replacePbuffer(Surface& surface, void* pbuffer) {
  if (surface.handle != EGL_NO_SURFACE) eglDestroySurface(display_->handle, surface.handle);
  surface.handle = pbuffer;
  surface.width = surface.wantedWidth;
  surface.height = surface.wantedHeight;
}

void EglRenderer::rebuildIfStale(HWND hwnd, Surface& surface, Context* boundHere) {
  if (surface.handle == EGL_NO_SURFACE || !surface.stale()) return;
  if (boundHere) {
    const EGLSurface made = newPbuffer(surface);
    if (made == EGL_NO_SURFACE) return;
    if (!eglMakeCurrent(display_->handle, made, made, boundHere->handle)) {
      // The old pbuffer stays bound, and stale: the next bind tries again.
      ReportDriverError(Failed("eglMakeCurrent on a resized pbuffer"));
      eglDestroySurface(display_->handle, made);
      return;
    }
    replacePbuffer(surface, made);
    return;
  }
  if (boundElsewhere(hwnd)) return;  // that thread rebuilds it
  eglDestroySurface(display_->handle, surface.handle);
  surface.handle = EGL_NO_SURFACE;  // made again at the next bind
}

void EglRenderer::setWindowFormat(HWND hwnd, int format) {
  auto surface = std::make_unique<Surface>();
  surface->format = format;
  surfaces_[hwnd] = std::move(surface);
}

void EglRenderer::resizeWindow(HWND hwnd, int width, int height) {
  auto found = surfaces_.find(hwnd);
  if (found == surfaces_.end()) return;
  Surface& surface = *found->second;
  surface.wantedWidth = width;
  surface.wantedHeight = height;
  Context* here = currentHere();
  eglBindAPI(EGL_OPENGL_API);
  rebuildIfStale(hwnd, surface, here && here->window == hwnd ? here : nullptr);
}

void EglRenderer::forgetWindow(HWND hwnd) {
  auto found = surfaces_.find(hwnd);
  if (found == surfaces_.end()) return;
  // A context still bound to it keeps drawing into a pbuffer no one sees;
  // EGL frees the pbuffer when the context lets go.
  for (auto& context : contexts_) {
    if (context->window == hwnd) context->window = nullptr;
  }
  if (found->second->handle != EGL_NO_SURFACE) {
    eglDestroySurface(display_->handle, found->second->handle);
  }
  surfaces_.erase(found);
}

NativeContext EglRenderer::createContext(int format) {
  if (format < 1 || format > static_cast<int>(configs_.size())) return nullptr;
  // Never bound or shared, the spare is as good as a new context.
  const bool spare = spareContext_ && configs_[format - 1] == spareConfig_;
  const EGLContext handle =
      spare ? std::exchange(spareContext_, nullptr)
            : CreateCompatibilityContext(display_->handle, static_cast<EGLConfig>(configs_[format - 1]));
  if (handle == EGL_NO_CONTEXT) {
    ReportDriverError(Failed("eglCreateContext"));
    return nullptr;
  }
  auto context = std::make_unique<Context>();
  context->handle = handle;
  context->format = format;
  contexts_.push_back(std::move(context));
  return contexts_.back().get();
}

NativeContext EglRenderer::createContext(int format, const ContextAttributes& wanted, NativeContext share,
                                         DWORD* error) {
  *error = ERROR_SUCCESS;
  if (format < 1 || format > static_cast<int>(configs_.size())) {
    *error = ERROR_INVALID_OPERATION;
    return nullptr;
  }
  const Context* shared = nullptr;
  if (share) {
    const auto found = std::find_if(contexts_.begin(), contexts_.end(),
                                    [share](const auto& context) { return context.get() == share; });
    if (found == contexts_.end()) {
      *error = ERROR_INVALID_OPERATION;
      return nullptr;
    }
    shared = found->get();
  }
  const bool coreProfile = wanted.profileMask == WGL_CONTEXT_CORE_PROFILE_BIT_ARB;
  const bool profileCounts = ProfileCounts(wanted);
  if (!capabilities_.contextAttributes) {
    *error = ERROR_INVALID_VERSION_ARB;
    return nullptr;
  }
  const EGLConfig config = static_cast<EGLConfig>(configs_[format - 1]);
  // The profile and flags have the same values in WGL and EGL.
  auto create = [&](int profileMask, EGLContext shareWith) {
    std::vector<EGLint> attributes = {EGL_CONTEXT_MAJOR_VERSION_KHR, wanted.majorVersion,
                                      EGL_CONTEXT_MINOR_VERSION_KHR, wanted.minorVersion};
    if (profileCounts) attributes.insert(attributes.end(), {EGL_CONTEXT_OPENGL_PROFILE_MASK_KHR, profileMask});
    if (wanted.flags) attributes.insert(attributes.end(), {EGL_CONTEXT_FLAGS_KHR, wanted.flags});
    attributes.push_back(EGL_NONE);
    eglBindAPI(EGL_OPENGL_API);
    return eglCreateContext(display_->handle, config, shareWith, attributes.data());
  };
  const EGLContext handle = create(wanted.profileMask, shared ? shared->handle : EGL_NO_CONTEXT);
  if (handle == EGL_NO_CONTEXT) {
    const EGLint refusal = eglGetError();
    if (refusal == EGL_BAD_ALLOC) {
      *error = ERROR_NO_SYSTEM_RESOURCES;
      return nullptr;
    }
    // EGL says EGL_BAD_MATCH both for a version it cannot give and for a
    // share context it cannot share with.
    *error = NameAmbiguousRefusal(wanted, shared != nullptr, capabilities_.profiles, [&](int profileMask) {
      const EGLContext without = create(profileMask, EGL_NO_CONTEXT);
      if (without != EGL_NO_CONTEXT) eglDestroyContext(display_->handle, without);
      return without != EGL_NO_CONTEXT;
    });
    return nullptr;
  }
  auto context = std::make_unique<Context>();
  context->handle = handle;
  context->format = format;
  // A core profile, or a forward-compatible context from 3.0 on, has no
  // fixed-function pixel transfer.
  context->legacy = !(profileCounts && coreProfile) &&
                    !((wanted.flags & WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB) && wanted.majorVersion >= 3);
  contexts_.push_back(std::move(context));
  return contexts_.back().get();
}

void EglRenderer::deleteContext(NativeContext native) {
  auto found = std::find_if(contexts_.begin(), contexts_.end(),
                            [native](const auto& context) { return context.get() == native; });
  if (found == contexts_.end()) return;
  Context& context = **found;
  if (context.bound && context.thread == std::this_thread::get_id()) {
    eglBindAPI(EGL_OPENGL_API);
    eglMakeCurrent(display_->handle, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  // Bound on another thread, EGL destroys it once that thread lets go.
  eglDestroyContext(display_->handle, context.handle);
  contexts_.erase(found);
}

bool EglRenderer::makeCurrent(HWND hwnd, int width, int height, NativeContext native) {
  eglBindAPI(EGL_OPENGL_API);
  Context* previous = currentHere();
  if (!native) {
    eglMakeCurrent(display_->handle, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (previous) {
      previous->bound = false;
      previous->window = nullptr;
    }
    return true;
  }
  auto* context = static_cast<Context*>(native);
  auto found = surfaces_.find(hwnd);
  if (found == surfaces_.end() || found->second->format != context->format) return false;
  Surface& surface = *found->second;
  // EGL binds a surface on one thread at a time.
  if (boundElsewhere(hwnd)) return false;
  surface.wantedWidth = width;
  surface.wantedHeight = height;

  const bool rebuild = surface.handle == EGL_NO_SURFACE || surface.stale();
  const EGLSurface target = rebuild ? newPbuffer(surface) : surface.handle;
  if (target == EGL_NO_SURFACE) return false;
  if (!eglMakeCurrent(display_->handle, target, target, context->handle)) {
    ReportDriverError(Failed("eglMakeCurrent"));
    if (rebuild) eglDestroySurface(display_->handle, target);
    return false;
  }
  if (rebuild) replacePbuffer(surface, target);
  if (previous && previous != context) {
    previous->bound = false;
    previous->window = nullptr;
  }
  context->bound = true;
  context->thread = std::this_thread::get_id();
  context->window = hwnd;
  return true;
}

void EglRenderer::readBound(const Surface& surface, bool legacy, Image* frame) {
  ReadColorBuffer(surface.width, surface.height, legacy, extras_[surface.format - 1].samples > 0, frame);
}

bool EglRenderer::readWithHelper(Surface& surface, Image* frame) {
  const EGLDisplay display = display_->handle;
  eglBindAPI(EGL_OPENGL_API);
  void*& helper = helpers_[surface.format];
  if (!helper) {
    helper =
        CreateCompatibilityContext(display, static_cast<EGLConfig>(configs_[surface.format - 1]));
    if (helper == EGL_NO_CONTEXT) {
      ReportDriverError(Failed("eglCreateContext for reading a pbuffer"));
      helpers_.erase(surface.format);
      return false;
    }
  }
  const EGLDisplay savedDisplay = eglGetCurrentDisplay();
  const EGLContext savedContext = eglGetCurrentContext();
  const EGLSurface savedDraw = eglGetCurrentSurface(EGL_DRAW);
  const EGLSurface savedRead = eglGetCurrentSurface(EGL_READ);
  if (!eglMakeCurrent(display, surface.handle, surface.handle, helper)) {
    ReportDriverError(Failed("eglMakeCurrent for reading a pbuffer"));
    return false;
  }
  readBound(surface, true, frame);
  if (savedContext != EGL_NO_CONTEXT) {
    eglMakeCurrent(savedDisplay, savedDraw, savedRead, savedContext);
  } else {
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  return true;
}

bool EglRenderer::readFrame(HWND hwnd, Image* frame) {
  auto found = surfaces_.find(hwnd);
  if (found == surfaces_.end() || found->second->handle == EGL_NO_SURFACE) return false;
  Surface& surface = *found->second;
  Context* here = currentHere();
  if (here && here->window == hwnd) {
    readBound(surface, here->legacy, frame);
    // The frame was drawn at the old size; the next one is drawn at the new.
    rebuildIfStale(hwnd, surface, here);
    return true;
  }
  if (boundElsewhere(hwnd)) return false;
  if (!readWithHelper(surface, frame)) return false;
  rebuildIfStale(hwnd, surface, nullptr);
  return true;
}

bool EglRenderer::readSingleBufferedFrame(HWND* hwnd, Image* frame) {
  Context* here = currentHere();
  if (!here || !here->window) return false;
  if (descriptors_[here->format - 1].dwFlags & PFD_DOUBLEBUFFER) return false;
  auto found = surfaces_.find(here->window);
  if (found == surfaces_.end() || found->second->handle == EGL_NO_SURFACE) return false;
  *hwnd = here->window;
  readBound(*found->second, here->legacy, frame);
  return true;
}

bool EglRenderer::bindingChanges(HWND hwnd, NativeContext context) const {
  const Context* here = currentHere();
  return here && (here != context || here->window != hwnd);
}

}  // namespace platform::headless
