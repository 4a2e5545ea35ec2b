// WGL: the context handle table, each thread's current binding, and the WGL
// extension functions a program reaches through wglGetProcAddress.
#include <cstring>
#include <map>

#include "internal.h"
#include "window_tree.h"

using platform::Bool;
using platform::HandleName;
using platform::Driver;
using platform::NativeContext;
using platform::CallArguments;
using platform::Traced;
using namespace platform::core;

namespace {

// A binding from an earlier session (another driver) counts as none.
struct Binding {
  HGLRC context = nullptr;
  HDC dc = nullptr;
  std::uint32_t session = 0;
};
thread_local Binding binding;

Binding CurrentBinding() {
  return binding.session == S().session.load() ? binding : Binding{};
}

void Unbind(platform::Driver* driver) {
  const Binding current = CurrentBinding();
  if (GLContext* context = S().contexts.find(current.context)) {
    context->current = false;
    context->dc = nullptr;
  }
  if (driver) driver->makeCurrent(nullptr, nullptr);
  binding = Binding{};
}

}  // namespace

namespace platform::core {
HGLRC CurrentContextHandle() { return CurrentBinding().context; }
HDC CurrentDCHandle() { return CurrentBinding().dc; }
}  // namespace platform::core

HGLRC wglCreateContext(HDC hdc) {
  Traced call("wglCreateContext", [&] { return CallArguments{HandleName(hdc)}; });
  CoreGuard guard(Mutex());
  State& s = S();
  DeviceContext* dc = s.dcs.find(hdc);
  Window* window = dc ? FindWindow(dc->window) : nullptr;
  if (!window || !s.driver) return call.returns(Fail(ERROR_INVALID_HANDLE, HGLRC{}), "NULL");
  if (window->pixelFormat == 0) return call.returns(Fail(ERROR_INVALID_PIXEL_FORMAT, HGLRC{}), "NULL");
  const NativeContext native = s.driver->createContext(window->handle, window->pixelFormat);
  if (!native) return call.returns(Fail(ERROR_NO_SYSTEM_RESOURCES, HGLRC{}), "NULL");
  GLContext context;
  context.native = native;
  context.pixelFormat = window->pixelFormat;
  context.window = window->handle;
  context.shareGroup = s.nextShareGroup++;
  const HGLRC handle = s.contexts.add<HGLRC>(context);
  if (!handle) {
    s.driver->deleteContext(native);
    return call.returns(Fail(ERROR_NO_SYSTEM_RESOURCES, HGLRC{}), "NULL");
  }
  return call.returns(handle, HandleName);
}

BOOL wglDeleteContext(HGLRC handle) {
  Traced call("wglDeleteContext", [&] { return CallArguments{HandleName(handle)}; });
  CoreGuard guard(Mutex());
  State& s = S();
  GLContext* context = s.contexts.find(handle);
  if (!context || !s.driver) return call.returns(Fail(ERROR_INVALID_HANDLE, FALSE), Bool);
  if (context->current) {
    if (context->owner != std::this_thread::get_id()) return call.returns(Fail(ERROR_BUSY, FALSE), Bool);
    Unbind(s.driver.get());
  }
  s.driver->deleteContext(context->native);
  s.contexts.erase(handle);
  return call.returns(TRUE, Bool);
}

BOOL wglMakeCurrent(HDC hdc, HGLRC handle) {
  Traced call("wglMakeCurrent", [&] { return CallArguments{HandleName(hdc), HandleName(handle)}; });
  CoreGuard guard(Mutex());
  State& s = S();
  if (!s.driver) return call.returns(Fail(kNoDriverError, FALSE), Bool);
  if (!handle) {
    // With no context the DC does not matter: this releases the binding.
    Unbind(s.driver.get());
    return call.returns(TRUE, Bool);
  }
  GLContext* context = s.contexts.find(handle);
  DeviceContext* dc = s.dcs.find(hdc);
  Window* window = dc ? FindWindow(dc->window) : nullptr;
  if (!context || !window) return call.returns(Fail(ERROR_INVALID_HANDLE, FALSE), Bool);
  if (window->pixelFormat != context->pixelFormat) return call.returns(Fail(ERROR_INVALID_PIXEL_FORMAT, FALSE), Bool);
  const std::thread::id self = std::this_thread::get_id();
  if (context->current && context->owner != self) return call.returns(Fail(ERROR_BUSY, FALSE), Bool);
  if (!s.driver->makeCurrent(window->handle, context->native)) {
    return call.returns(Fail(ERROR_INVALID_OPERATION, FALSE), Bool);
  }
  const Binding previous = CurrentBinding();
  if (GLContext* old = s.contexts.find(previous.context); old && old != context) {
    old->current = false;
    old->dc = nullptr;
  }
  context->current = true;
  context->everCurrent = true;
  context->owner = self;
  context->dc = hdc;
  binding = Binding{handle, hdc, s.session.load()};
  return call.returns(TRUE, Bool);
}

// These read only the calling thread's binding, so they never wait for the
// core lock.
HGLRC wglGetCurrentContext() {
  Traced call("wglGetCurrentContext", [&] { return CallArguments{}; });
  const HGLRC context = CurrentBinding().context;
  return call.returns(context, HandleName);
}

HDC wglGetCurrentDC() {
  Traced call("wglGetCurrentDC", [&] { return CallArguments{}; });
  const HDC dc = CurrentBinding().dc;
  return call.returns(dc, HandleName);
}

// ---------------------------------------------------------------------------
// Sharing

BOOL wglShareLists(HGLRC firstHandle, HGLRC secondHandle) {
  Traced call("wglShareLists", [&] { return CallArguments{HandleName(firstHandle), HandleName(secondHandle)}; });
  CoreGuard guard(Mutex());
  State& s = S();
  GLContext* first = s.contexts.find(firstHandle);
  GLContext* second = s.contexts.find(secondHandle);
  if (!first || !second || !s.driver) return call.returns(Fail(ERROR_INVALID_HANDLE, FALSE), Bool);
  if (first == second) return call.returns(Fail(ERROR_INVALID_OPERATION, FALSE), Bool);
  // GLX and EGL decide sharing when a context is made, so SECOND is made
  // again sharing FIRST. That is only sound while SECOND holds nothing of its
  // own: it has never been current and shares with no other context (FIRST
  // included: a second call finds SECOND sharing already, and fails as on
  // Windows). The pixel formats may differ, as on Windows.
  const std::uint32_t group = second->shareGroup;
  const bool secondShares = std::any_of(s.contexts.items().begin(), s.contexts.items().end(), [&](const auto& item) {
    return item.second.object.get() != second && item.second->shareGroup == group;
  });
  if (second->everCurrent || secondShares) return call.returns(Fail(ERROR_BUSY, FALSE), Bool);
  platform::ContextAttributes attributes = second->attributes;
  if (!second->madeWithAttributes) {
    // What wglCreateContext gives: the default context, of the compatibility profile.
    attributes = platform::ContextAttributes{};
    attributes.profileMask = WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB;
  }
  const HWND window = FindWindow(second->window) ? second->window : nullptr;
  DWORD error = ERROR_INVALID_OPERATION;
  const NativeContext remade =
      s.driver->createContextWithAttributes(window, second->pixelFormat, attributes, first->native, &error);
  if (!remade) return call.returns(Fail(error, FALSE), Bool);
  s.driver->deleteContext(second->native);
  second->native = remade;
  second->shareGroup = first->shareGroup;
  return call.returns(TRUE, Bool);
}

// ---------------------------------------------------------------------------
// The WGL extension functions. The core has them whatever the driver; which
// ones a program may reach depends on the driver's capabilities.

namespace {

// The OpenGL versions there are: for each major version, its last minor one.
bool IsOpenGLVersion(int major, int minor) {
  constexpr int kLastMinor[] = {-1, 5, 1, 3, 6};  // 1.0-1.5, 2.0-2.1, 3.0-3.3, 4.0-4.6
  return major >= 1 && major <= 4 && minor >= 0 && minor <= kLastMinor[major];
}

constexpr int kKnownContextFlags = WGL_CONTEXT_DEBUG_BIT_ARB | WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB;
constexpr int kKnownProfiles = WGL_CONTEXT_CORE_PROFILE_BIT_ARB | WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB;

// Reads and checks wglCreateContextAttribsARB's list; on a fault returns the
// error it reports.
DWORD ReadContextAttributes(const int* list, bool profilesOffered, platform::ContextAttributes* attributes) {
  platform::ContextAttributes read;  // 1.0, core profile, no flags
  if (list) {
    for (std::size_t i = 0; list[2 * i] != 0; ++i) {
      const int value = list[2 * i + 1];
      switch (list[2 * i]) {
        case WGL_CONTEXT_MAJOR_VERSION_ARB: read.majorVersion = value; break;
        case WGL_CONTEXT_MINOR_VERSION_ARB: read.minorVersion = value; break;
        case WGL_CONTEXT_FLAGS_ARB: read.flags = value; break;
        case WGL_CONTEXT_LAYER_PLANE_ARB:
          if (value != 0) return ERROR_INVALID_PARAMETER;  // only the main plane
          break;
        case WGL_CONTEXT_PROFILE_MASK_ARB:
          if (!profilesOffered) return ERROR_INVALID_PARAMETER;  // WGL_ARB_create_context_profile's own
          read.profileMask = value;
          break;
        default: return ERROR_INVALID_PARAMETER;
      }
    }
  }
  if (read.flags & ~kKnownContextFlags) return ERROR_INVALID_VERSION_ARB;
  const int profile = read.profileMask;
  if (profile == 0 || (profile & ~kKnownProfiles) || (profile & (profile - 1))) return ERROR_INVALID_PROFILE_ARB;
  if (!IsOpenGLVersion(read.majorVersion, read.minorVersion)) return ERROR_INVALID_VERSION_ARB;
  // Deprecation began with 3.0: there is nothing to leave out before it.
  if ((read.flags & WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB) && read.majorVersion < 3) {
    return ERROR_INVALID_VERSION_ARB;
  }
  *attributes = read;
  return ERROR_SUCCESS;
}

HGLRC CreateContextAttribsARB(HDC hdc, HGLRC shareHandle, const int* list) {
  Traced call("wglCreateContextAttribsARB",
              [&] { return CallArguments{HandleName(hdc), HandleName(shareHandle), WglAttributeList(list)}; });
  CoreGuard guard(Mutex());
  State& s = S();
  DeviceContext* dc = s.dcs.find(hdc);
  Window* window = dc ? FindWindow(dc->window) : nullptr;
  if (!window || !s.driver) return call.returns(Fail(ERROR_DC_NOT_FOUND, HGLRC{}), "NULL");
  if (window->pixelFormat == 0) return call.returns(Fail(ERROR_INVALID_PIXEL_FORMAT, HGLRC{}), "NULL");
  platform::ContextAttributes attributes;
  if (const DWORD error = ReadContextAttributes(list, s.driver->glCapabilities().profiles, &attributes)) {
    return call.returns(Fail(error, HGLRC{}), "NULL");
  }
  GLContext* share = nullptr;
  if (shareHandle) {
    share = s.contexts.find(shareHandle);
    if (!share) return call.returns(Fail(ERROR_INVALID_OPERATION, HGLRC{}), "NULL");
  }
  DWORD error = ERROR_NO_SYSTEM_RESOURCES;
  const NativeContext native = s.driver->createContextWithAttributes(
      window->handle, window->pixelFormat, attributes, share ? share->native : nullptr, &error);
  if (!native) return call.returns(Fail(error ? error : ERROR_NO_SYSTEM_RESOURCES, HGLRC{}), "NULL");
  GLContext context;
  context.native = native;
  context.pixelFormat = window->pixelFormat;
  context.window = window->handle;
  context.madeWithAttributes = true;
  context.attributes = attributes;
  context.shareGroup = share ? share->shareGroup : s.nextShareGroup++;
  const HGLRC handle = s.contexts.add<HGLRC>(context);
  if (!handle) {
    s.driver->deleteContext(native);
    return call.returns(Fail(ERROR_NO_SYSTEM_RESOURCES, HGLRC{}), "NULL");
  }
  return call.returns(handle, HandleName);
}

// The extension string for a driver's capabilities. The strings live as long
// as the process, as the caller may keep the pointer.
const char* ExtensionsString(const platform::GLCapabilities& offered) {
  static std::map<std::string, std::string> made;
  std::string text = "WGL_ARB_extensions_string WGL_ARB_pixel_format";
  if (offered.contextAttributes) text += " WGL_ARB_create_context";
  if (offered.profiles) text += " WGL_ARB_create_context_profile";
  if (offered.multisample) text += " WGL_ARB_multisample";
  if (offered.srgb) text += " WGL_ARB_framebuffer_sRGB";
  if (offered.swapControl) text += " WGL_EXT_swap_control";
  return made.try_emplace(text, text).first->second.c_str();
}

const char* GetExtensionsStringARB(HDC hdc) {
  Traced call("wglGetExtensionsStringARB", [&] { return CallArguments{HandleName(hdc)}; });
  CoreGuard guard(Mutex());
  State& s = S();
  if (!s.driver || !s.dcs.find(hdc)) return call.returns(Fail(ERROR_INVALID_HANDLE, (const char*)nullptr), "NULL");
  const char* extensions = ExtensionsString(s.driver->glCapabilities());
  return call.returns(extensions, Quote(extensions));
}

// The window of the calling thread's current context, with the context.
Window* CurrentWindow(GLContext** context) {
  GLContext* found = S().contexts.find(CurrentContextHandle());
  DeviceContext* dc = S().dcs.find(CurrentDCHandle());
  Window* window = dc ? FindWindow(dc->window) : nullptr;
  if (!found || !window) return nullptr;
  *context = found;
  return window;
}

BOOL SwapIntervalEXT(int interval) {
  Traced call("wglSwapIntervalEXT", [&] { return CallArguments{Int(interval)}; });
  CoreGuard guard(Mutex());
  if (interval < 0) return call.returns(Fail(ERROR_INVALID_DATA, FALSE), Bool);
  GLContext* context = nullptr;
  Window* window = CurrentWindow(&context);
  if (!window || !S().driver) return call.returns(Fail(ERROR_INVALID_OPERATION, FALSE), Bool);
  if (!S().driver->setSwapInterval(window->handle, context->native, interval)) {
    return call.returns(Fail(ERROR_INVALID_OPERATION, FALSE), Bool);
  }
  window->swapInterval = interval;
  return call.returns(TRUE, Bool);
}

int GetSwapIntervalEXT() {
  Traced call("wglGetSwapIntervalEXT", [&] { return CallArguments{}; });
  CoreGuard guard(Mutex());
  GLContext* context = nullptr;
  Window* window = CurrentWindow(&context);
  const int interval = window ? window->swapInterval : 1;
  return call.returns(interval, Int);
}

// The WGL extension functions with their exact types, and when a driver offers each.
struct WglFunction {
  const char* name;
  PROC address;
  bool (*offered)(const platform::GLCapabilities&);
};

// Through void (*)(), the type that stands for any function.
template <class F>
PROC AsProc(F function) {
  return reinterpret_cast<PROC>(reinterpret_cast<void (*)()>(function));
}

const WglFunction kWglFunctions[] = {
    {"wglGetExtensionsStringARB", AsProc<PFNWGLGETEXTENSIONSSTRINGARBPROC>(&GetExtensionsStringARB),
     [](const platform::GLCapabilities&) { return true; }},
    {"wglChoosePixelFormatARB", AsProc<PFNWGLCHOOSEPIXELFORMATARBPROC>(&ChoosePixelFormatARB),
     [](const platform::GLCapabilities&) { return true; }},
    {"wglGetPixelFormatAttribivARB", AsProc<PFNWGLGETPIXELFORMATATTRIBIVARBPROC>(&GetPixelFormatAttribivARB),
     [](const platform::GLCapabilities&) { return true; }},
    {"wglCreateContextAttribsARB", AsProc<PFNWGLCREATECONTEXTATTRIBSARBPROC>(&CreateContextAttribsARB),
     [](const platform::GLCapabilities& offered) { return offered.contextAttributes; }},
    {"wglSwapIntervalEXT", AsProc<PFNWGLSWAPINTERVALEXTPROC>(&SwapIntervalEXT),
     [](const platform::GLCapabilities& offered) { return offered.swapControl; }},
    {"wglGetSwapIntervalEXT", AsProc<PFNWGLGETSWAPINTERVALEXTPROC>(&GetSwapIntervalEXT),
     [](const platform::GLCapabilities& offered) { return offered.swapControl; }},
};

}  // namespace

PROC wglGetProcAddress(const char* name) {
  Traced call("wglGetProcAddress", [&] { return CallArguments{Quote(name)}; });
  const auto shown = [](PROC address) { return address ? std::string("ptr") : std::string("NULL"); };
  CoreGuard guard(Mutex());
  State& s = S();
  if (!s.driver || !s.contexts.find(CurrentContextHandle())) {
    return call.returns(Fail(ERROR_INVALID_HANDLE, PROC{}), shown);
  }
  if (!name) return call.returns(PROC{}, shown);
  const platform::GLCapabilities offered = s.driver->glCapabilities();
  for (const WglFunction& function : kWglFunctions) {
    if (std::strcmp(function.name, name) == 0) {
      return call.returns(function.offered(offered) ? function.address : PROC{}, shown);
    }
  }
  // The GL library exports OpenGL 1.1 by name, and the core has every WGL
  // function there is; only GL functions beyond 1.1 are the driver's.
  if (IsOpenGL11Function(name) || std::strncmp(name, "wgl", 3) == 0) return call.returns(PROC{}, shown);
  const PROC address = reinterpret_cast<PROC>(s.driver->glProcAddress(name));
  return call.returns(address, shown);
}
