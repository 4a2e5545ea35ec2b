#include "host_startup.h"

#include <signal.h>

#include <csignal>

#include "headless_driver.h"
#include "platform_driver.h"
#include "png_writer.h"
#include "x11_driver.h"

namespace host {

bool StartDisplayDriver(std::string* error) {
  // A write to a display that has gone away raises SIGPIPE, whose default
  // action ends the process before the driver can say what happened. Left at
  // its default, it is ignored: the write fails, and the driver reports the
  // lost display. A handler the program installed itself stays.
  struct sigaction pipe {};
  if (sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<platform::Driver> driver = platform::x11::Open(error);
  if (!driver) return false;
  platform::InstallDriver(std::move(driver));
  return true;
}

bool StartHeadlessDriver(std::string* error) {
  std::unique_ptr<platform::Driver> driver = platform::headless::Open(error);
  if (!driver) return false;
  platform::InstallDriver(std::move(driver));
  return true;
}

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
