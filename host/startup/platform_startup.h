// Choosing the platform driver at start-up, and reading back what a window
// shows. This is the one place that knows which drivers exist; the program
// calls it before it makes any window and otherwise speaks only the
// Windows-shaped API. The Windows build implements the same functions in
// host-windows/ (no driver to choose there).
#pragma once

#include <string>

#include "winapi.h"

namespace platform {

// Installs the X11 driver on the display named by $DISPLAY. Returns false
// with a one-line reason when no display is reachable. SIGPIPE, if still at
// its default, is ignored from then on, so that a display that goes away is
// reported (and the message loop ends) instead of the process being killed.
bool StartDisplayDriver(std::string* error);

// Installs the headless driver (EGL on Mesa, no display needed). Returns
// false with a one-line reason when no EGL device works.
bool StartHeadlessDriver(std::string* error);

// Ends what the start-up began: destroys the windows and GL contexts still
// alive and closes the driver's connection. Call it after the last window.
void StopDriver();

// Writes what the window's client area shows as an 8-bit RGB PNG, atomically:
// a failure leaves no file behind and an existing file untouched.
bool SaveClientAreaPng(HWND hwnd, const std::string& path, std::string* error);

}  // namespace platform
