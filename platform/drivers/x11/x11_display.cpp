// The X11 driver's connection to the display: opening it, X errors and a
// lost connection, and closing it again.
#include <X11/Xlib-xcb.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/glx.h>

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

// The displays whose loss was reported: the driver's connection and a
// message box's break together, and the user is told once.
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
  Display* display = XOpenDisplay(name);
  if (!display) return fail("X11: cannot open display " + quoted);
  {
    // Connected again: a later loss is news.
    std::lock_guard<std::mutex> lock(lostMutex);
    lostDisplays.erase(DisplayString(display));
  }
  xcb_connection_t* connection = XGetXCBConnection(display);
  const xcb_query_extension_reply_t* glx = xcb_get_extension_data(connection, &xcb_glx_id);
  if (!glx || !glx->present) {
    XCloseDisplay(display);
    return fail("GLX: display " + quoted + " has no GLX extension");
  }
  glxMajorOpcode.store(glx->major_opcode);
  const int eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (eventFd < 0) {
    XCloseDisplay(display);
    return fail(std::string("X11: cannot make an event descriptor: ") + std::strerror(errno));
  }
  // Answered while the driver is made (the GL library's start-up on the
  // connection takes far longer than the round trip).
  const xcb_glx_query_version_cookie_t versionRequest = xcb_glx_query_version(connection, 1, 4);
  auto driver = std::make_unique<X11Driver>(display, eventFd);
  xcb_generic_error_t* versionError = nullptr;
  xcb_glx_query_version_reply_t* version =
      xcb_glx_query_version_reply(connection, versionRequest, &versionError);
  std::free(versionError);
  const int major = version ? static_cast<int>(version->major_version) : 0;
  const int minor = version ? static_cast<int>(version->minor_version) : 0;
  std::free(version);
  if (major < 1 || (major == 1 && minor < 3)) {
    return fail("GLX: display " + quoted + " offers GLX " + std::to_string(major) + "." +
                std::to_string(minor) + ", 1.3 is needed");
  }
  return driver;
}

X11Driver::X11Driver(Display* display, int eventFd) : display_(display), eventFd_(eventFd) {
  screen_ = DefaultScreen(display_);
  root_ = RootWindow(display_, screen_);
  SurviveConnectionLoss(display_, &lost_);
  const Atoms::Requests atoms = Atoms::request(display_);
  enableInput();
  loadFormats();  // the answers arrive while the GL library starts up
  atoms_.receive(display_, atoms);
}

X11Driver::~X11Driver() {
  std::lock_guard<std::mutex> lock(mutex_);
  // After a lost connection every request would only complain.
  if (!lost_) {
    if (glXGetCurrentDisplay() == display_) {
      glXMakeContextCurrent(display_, None, None, nullptr);
    }
    for (auto& [hwnd, window] : windows_) {
      if (window.glxWindow) glXDestroyWindow(display_, window.glxWindow);
    }
    for (auto& [hwnd, window] : windows_) XFreeGC(display_, window.gc);
    for (auto& [hwnd, window] : windows_) {
      if (!window.parent) XDestroyWindow(display_, window.xid);
    }
    for (auto& [visual, colormap] : colormaps_) XFreeColormap(display_, colormap);
    freeCursors();
  }
  CloseDisplay(display_, lost_);
  close(eventFd_);
}

}  // namespace platform::x11
