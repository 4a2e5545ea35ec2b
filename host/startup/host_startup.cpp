#include "host_startup.h"

#include <signal.h>

#include <csignal>
#include <cstdlib>

#include "headless_driver.h"
#include "platform_driver.h"
#include "png_writer.h"
#include "wayland_driver.h"
#include "x11_driver.h"

namespace host {

namespace {

bool Install(std::unique_ptr<platform::Driver> driver) {
  if (!driver) return false;
  platform::InstallDriver(std::move(driver));
  return true;
}

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

bool StartDisplayDriver(std::string* error) {
  // A write to a display that has gone away raises SIGPIPE, whose default
  // action ends the process before the driver can say what happened. Left at
  // its default, it is ignored: the write fails, and the driver reports the
  // lost display. A handler the program installed itself stays.
  struct sigaction pipe {};
  if (sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);

  std::string forced;
  if (const char* value = std::getenv(kDriverVariable)) forced = value;
  if (!forced.empty()) {
    std::string reason;
    bool started = false;
    if (forced == "wayland") started = Install(platform::wayland::Open(&reason));
    else if (forced == "x11") started = Install(platform::x11::Open(&reason));
    else if (forced == "headless") started = Install(platform::headless::Open(&reason));
    else reason = std::string(kDriverVariable) + " is \"" + forced + "\"; it may be wayland, x11 or headless";
    if (!started && error) *error = reason;
    return started;
  }
  // A Wayland session's own compositor first; its X server (if any) after.
  std::string tried;
  if (Set("WAYLAND_DISPLAY")) {
    std::string reason;
    if (Install(platform::wayland::Open(&reason))) return true;
    tried = reason;
  } else {
    tried = "Wayland: WAYLAND_DISPLAY is not set";
  }
  // The X11 driver names its own reason, an unset DISPLAY included.
  std::string reason;
  if (Install(platform::x11::Open(&reason))) return true;
  tried += "; " + reason;
  if (error) *error = tried;
  return false;
}

bool StartHeadlessDriver(std::string* error) { return Install(platform::headless::Open(error)); }

void StopDriver() { platform::StopDriver(); }

bool SaveClientAreaPng(HWND hwnd, const std::string& path, std::string* error) {
  platform::Image image;
  platform::Driver* driver = platform::CurrentDriver();
  if (!driver || !driver->captureClientArea(hwnd, &image)) {
    if (error) *error = "this display cannot be read back";
    return false;
  }
  return WritePng(image, path, error);
}

}  // namespace host
