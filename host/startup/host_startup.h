// Choosing the platform driver at start-up, and reading back what a window
// shows. This is the one place that knows which drivers exist; the program
// calls it before it makes any window and otherwise speaks only the
// Windows-shaped API. The Windows build implements the same functions in
// host-windows/ (no driver to choose there).
#pragma once

#include <string>
#include <thread>

#include "winapi.h"

namespace host {

// The environment variable that names the driver StartDisplayDriver starts,
// whatever the session offers: wayland, x11 or headless.
constexpr const char* kDriverVariable = "GLPANEL_DRIVER";

// Installs the display driver: the Wayland driver when WAYLAND_DISPLAY is
// set and its compositor answers, otherwise the X11 driver on the display
// named by $DISPLAY; GLPANEL_DRIVER names one instead. Returns false with a
// one-line reason naming what was tried when none is reachable, also when a
// display does not answer within the connect limit (5 s,
// GLPANEL_CONNECT_TIMEOUT; see x11_driver.h). A display lost while the driver
// starts on it ends the process with one line on stderr and status 1.
// SIGPIPE, if still at its default, is ignored from then on, so that a
// display that goes away is reported (and the message loop ends) instead of
// the process being killed.
bool StartDisplayDriver(std::string* error);

// Installs the headless driver (EGL on Mesa, no display needed). Returns
// false with a one-line reason when no EGL device works.
bool StartHeadlessDriver(std::string* error);

// Ends what the start-up began: destroys the windows and GL contexts still
// alive and closes the driver's connection. Call it after the last window.
void StopDriver();

// Starts the display driver, or the headless one, on a thread of its own, so
// that the program can read its model meanwhile: most of a start is the GL
// library loading its renderer, which needs nothing from the program. Until
// Finish returns, the program makes no other platform calls. A start that is
// never finished (the model was bad) is waited for and stopped on
// destruction.
class DriverStart {
 public:
  enum Kind { Display, Headless };
  explicit DriverStart(Kind kind)
      : thread_([this, kind] { started_ = kind == Headless ? StartHeadlessDriver(&error_) : StartDisplayDriver(&error_); }) {}
  ~DriverStart() {
    if (thread_.joinable()) {
      thread_.join();
      if (started_) StopDriver();
    }
  }
  DriverStart(const DriverStart&) = delete;
  DriverStart& operator=(const DriverStart&) = delete;

  // Waits for the start; then as StartDisplayDriver or StartHeadlessDriver
  // (asked again, it answers the same).
  bool Finish(std::string* error) {
    if (thread_.joinable()) thread_.join();
    if (!started_ && error) *error = error_;
    return started_;
  }

 private:
  bool started_ = false;
  std::string error_;
  std::thread thread_;  // last: it starts once the rest is ready
};

// Writes what the window's client area shows as an 8-bit RGB PNG, atomically:
// a failure leaves no file behind and an existing file untouched.
bool SaveClientAreaPng(HWND hwnd, const std::string& path, std::string* error);

}  // namespace host
