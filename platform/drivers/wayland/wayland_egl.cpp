// The Wayland driver's GL: EGL on the compositor's display, a window surface
// per window with a pixel format, contexts, presenting.
#include <GL/gl.h>

#include <algorithm>

#include "gl_function_names.h"
#include "wayland_internal.h"

namespace platform::wayland {

namespace {

// The context current on this thread, and the window it is bound to.
thread_local WaylandContext* t_current = nullptr;
// Both variables change together, and only after EGL has bound or released on this thread. EGL's
// current context is per thread too, so another thread's binding cannot be seen here.
thread_local HWND t_currentWindow = nullptr;

}  // namespace

bool WaylandDriver::openEgl(std::string* error) {
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  const bool khr = egl::HasExtension(clientExtensions, "EGL_KHR_platform_wayland");
  if (!khr && !egl::HasExtension(clientExtensions, "EGL_EXT_platform_wayland")) {
    *error = "EGL: the Wayland platform (EGL_KHR_platform_wayland) is not available";
    return false;
  }
  // Extension functions are not sure to be exported by libEGL, so the entry point is looked up at
  // run time. The KHR and EXT names of the Wayland platform constant have the same value, so one
  // constant serves either extension.
  const auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    *error = "EGL: eglGetPlatformDisplayEXT is not available";
    return false;
  }
  egl_ = getPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, display_, nullptr);
  EGLint major = 0, minor = 0;
  if (egl_ == EGL_NO_DISPLAY || !eglInitialize(egl_, &major, &minor)) {
    *error = egl::Failed("eglInitialize on the Wayland display");
    // Resetting the handle makes closeEgl a no-op after this failure. The later failures leave
    // egl_ set, because by then the display is initialized and closeEgl has to terminate it.
    egl_ = EGL_NO_DISPLAY;
    return false;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    *error = "EGL: the Wayland display offers no desktop OpenGL (eglBindAPI(EGL_OPENGL_API) failed)";
    return false;
  }
  // The capabilities come first because their sRGB answer steers the format list; the list in turn
  // tells whether multisampling is offered, which is filled in afterwards.
  capabilities_ = egl::Capabilities(egl_);
  // A window surface has no front buffer of its own to draw to: every
  // format is double-buffered.
  if (!egl::ListFormats(egl_, EGL_WINDOW_BIT, false, capabilities_.srgb, &formats_)) {
    *error = "EGL: no configuration renders OpenGL to a Wayland window with 8-bit red, green and blue";
    return false;
  }
  capabilities_.multisample = formats_.multisampled;
  capabilities_.swapControl = true;
  return true;
}

// Tears down in dependency order: this thread's binding, then the contexts, then the display. A
// second call returns at once, since egl_ is reset at the end.
void WaylandDriver::closeEgl() {
  if (egl_ == EGL_NO_DISPLAY) return;
  // eglMakeCurrent with no context releases the context of the API bound on the calling thread, so
  // OpenGL has to be selected first.
  eglBindAPI(EGL_OPENGL_API);
  if (t_current) eglMakeCurrent(egl_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  t_current = nullptr;
  t_currentWindow = nullptr;
  for (auto& context : contexts_) eglDestroyContext(egl_, context->handle);
  contexts_.clear();
  eglTerminate(egl_);
  egl_ = EGL_NO_DISPLAY;
}

// Compares the handle with the contexts the driver owns and never dereferences it, so a stale or
// foreign handle yields null. It takes no lock; the callers here hold mutex_.
WaylandContext* WaylandDriver::findContext(NativeContext native) {
  for (auto& context : contexts_) {
    if (context.get() == native) return context.get();
  }
  return nullptr;
}

FormatExtras WaylandDriver::pixelFormatExtras(int format) {
  // Format numbers start at 1 and the vectors at 0: format 1 reads extras[0]. Zero, negative and
  // too large numbers get default extras.
  if (format < 1 || format > static_cast<int>(formats_.extras.size())) return {};
  return formats_.extras[format - 1];
}

bool WaylandDriver::setPixelFormat(HWND hwnd, int format) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  WaylandWindow* window = find(hwnd);
  if (!window || format < 1 || format > static_cast<int>(formats_.configs.size())) return false;
  // Only the number is recorded here. makeEglSurface turns it into an EGL configuration at the
  // first bind, and makeCurrent demands a context of the same number.
  window->format = format;
  return true;
}

bool WaylandDriver::makeEglSurface(WaylandWindow& window) {
  if (window.eglSurface != EGL_NO_SURFACE) return true;
  if (lost_ || !window.surface) return false;
  // wl_egl_window_create refuses a width or height of zero, so an empty window gets a surface of
  // at least 1 x 1.
  window.eglWindow = wl_egl_window_create(window.surface, std::max(1, window.width), std::max(1, window.height));
  const EGLConfig config = formats_.configs[window.format - 1];
  const EGLint srgb[] = {EGL_GL_COLORSPACE, EGL_GL_COLORSPACE_SRGB, EGL_NONE};
  const bool wantSrgb = formats_.extras[window.format - 1].srgbCapable;
  // A format without sRGB and a refused sRGB request both arrive at EGL_NO_SURFACE, so the plain
  // attempt below serves both cases.
  window.eglSurface = wantSrgb ? eglCreateWindowSurface(egl_, config, reinterpret_cast<EGLNativeWindowType>(window.eglWindow), srgb)
                               : EGL_NO_SURFACE;
  // Where the window system cannot make this surface sRGB, it is made as it comes.
  if (window.eglSurface == EGL_NO_SURFACE)
    window.eglSurface = eglCreateWindowSurface(egl_, config, reinterpret_cast<EGLNativeWindowType>(window.eglWindow), nullptr);
  if (window.eglSurface == EGL_NO_SURFACE) {
    ReportDriverError(egl::Failed("eglCreateWindowSurface"));
    // Dropping the native window here leaves both fields empty, so a later bind starts afresh and
    // leaks nothing.
    wl_egl_window_destroy(window.eglWindow);
    window.eglWindow = nullptr;
    return false;
  }
  return true;
}

void WaylandDriver::destroyEglSurface(WaylandWindow& window) {
  if (window.eglSurface != EGL_NO_SURFACE) {
    // EGL puts off destroying a surface that is still current, so this thread lets go of it first.
    // The wl_egl_window goes last because the EGL surface draws through it.
    if (t_currentWindow == window.hwnd) {
      eglMakeCurrent(egl_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      t_current = nullptr;
      t_currentWindow = nullptr;
    }
    eglDestroySurface(egl_, window.eglSurface);
    window.eglSurface = EGL_NO_SURFACE;
  }
  if (window.eglWindow) {
    wl_egl_window_destroy(window.eglWindow);
    window.eglWindow = nullptr;
  }
}

// The window is not used: a context belongs to a pixel format and can be bound to any window that
// has the same one.
NativeContext WaylandDriver::createContext(HWND, int format) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (format < 1 || format > static_cast<int>(formats_.configs.size())) return nullptr;
  const EGLContext handle = egl::CreateCompatibilityContext(egl_, formats_.configs[format - 1]);
  if (handle == EGL_NO_CONTEXT) {
    ReportDriverError(egl::Failed("eglCreateContext"));
    return nullptr;
  }
  auto context = std::make_unique<WaylandContext>();
  context->handle = handle;
  context->format = format;
  contexts_.push_back(std::move(context));
  // The vector holds owning pointers, so the context's address stays the same when the vector
  // grows. That address is the handle the caller keeps until deleteContext.
  return contexts_.back().get();
}

NativeContext WaylandDriver::createContextWithAttributes(HWND, int format, const ContextAttributes& attributes,
                                                         NativeContext share, DWORD* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  *error = ERROR_SUCCESS;
  if (format < 1 || format > static_cast<int>(formats_.configs.size())) {
    *error = ERROR_INVALID_OPERATION;
    return nullptr;
  }
  const WaylandContext* shared = nullptr;
  // A null share means no sharing; a share that is not null but unknown is an error, not a context
  // made without sharing.
  if (share && !(shared = findContext(share))) {
    *error = ERROR_INVALID_OPERATION;
    return nullptr;
  }
  // The flag is kept with the context because swapBuffers hands it to the read-back of the frame.
  bool legacy = true;
  const EGLContext handle =
      egl::CreateContextWithAttributes(egl_, formats_.configs[format - 1], attributes,
                                       shared ? shared->handle : EGL_NO_CONTEXT, capabilities_, error, &legacy);
  if (handle == EGL_NO_CONTEXT) return nullptr;
  auto context = std::make_unique<WaylandContext>();
  context->handle = handle;
  context->format = format;
  context->legacy = legacy;
  contexts_.push_back(std::move(context));
  return contexts_.back().get();
}

void* WaylandDriver::glProcAddress(const char* name) {
  // eglGetProcAddress may return a pointer even for a name it does not know, so names are filtered
  // first. Without a context current on this thread the answer is null.
  if (!t_current || !IsGLFunctionBeyond11(name)) return nullptr;
  return reinterpret_cast<void*>(eglGetProcAddress(name));
}

void WaylandDriver::deleteContext(NativeContext native) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto found = std::find_if(contexts_.begin(), contexts_.end(),
                            [native](const auto& context) { return context.get() == native; });
  if (found == contexts_.end()) return;
  // Unbinding first lets EGL destroy the context at once and keeps t_current from pointing at the
  // object erased below.
  if (t_current == found->get()) {
    eglBindAPI(EGL_OPENGL_API);
    eglMakeCurrent(egl_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    t_current = nullptr;
    t_currentWindow = nullptr;
  }
  // Bound on another thread, EGL destroys it once that thread lets go.
  eglDestroyContext(egl_, (*found)->handle);
  contexts_.erase(found);
}

bool WaylandDriver::makeCurrent(HWND hwnd, NativeContext native) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  eglBindAPI(EGL_OPENGL_API);
  // A null context releases whatever is current and succeeds, whatever the window handle is.
  if (!native) {
    eglMakeCurrent(egl_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    t_current = nullptr;
    t_currentWindow = nullptr;
    return true;
  }
  WaylandContext* context = findContext(native);
  WaylandWindow* window = find(hwnd);
  // A refusal here comes before eglMakeCurrent, so the previous binding and the thread's variables
  // stay as they were.
  if (!context || !window || window->format != context->format) return false;
  if (!makeEglSurface(*window)) return false;
  if (!eglMakeCurrent(egl_, window->eglSurface, window->eglSurface, context->handle)) {
    ReportDriverError(egl::Failed("eglMakeCurrent"));
    return false;
  }
  // EGL's default interval waits for the compositor at every swap, which
  // never comes for a window it does not show: none until one is set.
  eglSwapInterval(egl_, window->swapInterval);
  t_current = context;
  t_currentWindow = hwnd;
  return true;
}

bool WaylandDriver::setSwapInterval(HWND hwnd, NativeContext, int interval) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  WaylandWindow* window = find(hwnd);
  if (!window || interval < 0) return false;
  window->swapInterval = interval;
  // eglSwapInterval acts on the surface current on the calling thread. For a window that is not,
  // the stored value waits for the next makeCurrent.
  if (t_currentWindow == hwnd) eglSwapInterval(egl_, interval);
  return true;
}

bool WaylandDriver::swapBuffers(HWND hwnd) {
  EGLSurface surface = EGL_NO_SURFACE;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (lost_) return false;
    WaylandWindow* window = find(hwnd);
    // EGL presents the surface bound on the calling thread.
    if (!window || window->eglSurface == EGL_NO_SURFACE || t_currentWindow != hwnd) return false;
    surface = window->eglSurface;
    // The back buffer's content is undefined after a swap, so the copy for later captures has to
    // be taken before it.
    if (window->keepFrames) {
      egl::ReadColorBuffer(window->width, window->height, t_current->legacy,
                           formats_.extras[window->format - 1].samples > 0, &window->lastFrame);
    }
    window->presented = window->visible;
  }
  // The lock is not held while EGL waits for the compositor (an interval of 1).
  if (!eglSwapBuffers(egl_, surface)) {
    // A swap can fail for reasons of its own; only an error on the display connection counts as
    // losing the compositor.
    if (wl_display_get_error(display_) != 0) markLost();
    return false;
  }
  return true;
}

}  // namespace platform::wayland
