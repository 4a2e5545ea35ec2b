// The driver's session: installing a driver starts a new session with empty
// handle tables, no classes, an empty queue and no input state; shutting it
// down ends the session. The top of the core: it resets each part and is
// called by none.
#include <functional>
#include <thread>

#include "classes.h"
#include "input.h"
#include "internal.h"
#include "queue.h"

namespace platform {

namespace {

void TearDownSession() {
  core::State& s = core::S();
  if (Driver* driver = s.driver.get()) {
    const std::thread::id self = std::this_thread::get_id();
    for (auto& [number, context] : s.contexts.items()) {
      if (context->current && context->owner == self) driver->makeCurrent(nullptr, nullptr);
      driver->deleteContext(context->native);
    }
    std::function<void(HWND)> destroyNative = [&](HWND hwnd) {
      core::Window* window = s.windows.find(hwnd);
      if (!window) return;
      for (HWND child : window->children) destroyNative(child);
      driver->destroyWindow(hwnd);
    };
    for (HWND hwnd : s.topLevel) destroyNative(hwnd);
  }
  s.driverSeen.store(nullptr);
  s.driver.reset();
  const std::uint32_t session = ++s.session;
  s.windows.reset(session);
  s.dcs.reset(session);
  s.contexts.reset(session);
  s.palettes.reset(session);
  s.brushes.reset(session);
  s.topLevel.clear();
  core::ResetClasses();
  core::ResetQueue();
  core::ResetInput();
}

}  // namespace

void InstallDriver(std::unique_ptr<Driver> driver) {
  core::CoreGuard guard(core::Mutex());
  TearDownSession();
  core::State& s = core::S();
  s.driver = std::move(driver);
  s.driverSeen.store(s.driver.get());
}

Driver* CurrentDriver() { return core::S().driverSeen.load(); }

void StopDriver() {
  core::CoreGuard guard(core::Mutex());
  TearDownSession();
}

}  // namespace platform
