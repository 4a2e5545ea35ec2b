// The X11 driver's connection to the display: opening it (one connection for
// windows and events, one for GLX), X errors and a lost connection, and
// closing it again.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "x11_internal.h"

namespace platform::x11 {

namespace {

thread_local ErrorTrap* activeTrap = nullptr;
std::atomic<int> glxMajorOpcode{-1};

std::string HexId(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

int OnXError(Display* display, XErrorEvent* error) {
  char text[256] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  const bool fromGlx = error->request_code == glxMajorOpcode.load();
  std::string line = std::string(fromGlx ? "GLX: " : "X11: ") + text + " (request " +
                     std::to_string(error->request_code) + "." + std::to_string(error->minor_code) +
                     ", resource " + HexId(error->resourceid) + ")";
  if (activeTrap) {
    activeTrap->record(line);
  } else {
    ReportDriverError(line);
  }
  return 0;
}

// The displays whose loss was reported: the driver's two connections (and a
// message box's) break together, and the user is told once.
std::mutex lostMutex;
std::set<std::string> lostDisplays;

int OnIOError(Display* display) {
  const std::string name = DisplayString(display);
  {
    std::lock_guard<std::mutex> lock(lostMutex);
    if (!lostDisplays.insert(name).second) return 0;
  }
  ReportDriverError("X11: lost the connection to display " + name);
  return 0;
}

// Xlib ends the process after a lost connection unless the display has an
// exit handler that returns; the display is unusable afterwards, which the
// flag tells the driver.
void OnConnectionLost(Display* display, void* lost) {
  (void)display;
  static_cast<std::atomic<bool>*>(lost)->store(true);
}

void InstallHandlersOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnIOError);
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Errors

ErrorTrap::ErrorTrap() : outer_(activeTrap) { activeTrap = this; }
ErrorTrap::~ErrorTrap() { activeTrap = outer_; }

void SurviveConnectionLoss(Display* display, std::atomic<bool>* lost) {
  XSetIOErrorExitHandler(display, OnConnectionLost, lost);
}

void CloseDisplay(Display* display, bool lost) {
  if (lost) {
    close(ConnectionNumber(display));
  } else {
    XCloseDisplay(display);
  }
}

// ---------------------------------------------------------------------------
// Opening and closing

bool DisplayReachable() {
  InstallHandlersOnce();
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return false;
  Display* display = XOpenDisplay(name);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

std::unique_ptr<Driver> Open(std::string* error) {
  InstallHandlersOnce();
  auto fail = [error](const std::string& reason) -> std::unique_ptr<Driver> {
    if (error) *error = reason;
    return nullptr;
  };
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return fail("X11: no display: DISPLAY is not set");
  const std::string quoted = std::string("\"") + name + "\"";
  Display* windows = XOpenDisplay(name);
  if (!windows) return fail("X11: cannot open display " + quoted);
  {
    // Connected again: a later loss is news.
    std::lock_guard<std::mutex> lock(lostMutex);
    lostDisplays.erase(DisplayString(windows));
  }
  Display* gl = XOpenDisplay(name);
  if (!gl) {
    XCloseDisplay(windows);
    return fail("X11: cannot open a second connection to display " + quoted);
  }
  auto closeBoth = [&] {
    XCloseDisplay(gl);
    XCloseDisplay(windows);
  };
  int opcode = 0, firstEvent = 0, firstError = 0;
  if (!XQueryExtension(gl, "GLX", &opcode, &firstEvent, &firstError)) {
    closeBoth();
    return fail("GLX: display " + quoted + " has no GLX extension");
  }
  glxMajorOpcode.store(opcode);
  int major = 0, minor = 0;
  if (!glXQueryVersion(gl, &major, &minor) || major < 1 || (major == 1 && minor < 3)) {
    closeBoth();
    return fail("GLX: display " + quoted + " offers GLX " + std::to_string(major) + "." +
                std::to_string(minor) + ", 1.3 is needed");
  }
  const int eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (eventFd < 0) {
    closeBoth();
    return fail(std::string("X11: cannot make an event descriptor: ") + std::strerror(errno));
  }
  auto driver = std::make_unique<X11Driver>(windows, gl, eventFd);
  driver->loadFormats();
  return driver;
}

X11Driver::X11Driver(Display* windows, Display* gl, int eventFd)
    : display_(windows), glDisplay_(gl), eventFd_(eventFd) {
  screen_ = DefaultScreen(display_);
  root_ = RootWindow(display_, screen_);
  atoms_.load(display_);
  SurviveConnectionLoss(display_, &lost_);
  SurviveConnectionLoss(glDisplay_, &glLost_);
  enableInput();
}

X11Driver::~X11Driver() {
  std::lock_guard<std::mutex> lock(mutex_);
  // After a lost connection every request would only complain.
  if (!glLost_) {
    if (glXGetCurrentDisplay() == glDisplay_) {
      glXMakeContextCurrent(glDisplay_, None, None, nullptr);
    }
    for (auto& [hwnd, window] : windows_) {
      if (window.glxWindow) glXDestroyWindow(glDisplay_, window.glxWindow);
    }
  }
  if (!lost_) {
    for (auto& [hwnd, window] : windows_) XFreeGC(display_, window.gc);
    for (auto& [hwnd, window] : windows_) {
      if (!window.parent) XDestroyWindow(display_, window.xid);
    }
    for (auto& [visual, colormap] : colormaps_) XFreeColormap(display_, colormap);
    freeCursors();
  }
  CloseDisplay(glDisplay_, glLost_);
  CloseDisplay(display_, lost_);
  close(eventFd_);
}

}  // namespace platform::x11
