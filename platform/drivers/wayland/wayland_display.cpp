// The Wayland driver's connection: the globals it binds, the message loop's
// wait, and a lost compositor.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "message_text.h"
#include "wayland_internal.h"

namespace platform::wayland {

namespace {

// The data pointer is the driver that connect() registered; this forwards each announced global to
// it.
void RegistryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                    std::uint32_t version) {
  static_cast<WaylandDriver*>(data)->onGlobal(registry, name, interface, version);
}
// Does nothing, but must exist: libwayland aborts when an event arrives for a null listener
// member.
void RegistryGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {RegistryGlobal, RegistryGlobalRemove};

// Compositors may treat a client that does not answer pings as hung, so the message loop has to
// keep dispatching. The reply leaves with a later flush.
void WmBasePing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {WmBasePing};

void OutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t) {}
void OutputMode(void* data, wl_output*, std::uint32_t flags, int32_t width, int32_t height, int32_t) {
  // An output may announce several modes; only the one in use is passed on.
  if (flags & WL_OUTPUT_MODE_CURRENT) static_cast<WaylandDriver*>(data)->onOutputMode(width, height);
}
void OutputDone(void*, wl_output*) {}
void OutputScale(void*, wl_output*, int32_t) {}
// Events of versions above the one bound never come; their members stay null.
const wl_output_listener kOutputListener = [] {
  wl_output_listener listener{};
  listener.geometry = OutputGeometry;
  listener.mode = OutputMode;
  listener.done = OutputDone;
  listener.scale = OutputScale;
  return listener;
}();

}  // namespace

std::unique_ptr<Driver> Open(std::string* error) {
  auto driver = std::make_unique<WaylandDriver>();
  std::string reason;
  // On failure the half-connected driver is destroyed on return, so the destructor has to cope
  // with whatever connect() had not reached. The caller may pass a null error here, but connect()
  // needs a real one.
  if (!driver->connect(&reason)) {
    if (error) *error = reason;
    return nullptr;
  }
  return driver;
}

bool WaylandDriver::connect(std::string* error) {
  const char* named = std::getenv("WAYLAND_DISPLAY");
  // Used in messages only; wl_display_connect(nullptr) looks up the variable and its default
  // itself.
  displayName_ = named && *named ? named : "wayland-0";
  display_ = wl_display_connect(nullptr);
  if (!display_) {
    *error = "Wayland: cannot connect to the compositor \"" + displayName_ + "\" (" + std::strerror(errno) + ")";
    return false;
  }
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  // The globals, then what binding them sent (the output's mode, the seat's
  // capabilities).
  if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
    *error = "Wayland: the compositor \"" + displayName_ + "\" closed the connection while it started";
    return false;
  }
  // Names the first required global that is absent. Decorations, output and seat are not tested,
  // so the driver starts without them.
  const char* missing = !compositor_      ? "wl_compositor 4"
                        : !subcompositor_ ? "wl_subcompositor"
                        : !shm_           ? "wl_shm"
                        : !wmBase_        ? "xdg_wm_base"
                                          : nullptr;
  if (missing) {
    *error = std::string("Wayland: the compositor \"") + displayName_ + "\" offers no " + missing;
    return false;
  }
  // Both descriptors are non-blocking, so pumpEvents can read them without stalling when nothing
  // has arrived.
  eventFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  repeatFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  // Needs shm_, as the surface below needs compositor_, so both come after the check for missing
  // globals.
  cursorTheme_ = wl_cursor_theme_load(nullptr, 24, shm_);
  cursorSurface_ = wl_compositor_create_surface(compositor_);
  return openEgl(error);
}

void WaylandDriver::onGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                             std::uint32_t version) {
  const std::string which = interface;
  auto bind = [&](const wl_interface* kind, std::uint32_t highest) {
    // Binding above the advertised version is a protocol error, and binding above highest would
    // bring events the listeners do not handle. With a highest of 2, an output offered at 4 is
    // bound at 2, and one offered at 1 at 1.
    return wl_registry_bind(registry, name, kind, std::min(version, highest));
  };
  // An older compositor global is passed over, so connect() reports it as missing.
  if (which == wl_compositor_interface.name && version >= 4) {
    compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (which == wl_subcompositor_interface.name) {
    subcompositor_ = static_cast<wl_subcompositor*>(bind(&wl_subcompositor_interface, 1));
  } else if (which == wl_shm_interface.name) {
    shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (which == xdg_wm_base_interface.name) {
    wmBase_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(wmBase_, &kWmBaseListener, this);
  } else if (which == zxdg_decoration_manager_v1_interface.name) {
    decorations_ = static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
  } else if (which == wl_output_interface.name && !output_) {
    // Only the first output is bound, and likewise the first seat below; later ones are ignored.
    output_ = static_cast<wl_output*>(bind(&wl_output_interface, 2));
    wl_output_add_listener(output_, &kOutputListener, this);
  } else if (which == wl_seat_interface.name && !seat_) {
    bindSeat(static_cast<wl_seat*>(bind(&wl_seat_interface, 5)));
  }
}

WaylandDriver::~WaylandDriver() {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The handles are copied first, so destroyWindow may erase from windows_ without disturbing
    // the loop.
    std::vector<HWND> all;
    for (auto& [hwnd, window] : windows_) all.push_back(hwnd);
    for (auto it = all.rbegin(); it != all.rend(); ++it) destroyWindow(*it);
  }
  closeEgl();
  if (display_) {
    if (keyState_) xkb_state_unref(keyState_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (xkb_) xkb_context_unref(xkb_);
    if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
    // Sends the remaining destroy requests, which is pointless once the connection is lost. All
    // objects that use the display must be released before the disconnect.
    if (!lost_) wl_display_flush(display_);
    wl_display_disconnect(display_);
  }
  if (eventFd_ >= 0) close(eventFd_);
  if (repeatFd_ >= 0) close(repeatFd_);
}

void WaylandDriver::markLost() {
  // The exchange lets only the first caller report, even when several threads notice the loss.
  if (lost_.exchange(true)) return;
  ReportDriverError("Wayland: lost the connection to the compositor (" + displayName_ + ")");
}

bool WaylandDriver::checkDisplay() {
  if (lost_) return false;
  // A display error in libwayland is permanent, so the driver never tries to recover.
  if (wl_display_get_error(display_) != 0) {
    markLost();
    return false;
  }
  return true;
}

// Runs one round of the message loop: dispatch what is queued, flush, wait, read, dispatch again,
// then deliver. Returns false only when the connection is lost; a wait that runs out returns true.
bool WaylandDriver::pumpEvents(int waitMs) {
  if (!checkDisplay()) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // prepare_read refuses while events are still queued, so they are dispatched until it
    // succeeds. After that, each path must either read or cancel, or other threads reading this
    // display would block.
    while (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) break;
    }
  }
  // Everything asked for so far goes out before the wait; a full socket is
  // sent when it drains.
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display_);
    markLost();
    return false;
  }
  bool dispatchedAlready;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    dispatchedAlready = !pending_.empty();
  }
  pollfd fds[3] = {{wl_display_get_fd(display_), POLLIN, 0}, {eventFd_, POLLIN, 0}, {repeatFd_, POLLIN, 0}};
  // Handlers run above may already have left calls in pending_; waiting then would delay them, so
  // poll only looks.
  const int timeout = dispatchedAlready ? 0 : waitMs;
  while (poll(fds, 3, timeout < 0 ? -1 : timeout) < 0 && errno == EINTR) {
  }
  // Errors and hang-ups also go to the read, whose failure marks the connection lost.
  if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
    if (wl_display_read_events(display_) < 0) {
      markLost();
      return false;
    }
  } else {
    wl_display_cancel_read(display_);
  }
  // One read takes every wake() so far: the descriptor counts them.
  std::uint64_t count;
  [[maybe_unused]] ssize_t drained = read(eventFd_, &count, sizeof count);
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The read only queued the events; their handlers run here, under the driver's lock.
    if (wl_display_dispatch_pending(display_) < 0) {
      markLost();
      return false;
    }
    if (fds[2].revents & POLLIN) {
      drained = read(repeatFd_, &count, sizeof count);
      // One repeat per round, however many timer expirations the count holds.
      if (drained == sizeof count) repeatKey();
    }
  }
  deliver();
  return checkDisplay();
}

void WaylandDriver::deliver() {
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Calls queued while these run wait for the next delivery.
    calls.swap(pending_);
  }
  // The core takes its own lock here: never while holding the driver's.
  for (auto& call : calls) call();
}

void WaylandDriver::wake() {
  const std::uint64_t one = 1;
  // Makes the descriptor readable, which ends a poll in progress or the next one.
  [[maybe_unused]] const ssize_t written = write(eventFd_, &one, sizeof one);
}

int WaylandDriver::messageBox(HWND, const std::string& text, const std::string& caption, UINT) {
  PrintMessageBoxLine(caption, text);
  // Answers at once, whatever buttons the type asked for.
  return IDOK;
}

}  // namespace platform::wayland
