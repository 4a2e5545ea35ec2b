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

#include "egl_common.h"
#include "headless_internal.h"
#include "winapi_wgl.h"

namespace platform::headless {

using egl::ConfigAttribute;
using egl::CreateCompatibilityContext;
using egl::Failed;
using egl::HasExtension;
using egl::ReadColorBuffer;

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

  // Every pbuffer is made sRGB-capable where EGL can ask for it (Mesa's
  // desktop GL converts on any 8-bit surface anyway), so there are no
  // separate sRGB formats.
  const GLCapabilities offered = egl::Capabilities(handle);
  egl::FormatTable table;
  if (!egl::ListFormats(handle, EGL_PBUFFER_BIT, true, offered.srgb, &table)) {
    if (error) {
      *error = "EGL: no configuration renders OpenGL to a pbuffer with 8-bit red, green and blue";
    }
    return nullptr;
  }

  // Fail here, with a reason, rather than at the program's first
  // wglCreateContext. Making a context costs about as much again as every
  // later one (Mesa sets up its renderer then), so this one is kept for the
  // first context of the best format.
  const EGLContext probe = CreateCompatibilityContext(handle, table.configs.front());
  if (probe == EGL_NO_CONTEXT) {
    if (error) *error = Failed("eglCreateContext for desktop OpenGL");
    return nullptr;
  }

  std::unique_ptr<EglRenderer> renderer(new EglRenderer);
  renderer->display_ = std::move(display);
  renderer->spareContext_ = probe;
  renderer->spareConfig_ = table.configs.front();
  renderer->capabilities_ = offered;
  renderer->capabilities_.multisample = table.multisampled;
  // A pbuffer has no refresh to wait for; the interval is kept as set.
  renderer->capabilities_.swapControl = true;
  renderer->configs_.assign(table.configs.begin(), table.configs.end());
  renderer->descriptors_ = std::move(table.descriptors);
  renderer->extras_ = std::move(table.extras);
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
  bool legacy = true;
  const EGLContext handle =
      egl::CreateContextWithAttributes(display_->handle, static_cast<EGLConfig>(configs_[format - 1]), wanted,
                                       shared ? shared->handle : EGL_NO_CONTEXT, capabilities_, error, &legacy);
  if (handle == EGL_NO_CONTEXT) return nullptr;
  auto context = std::make_unique<Context>();
  context->handle = handle;
  context->format = format;
  context->legacy = legacy;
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
