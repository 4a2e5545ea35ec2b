// WGL: the context handle table and each thread's current binding.
#include "internal.h"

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

HGLRC wglCreateContext(HDC hdc) {
  Traced call("wglCreateContext", [&] { return CallArguments{HandleName(hdc)}; });
  CoreGuard guard(Mutex());
  State& s = S();
  DeviceContext* dc = s.dcs.find(hdc);
  Window* window = dc ? FindWindow(dc->window) : nullptr;
  if (!window || window->pixelFormat == 0 || !s.driver) {
    return call.returns<HGLRC>(nullptr, "NULL");
  }
  const NativeContext native = s.driver->createContext(window->handle, window->pixelFormat);
  if (!native) return call.returns<HGLRC>(nullptr, "NULL");
  GLContext context;
  context.native = native;
  context.pixelFormat = window->pixelFormat;
  const HGLRC handle = s.contexts.add<HGLRC>(context);
  if (!handle) s.driver->deleteContext(native);
  return call.returns(handle, HandleName);
}

BOOL wglDeleteContext(HGLRC handle) {
  Traced call("wglDeleteContext", [&] { return CallArguments{HandleName(handle)}; });
  CoreGuard guard(Mutex());
  State& s = S();
  GLContext* context = s.contexts.find(handle);
  if (!context || !s.driver) return call.returns(FALSE, Bool);
  if (context->current) {
    if (context->owner != std::this_thread::get_id()) return call.returns(FALSE, Bool);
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
  if (!s.driver) return call.returns(FALSE, Bool);
  if (!handle) {
    // With no context the DC does not matter: this releases the binding.
    Unbind(s.driver.get());
    return call.returns(TRUE, Bool);
  }
  GLContext* context = s.contexts.find(handle);
  DeviceContext* dc = s.dcs.find(hdc);
  Window* window = dc ? FindWindow(dc->window) : nullptr;
  if (!context || !window) return call.returns(FALSE, Bool);
  if (window->pixelFormat != context->pixelFormat) return call.returns(FALSE, Bool);
  const std::thread::id self = std::this_thread::get_id();
  if (context->current && context->owner != self) return call.returns(FALSE, Bool);
  if (!s.driver->makeCurrent(window->handle, context->native)) {
    return call.returns(FALSE, Bool);
  }
  const Binding previous = CurrentBinding();
  if (GLContext* old = s.contexts.find(previous.context); old && old != context) {
    old->current = false;
    old->dc = nullptr;
  }
  context->current = true;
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
