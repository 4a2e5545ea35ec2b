// The X11 driver's connection to the display: opening it (within the connect
// limit, and guarded while the driver starts on it), X errors and a lost
// connection, and closing it again.
#include <X11/Xlib-xcb.h>
#include <X11/extensions/Xext.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/glx.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "x11_internal.h"

namespace platform::x11 {

namespace {

thread_local ErrorTrap* activeTrap = nullptr;
std::atomic<int> glxMajorOpcode{-1};
std::atomic<int> glxErrorBase{-1};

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
    activeTrap->record(line, error->error_code);
  } else {
    ReportDriverError(line);
  }
  return 0;
}

// The displays whose loss was reported: the driver's connection and a
// message box's break together, and the user is told once.
std::mutex lostMutex;
std::set<std::string> lostDisplays;

std::string LostLine(const std::string& name) { return "X11: lost the connection to display " + name; }

// ---------------------------------------------------------------------------
// The loss net
//
// libX11 and the GL library do not survive every loss. A request made after
// the connection broke finds no room in Xlib's buffer ("request ... would
// exceed buffer size") and the caller writes through the null request it
// gets; the GL library follows a dead connection's null replies. A fault
// while the driver's connection is broken is that: it ends the process with
// the loss's line (unless it was said already) and status 1, as the loss
// would have ended it. Any other fault goes to the action there before. The
// net is spread while a driver is connected.

constexpr int kFaultSignals[3] = {SIGSEGV, SIGBUS, SIGABRT};
struct LossNet {
  std::atomic<xcb_connection_t*> connection{nullptr};
  std::atomic<bool> reported{false};
  bool installed = false;       // under netMutex
  char line[160] = {};          // made before it is needed: a fault handler cannot allocate
  struct sigaction before[3]{};
};
LossNet lossNet;
std::mutex netMutex;

void OnFault(int signal, siginfo_t*, void*) {
  xcb_connection_t* connection = lossNet.connection.load();
  if (connection && xcb_connection_has_error(connection)) {
    if (!lossNet.reported.exchange(true)) (void)!write(STDERR_FILENO, lossNet.line, std::strlen(lossNet.line));
    _exit(1);
  }
  for (int i = 0; i < 3; ++i) {
    if (kFaultSignals[i] == signal) sigaction(signal, &lossNet.before[i], nullptr);
  }
}

void SpreadLossNet(Display* display) {
  std::lock_guard<std::mutex> lock(netMutex);
  lossNet.connection.store(nullptr);
  std::snprintf(lossNet.line, sizeof lossNet.line, "%s\n", LostLine(DisplayString(display)).c_str());
  lossNet.reported.store(false);
  lossNet.connection.store(XGetXCBConnection(display));
  if (lossNet.installed) return;
  struct sigaction fault {};
  fault.sa_sigaction = OnFault;
  fault.sa_flags = SA_SIGINFO;
  sigemptyset(&fault.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(kFaultSignals[i], &fault, &lossNet.before[i]);
  lossNet.installed = true;
}

// Before the connection is closed.
void FoldLossNet(Display* display) {
  std::lock_guard<std::mutex> lock(netMutex);
  if (lossNet.connection.load() != XGetXCBConnection(display)) return;
  lossNet.connection.store(nullptr);
  if (!lossNet.installed) return;
  for (int i = 0; i < 3; ++i) sigaction(kFaultSignals[i], &lossNet.before[i], nullptr);
  lossNet.installed = false;
}

// ---------------------------------------------------------------------------
// The start-up guard
//
// While Open starts the driver on a fresh connection, a lost connection is
// not survivable even without a fault: Xlib keeps the display's lock with
// the thread that met the loss (the start-up may run on a thread of its own
// that then ends), and the GL library's destructor waits for that lock, so
// that exit() would hang. Once Open has a connection, a loss therefore ends
// the process at once with the same line a loss reports later, and status 1.

std::atomic<Display*> startingDisplay{nullptr};  // one Open at a time

[[noreturn]] void EndLostDuringStartUp(const std::string& name) {
  if (!lossNet.reported.exchange(true)) ReportDriverError(LostLine(name));
  std::fflush(nullptr);
  _exit(1);
}

class StartUpGuard {
 public:
  explicit StartUpGuard(Display* display) : display_(display) {
    SpreadLossNet(display);
    startingDisplay.store(display);
  }
  ~StartUpGuard() { startingDisplay.store(nullptr); }
  StartUpGuard(const StartUpGuard&) = delete;
  StartUpGuard& operator=(const StartUpGuard&) = delete;

  // A broken connection noticed by xcb alone (its replies come back null) is
  // a loss as well.
  void checkConnection() const {
    if (xcb_connection_has_error(XGetXCBConnection(display_))) EndLostDuringStartUp(DisplayString(display_));
  }
  // Closes a connection the driver was not made on.
  void close() {
    startingDisplay.store(nullptr);
    FoldLossNet(display_);
    XCloseDisplay(display_);
  }

 private:
  Display* display_;
};

// A connection attempt the connect limit gave up on. Its thread may still be
// inside XOpenDisplay; if that ever returns, the thread closes what it got.
struct ConnectAttempt {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool abandoned = false;
  Display* display = nullptr;
};
thread_local ConnectAttempt* connectingHere = nullptr;

int OnIOError(Display* display) {
  if (connectingHere) {
    // Lost inside XOpenDisplay: the attempt's Display is not the caller's yet.
    bool abandoned;
    {
      std::lock_guard<std::mutex> lock(connectingHere->mutex);
      abandoned = connectingHere->abandoned;
    }
    // Given up on, the process has moved on (and may be ending): the thread
    // stays here rather than let Xlib end the process behind its back.
    if (abandoned) {
      for (;;) pause();
    }
    EndLostDuringStartUp(DisplayString(display));
  }
  if (display == startingDisplay.load()) EndLostDuringStartUp(DisplayString(display));
  ReportConnectionLoss(display);
  return 0;
}

// libXext says so when an extension is missing; on a broken connection every
// extension seems to be, and the loss has been said.
int OnExtensionMissing(Display* display, const char* name, const char* reason) {
  if (xcb_connection_has_error(XGetXCBConnection(display))) return 0;
  ReportDriverError(std::string("X11: extension \"") + name + "\" " + reason + " on display " + DisplayString(display));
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
    XSetExtensionErrorHandler(OnExtensionMissing);
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Errors

ErrorTrap::ErrorTrap() : outer_(activeTrap) { activeTrap = this; }

int GlxErrorBase() { return glxErrorBase.load(); }
ErrorTrap::~ErrorTrap() { activeTrap = outer_; }

void ReportConnectionLoss(Display* display) {
  const std::string name = DisplayString(display);
  {
    std::lock_guard<std::mutex> lock(lostMutex);
    if (!lostDisplays.insert(name).second) return;
  }
  if (XGetXCBConnection(display) == lossNet.connection.load() && lossNet.reported.exchange(true)) return;
  ReportDriverError(LostLine(name));
}

bool X11Driver::lostNow() {
  if (lost_) return true;
  // The GL library's requests go through xcb, which then holds the socket.
  // Xlib takes it back at its next request, and a loss met there leaves that
  // request null (libX11 writes through it); taken back by a flush, a loss
  // is met where nothing follows it.
  flush();
  if (lost_) return true;
  if (!xcb_connection_has_error(XGetXCBConnection(display_))) return false;
  ReportConnectionLoss(display_);
  lost_ = true;
  return true;
}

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

bool ConnectLimit(std::chrono::milliseconds* limit, std::string* error) {
  const char* text = std::getenv(kConnectLimitVariable);
  if (!text) {
    *limit = kDefaultConnectLimit;
    return true;
  }
  // Plain decimal seconds: digits, at most one point.
  const std::string value = text;
  const bool plain = !value.empty() && value.find_first_not_of("0123456789.") == std::string::npos &&
                     value.find('.') == value.rfind('.') && value != ".";
  const double seconds = plain ? std::strtod(value.c_str(), nullptr) : 0;
  if (!plain || !(seconds >= 0.001 && seconds <= kMaxConnectLimitSeconds)) {
    *error = std::string("X11: ") + kConnectLimitVariable + " must be a number of seconds from 0.001 to " +
             std::to_string(kMaxConnectLimitSeconds) + ", not \"" + value + "\"";
    return false;
  }
  *limit = std::chrono::milliseconds(std::llround(seconds * 1000));
  return true;
}

namespace {

std::string SecondsText(std::chrono::milliseconds limit) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(limit.count()) / 1000);
  return text;
}

// XOpenDisplay waits without limit for a server that accepted the connection
// and never completes its answer, and cannot be interrupted: it runs on a
// thread of its own, which is left to it when the limit passes.
Display* ConnectWithin(const char* name, std::chrono::milliseconds limit, bool* timedOut) {
  auto attempt = std::make_shared<ConnectAttempt>();
  std::thread([attempt, name = std::string(name)] {
    connectingHere = attempt.get();
    Display* display = XOpenDisplay(name.c_str());
    connectingHere = nullptr;
    std::unique_lock<std::mutex> lock(attempt->mutex);
    if (attempt->abandoned) {
      lock.unlock();
      if (display) XCloseDisplay(display);
      return;
    }
    attempt->display = display;
    attempt->finished = true;
    attempt->done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(attempt->mutex);
  *timedOut = !attempt->done.wait_for(lock, limit, [&] { return attempt->finished; });
  if (*timedOut) attempt->abandoned = true;
  return attempt->display;
}

}  // namespace

std::unique_ptr<Driver> Open(std::string* error) {
  InstallHandlersOnce();
  auto fail = [error](const std::string& reason) -> std::unique_ptr<Driver> {
    if (error) *error = reason;
    return nullptr;
  };
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return fail("X11: no display: DISPLAY is not set");
  std::chrono::milliseconds limit{};
  std::string limitError;
  if (!ConnectLimit(&limit, &limitError)) return fail(limitError);
  const std::string quoted = std::string("\"") + name + "\"";
  // One start at a time: the guard below is the process's.
  static std::mutex openMutex;
  std::lock_guard<std::mutex> opening(openMutex);
  bool timedOut = false;
  Display* display = ConnectWithin(name, limit, &timedOut);
  if (timedOut) return fail("X11: display " + quoted + " did not answer within " + SecondsText(limit) + " s");
  if (!display) return fail("X11: cannot open display " + quoted);
  StartUpGuard guard(display);
  {
    // Connected again: a later loss is news.
    std::lock_guard<std::mutex> lock(lostMutex);
    lostDisplays.erase(DisplayString(display));
  }
  xcb_connection_t* connection = XGetXCBConnection(display);
  const xcb_query_extension_reply_t* glx = xcb_get_extension_data(connection, &xcb_glx_id);
  guard.checkConnection();
  if (!glx || !glx->present) {
    guard.close();
    return fail("GLX: display " + quoted + " has no GLX extension");
  }
  glxMajorOpcode.store(glx->major_opcode);
  glxErrorBase.store(glx->first_error);
  const int eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (eventFd < 0) {
    guard.close();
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
  guard.checkConnection();
  if (major < 1 || (major == 1 && minor < 3)) {
    return fail("GLX: display " + quoted + " offers GLX " + std::to_string(major) + "." +
                std::to_string(minor) + ", 1.3 is needed");
  }
  return driver;  // its destructor folds the net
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
  FoldLossNet(display_);
  CloseDisplay(display_, lost_);
  close(eventFd_);
}

}  // namespace platform::x11
