// Shared by the X11 driver's files; nothing outside this folder includes it.
#pragma once

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "keyboard_text.h"
#include "x11_driver.h"

namespace platform::x11 {

// Collects the X errors this thread's requests cause instead of reporting
// them, for calls that turn a failure into their own result and message.
// Only errors read while the trap is alive are caught, so the caller syncs the
// display before asking.
class ErrorTrap {
 public:
  ErrorTrap();
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  bool caught() const { return !first_.empty(); }
  const std::string& first() const { return first_; }
  // The first error's code (an X core error, or the GLX extension's error
  // base plus its own number).
  int firstCode() const { return firstCode_; }
  void record(const std::string& text, int code) {
    if (!first_.empty()) return;
    first_ = text;
    firstCode_ = code;
  }

 private:
  ErrorTrap* outer_;
  std::string first_;
  int firstCode_ = 0;
};

// The GLX extension's first error code on the driver's display (-1 before
// the driver opened).
int GlxErrorBase();

// Asks the server to report held keys as repeated presses only, without
// waiting for its answer (x11_keyboard.cpp).
void RequestDetectableAutoRepeat(Display* display);

// Xlib strings are Latin-1; UTF-8 text is converted, with '?' for what
// Latin-1 cannot show.
std::string ToLatin1(const std::string& utf8);

// Makes a lost connection mark *lost instead of ending the process.
void SurviveConnectionLoss(Display* display, std::atomic<bool>* lost);
// Says that the connection to the display is lost, once per loss, as the I/O
// error handler does; for a loss only xcb has seen (the GL library's own
// requests go through xcb).
void ReportConnectionLoss(Display* display);
// Closing a lost connection would send requests that Xlib can only complain
// about on stderr; its descriptor is all there is left to release.
void CloseDisplay(Display* display, bool lost);

// Where a visual's channel starts: the lowest set bit of its mask.
int ChannelShift(unsigned long mask);

struct Atoms {
  Atom wmProtocols, wmDeleteWindow, netWmPing, netWmName, utf8String, netWmPid, netWmWindowType,
      netWmWindowTypeDialog, netWmState, netWmStateModal, motifWmHints;
  static constexpr std::size_t kCount = 11;
  using Requests = std::array<xcb_intern_atom_cookie_t, kCount>;
  // Asks the server for all of them without waiting for the answers, which
  // receive reads.
  static Requests request(Display* display);
  void receive(Display* display, const Requests& requests);
  void load(Display* display) { receive(display, request(display)); }
};

// Sets WM_PROTOCOLS (as XSetWMProtocols does, without asking the server for
// the property's atom again).
void SetProtocols(Display* display, const Atoms& atoms, ::Window window,
                  std::initializer_list<Atom> protocols);

// Sets the title on WM_NAME and _NET_WM_NAME.
void SetTitle(Display* display, const Atoms& atoms, ::Window window, const std::string& title);

// A pixel format as offered, with what it takes to realize it.
struct GlxFormat {
  PIXELFORMATDESCRIPTOR descriptor{};
  FormatExtras extras;
  GLXFBConfig config = nullptr;
  VisualID visual = 0;
};

// An X visual as a window uses it.
struct VisualSpec {
  Visual* visual = nullptr;
  VisualID id = 0;
  int depth = 0;
  Colormap colormap = 0;
  unsigned long redMask = 0, greenMask = 0, blueMask = 0;
};

struct NativeWindow {
  HWND hwnd = nullptr;
  HWND parent = nullptr;
  DWORD style = 0;
  RECT bounds{};  // outer, as the core last knew it
  bool visible = false;
  std::string title;
  ::Window xid = 0;
  VisualSpec visual;
  GC gc = nullptr;
  bool mapped = false;
  bool parentIsRoot = true;  // no reparenting window manager has taken it
  // Serial of the last request that moved or sized the window: configure
  // events from before it describe a state the core has already replaced.
  unsigned long lastConfigureSerial = 0;
  int format = 0;
  GLXWindow glxWindow = 0;
  // The swap interval last set, and, where the driver paces presenting
  // itself (no GLX swap control), the refresh period it paces by and when
  // the last presented frame was let go.
  int swapInterval = 0;
  std::chrono::steady_clock::duration refreshPeriod{};
  std::chrono::steady_clock::time_point lastPresented{};
};

// Where a window's X window sits in its X parent, and whether its client area
// has any pixels (X windows cannot be empty, so an empty one stays unmapped).
struct XGeometry {
  int x = 0, y = 0;
  unsigned width = 1, height = 1;
  bool empty = false;
};
XGeometry GeometryFor(const NativeWindow& window);

class X11Driver final : public Driver {
 public:
  // Sets up the connection for windows, events and GLX, and builds the
  // pixel-format table on it.
  X11Driver(Display* display, int eventFd);
  ~X11Driver() override;

  const char* name() const override { return "x11"; }
  void createWindow(const NativeWindowSpec& spec) override;
  void destroyWindow(HWND hwnd) override;
  void setWindowBounds(HWND hwnd, const RECT& bounds) override;
  void showWindow(HWND hwnd, bool visible) override;
  void setWindowTitle(HWND hwnd, const std::string& title) override;
  bool pumpEvents(int waitMs) override;
  void setCapture(HWND topLevel) override;
  void setCursor(HWND topLevel, int shape) override;
  bool injectInput(const InjectedInput& input) override;
  void wake() override;
  bool connectionLost() const override { return lost_; }
  // The default screen's size as the connection's setup gave it (no request).
  POINT screenSize() const override { return POINT{DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)}; }
  void fillRect(HWND hwnd, const RECT& rect, COLORREF color) override;
  const std::vector<PIXELFORMATDESCRIPTOR>& pixelFormats() override;
  bool setPixelFormat(HWND hwnd, int format) override;
  NativeContext createContext(HWND hwnd, int format) override;
  void deleteContext(NativeContext context) override;
  bool makeCurrent(HWND hwnd, NativeContext context) override;
  bool swapBuffers(HWND hwnd) override;
  FormatExtras pixelFormatExtras(int format) override;
  GLCapabilities glCapabilities() override { return capabilities_; }
  NativeContext createContextWithAttributes(HWND hwnd, int format, const ContextAttributes& attributes,
                                            NativeContext share, DWORD* error) override;
  void* glProcAddress(const char* name) override;
  bool setSwapInterval(HWND hwnd, NativeContext context, int interval) override;
  bool captureClientArea(HWND hwnd, Image* image) override;
  int messageBox(HWND owner, const std::string& text, const std::string& caption,
                 UINT type) override;

 private:
  struct Notification {
    enum Kind { Exposed, BoundsChanged, CloseRequested } kind;
    HWND hwnd;
    RECT rect;
  };

  // Whether the connection is lost, found out before a method's requests:
  // after a loss Xlib has no room for a request, says so on stderr and hands
  // its caller a null one. Flushes first (Xlib takes the socket back from
  // xcb, which the GL library's requests use, where a loss is safe to meet);
  // a loss only xcb has seen is said and marked here too.
  bool lostNow();
  // Enumerates the GLX framebuffer configurations; called once, when the
  // driver is made.
  void loadFormats();
  // A round trip may have queued events that a pumpEvents blocked on the
  // socket would not see: wakes it. Any thread, with or without mutex_; the
  // GL library's round trips (binding, presenting) count too.
  void afterRoundTrip();
  // The screen's refresh period, through RandR (60 Hz where it gives none).
  std::chrono::steady_clock::duration refreshPeriod();
  // Sets the interval through the GLX extension the screen lists.
  bool setGlxSwapInterval(GLXWindow drawable, int interval);

  // All below: mutex_ held.
  NativeWindow* find(HWND hwnd);
  NativeWindow* findByXid(::Window xid);
  NativeWindow* topLevelOf(NativeWindow* window);
  ::Window parentXid(const NativeWindow& window) const;
  VisualSpec defaultVisual() const;
  bool visualById(VisualID id, VisualSpec* spec);
  ::Window makeXWindow(NativeWindow& window, const VisualSpec& visual);
  void setUpTopLevel(const NativeWindow& window);
  void applyGeometry(NativeWindow& window);
  void updateMapping(NativeWindow& window);
  bool recreateWithVisual(NativeWindow& window, const VisualSpec& visual);
  void forget(HWND hwnd);
  void releaseGlxWindow(NativeWindow& window);
  void translate(XEvent& event, std::vector<Notification>& out);
  // Input (x11_input.cpp).
  void enableInput();
  static long inputEventMask();
  void translateInput(XEvent& event);
  void freeCursors();
  // Delivers what translateInput collected; without the driver's lock.
  void deliverInput();
  // Sends what is buffered (Xlib may read events while it does).
  void flush();

  Display* display_;  // windows, events and GLX
  int eventFd_;
  int screen_;
  ::Window root_;
  Atoms atoms_;
  std::atomic<bool> lost_{false};

  std::mutex mutex_;
  std::map<HWND, NativeWindow> windows_;
  std::map<::Window, HWND> byXid_;
  std::map<VisualID, Colormap> colormaps_;
  std::vector<GlxFormat> formats_;
  std::vector<PIXELFORMATDESCRIPTOR> descriptors_;
  // What the GLX extensions the screen offers allow; fixed with the formats.
  GLCapabilities capabilities_;
  // Whether the screen lists GLX_EXT_swap_control or GLX_MESA_swap_control;
  // without, the driver paces swapBuffers itself.
  bool glxSwapControl_ = false;
  std::vector<std::function<void()>> pendingInput_;
  // What key presses type: the compose sequence under way (event thread only).
  keyboard_text::Typing typing_;
  std::map<int, Cursor> cursors_;
  // The contexts this driver made and has not destroyed: only these may be
  // shared with or destroyed, so that a context of another connection or
  // one already gone never reaches GLX.
  std::set<GLXContext> contexts_;
};

}  // namespace platform::x11
