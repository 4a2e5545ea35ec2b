// The X11 + GLX driver under an Xvfb of the test's own, driven through the
// Windows-shaped API and inspected over a separate Xlib connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "pixel_format_request.h"
#include "platform_driver.h"
#include "winapi.h"
#include "wgl_program_cases.h"
#include "winapi_wgl.h"
#include "x11_driver.h"
#include "x11_inspect.h"
#include "xvfb_server.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

// RECT lives in the global namespace, so its comparison and printing must too.
static bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

static std::ostream& operator<<(std::ostream& out, const RECT& r) {
  return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

using namespace std::chrono_literals;
using glpanel::test::Wgl;
using glpanel::test::XvfbEnvironment;
using glpanel::test::XvfbServer;

// Registered during static initialisation, so GoogleTest knows of the environment before it runs
// the first test. GoogleTest takes ownership of the object and deletes it; nothing here may.
const auto* const kXvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

constexpr char kPlainClass[] = "PlainWindow";
constexpr char kBlueClass[] = "BlueWindow";
constexpr char kYellowClass[] = "YellowWindow";
constexpr char kGlClass[] = "GlWindow";
constexpr COLORREF kBlue = RGB(0, 128, 255);
constexpr COLORREF kYellow = RGB(255, 200, 0);
// Ends PumpUntil whichever window it is addressed to, so no test may post this number for a
// purpose of its own. kPing differs from it for that reason.
constexpr UINT kTimedOut = WM_USER + 100;
constexpr UINT kPing = WM_USER + 101;

using Rgb = std::array<int, 3>;

bool Contains(const RECT& outer, const RECT& inner) {
  // Equal edges count as contained, so a rectangle contains itself.
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

// What the window procedure saw.
struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // Filled for WM_PAINT only, from BeginPaint's rcPaint; zero for other messages.
  RECT paint;
};

// Log of the messages the window procedure received, in the order they were added. The mutex
// guards seen alone: onPaint is read without it, so set and clear it on the thread that dispatches
// messages, between dispatches.
struct Recorder {
  std::mutex mutex;
  std::vector<Seen> seen;
  std::function<void(HWND)> onPaint;

  void add(const Seen& each) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(each);
  }
  // Returns copies, so the result stays valid while more messages arrive. Passing an earlier
  // size() as from limits the search to what was added since; a from at or past the end gives an
  // empty result.
  std::vector<Seen> messages(HWND hwnd, UINT message, std::size_t from = 0) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Seen> out;
    for (std::size_t i = from; i < seen.size(); ++i) {
      if (seen[i].hwnd == hwnd && seen[i].message == message) out.push_back(seen[i]);
    }
    return out;
  }
  // Serves as a mark: take it before an action, then pass it to messages() to see only what
  // followed.
  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }
};

// TestWindowProc dereferences this without a check, so it must point to a live Recorder whenever a
// message can reach a test window. It is set before the windows are made and cleared after the
// driver has stopped.
Recorder* recorder = nullptr;

LRESULT TestWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(hwnd, &paint);
      // Drawing happens between BeginPaint and EndPaint, after BeginPaint has had the background
      // erased, so the hook draws over the class brush and not under it.
      if (recorder->onPaint) recorder->onPaint(hwnd);
      EndPaint(hwnd, &paint);
      // Recorded only after EndPaint: once painted() is true, the drawing of that paint is
      // complete and a capture may follow.
      recorder->add({hwnd, message, wParam, lParam, paint.rcPaint});
      return 0;
    }
    case WM_CLOSE:
      // Recorded before DestroyWindow, so WM_CLOSE precedes the messages destruction itself sends
      // through this procedure. add() has released its lock by then; holding it across the nested
      // calls would deadlock.
      recorder->add({hwnd, message, wParam, lParam, {}});
      DestroyWindow(hwnd);
      return 0;
    default:
      // Recorded before the default handling, so messages that DefWindowProc sends in turn come
      // later in the log.
      recorder->add({hwnd, message, wParam, lParam, {}});
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

// Runs the message loop (GetMessage, blocking) until done() holds, or gives
// up after the timeout: another thread posts a message that ends the wait.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
  // A condition that already holds returns at once and dispatches nothing; messages that are
  // waiting stay in the queue.
  if (done()) return true;
  std::mutex mutex;
  std::condition_variable finishedChanged;
  // Guarded by the mutex above and set once by the pumping thread to tell the watchdog to leave.
  bool finished = false;
  // Some states no message reports (an X error the driver heard while it
  // read the socket for another reason): a thread message now and then lets
  // the loop look again instead of sleeping until the watchdog.
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // wait_for returns false for each 20 ms that passes without finished being set, which is one
    // tick of the loop body, and true as soon as it is set, which ends the thread.
    while (!finishedChanged.wait_for(lock, 20ms, [&] { return finished; })) {
      const bool late = std::chrono::steady_clock::now() >= deadline;
      // Posted without a window, so no window procedure sees it. WM_NULL merely makes GetMessage
      // return so that done() is asked again; after the deadline kTimedOut ends the loop instead.
      PostMessage(nullptr, late ? kTimedOut : WM_NULL, 0, 0);
      if (late) break;
    }
  });
  bool reached = false;
  MSG msg;
  // The comparison with 0 ends the loop on WM_QUIT (0) and on a failed GetMessage (-1) alike, so a
  // lost display cannot make it spin.
  while (GetMessage(&msg, nullptr, 0, 0) > 0 && msg.message != kTimedOut) {
    DispatchMessage(&msg);
    // Asked after every dispatched message, the WM_NULL ticks included, so done() should be cheap
    // and must bear being called many times.
    if (done()) {
      reached = true;
      break;
    }
  }
  {
    // Set under the lock, so the change cannot fall between the watchdog's test of the flag and
    // its going to sleep, where the notification would be missed.
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  finishedChanged.notify_all();
  // Joined before the queue is cleaned below: after this no further kTimedOut can be posted.
  watchdog.join();
  // The watchdog may have timed out just as done() came true. A kTimedOut left in the queue would
  // end the next PumpUntil at its first message, so the filter removes exactly that number.
  while (PeekMessage(&msg, nullptr, kTimedOut, kTimedOut, PM_REMOVE)) {
  }
  // A last look: a condition that became true as the time ran out still counts as reached.
  return reached || done();
}

// Polls what another connection sees of the server.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Tests the condition before the clock, so it is looked at at least once. No messages are
  // dispatched here: a condition that needs the window procedure or the driver's reading of events
  // belongs in PumpUntil.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A window's place as X reports it: the position relative to the parent X window, and the size
// without a border. A RECT holds edges instead, so {196, 137, 862, 473} here is the RECT {196,
// 137, 1058, 610}.
struct XGeometry {
  int x, y;
  unsigned width, height;
  bool operator==(const XGeometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const XGeometry& g) {
  // Prints in X's geometry notation, such as 862x473+196+137.
  return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

Rgb PixelAt(const platform::Image& image, int x, int y) {
  // Three bytes a pixel, rows packed without padding, the top row first. In an image 100 wide,
  // pixel (5, 5) starts at (5 * 100 + 5) * 3 = 1515. Nothing checks the range: x and y must lie
  // inside the image.
  const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 3;
  return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

Rgb ToRgb(COLORREF color) { return {GetRValue(color), GetGValue(color), GetBValue(color)}; }

// Counts the pixels of a rectangle of the image that are not `color`.
int CountOther(const platform::Image& image, const RECT& area, const Rgb& color) {
  // The right and bottom edges are excluded, as usual for a RECT, and the area must lie inside the
  // image. An area without pixels gives 0, the same as a perfect match, so check the image's size
  // first.
  int other = 0;
  for (LONG y = area.top; y < area.bottom; ++y) {
    for (LONG x = area.left; x < area.right; ++x) {
      if (PixelAt(image, x, y) != color) ++other;
    }
  }
  return other;
}

// The test's own connections look at windows the driver may be destroying at
// that moment; the errors that causes are theirs, not the driver's. The X
// error handler is process-wide, so it is wrapped rather than replaced.
std::mutex inspectorsMutex;
// The connections the tests opened themselves, guarded by inspectorsMutex because message box
// tests open and close theirs on a second thread.
std::vector<Display*> inspectors;
// The handler that was installed before IgnoringInspectorErrors took its place; null outside a
// running fixture.
XErrorHandler driverHandler = nullptr;

int IgnoringInspectorErrors(Display* display, XErrorEvent* error) {
  {
    // The lock covers the search only and is released before the wrapped handler runs, so that
    // handler does not run under it.
    std::lock_guard<std::mutex> lock(inspectorsMutex);
    if (std::find(inspectors.begin(), inspectors.end(), display) != inspectors.end()) return 0;
  }
  // Errors of connections not in the list go on to the wrapped handler, so the driver still hears
  // of its own.
  return driverHandler ? driverHandler(display, error) : 0;
}

Display* OpenInspector() {
  Display* display = XOpenDisplay(nullptr);
  std::lock_guard<std::mutex> lock(inspectorsMutex);
  // A failed open is not listed; the caller gets the null and must check it.
  if (display) inspectors.push_back(display);
  return display;
}

void CloseInspector(Display* display) {
  // Closed before the lock is taken: XCloseDisplay syncs with the server and may deliver late
  // errors to IgnoringInspectorErrors, which takes the same mutex. The display also has to be
  // still listed then, or those errors would be passed to the driver's handler.
  XCloseDisplay(display);
  std::lock_guard<std::mutex> lock(inspectorsMutex);
  std::erase(inspectors, display);
}

// Gives each test a driver of its own and a second connection, inspector_, that sees what the
// server sees. Messages collect in recorder_ and the driver's error lines in errors_; a line still
// there at the end fails the test, so a test that provokes errors must call clearErrors().
class X11DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder = &recorder_;
    // Installed before the driver is opened, so lines from the opening itself are caught as well.
    // errors_ is locked here and in its accessors, which lets the sink run on another thread than
    // the test.
    platform::SetDriverErrorSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(errorsMutex_);
      errors_.push_back(line);
    });
    std::string error;
    std::unique_ptr<platform::Driver> driver = platform::x11::Open(&error);
    ASSERT_TRUE(driver) << error;
    platform::InstallDriver(std::move(driver));
    // Comes after Open, so the handler that is in place by then is the one saved and called for
    // errors that are not an inspector's.
    driverHandler = XSetErrorHandler(IgnoringInspectorErrors);
    inspector_ = OpenInspector();
    // A fatal failure here skips the test body, but GoogleTest still calls TearDown, which is why
    // that checks inspector_ and driverHandler for null.
    ASSERT_TRUE(inspector_);
    // No background brush, so nothing is erased; the blue and yellow classes exist to make the
    // erased area recognisable in a capture.
    registerClass(kPlainClass, 0, nullptr);
    registerClass(kBlueClass, 0, CreateSolidBrush(kBlue));
    registerClass(kYellowClass, 0, CreateSolidBrush(kYellow));
    // CS_OWNDC gives a window one device context for its lifetime, so the format and the context
    // set on it still apply when a later paint uses it.
    registerClass(kGlClass, CS_OWNDC, nullptr);
  }

  void TearDown() override {
    // First, because it destroys the windows the wait below looks for, and because errors the
    // driver still hears while closing must reach the sink before it is taken away.
    platform::StopDriver();
    // The driver's windows go with it; once the server has destroyed them,
    // the next test cannot mistake them for its own by their titles.
    if (inspector_) {
      EXPECT_TRUE(WaitFor([&] {
        const std::vector<::Window> tops = childrenOf(DefaultRootWindow(inspector_));
        return std::none_of(tops.begin(), tops.end(),
                            [&](::Window each) { return viewable(each); });
      }));
      CloseInspector(inspector_);
    }
    // Only after the inspector is closed, since closing it can still deliver errors that the
    // wrapper has to swallow.
    if (driverHandler) XSetErrorHandler(driverHandler);
    driverHandler = nullptr;
    platform::SetDriverErrorSink({});
    recorder = nullptr;
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(errors().empty()) << errors().front();
  }

  void registerClass(const char* name, UINT style, HBRUSH background) {
    WNDCLASS windowClass{};
    windowClass.style = style;
    windowClass.lpfnWndProc = TestWindowProc;
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    // A fatal assertion returns from this helper only; SetUp goes on to register the next class.
    ASSERT_NE(RegisterClass(&windowClass), 0);
  }

  HWND topLevel(const char* className, const char* title, int x, int y, int width, int height,
                DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
    // Position and size are those of the outer rectangle. With the default style the client area
    // is 8 narrower and 27 lower than asked: 870 x 500 gives 862 x 473.
    return CreateWindowEx(0, className, title, style, x, y, width, height, nullptr, nullptr,
                          nullptr, nullptr);
  }

  HWND child(const char* className, HWND parent, int x, int y, int width, int height) {
    // The position is relative to the parent's client area. The style has no border, so the client
    // area is as large as the width and height given.
    return CreateWindowEx(0, className, "", WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
                          nullptr, nullptr, nullptr);
  }

  std::vector<std::string> errors() {
    std::lock_guard<std::mutex> lock(errorsMutex_);
    // Returns a copy, so the caller can look through it while the sink adds lines.
    return errors_;
  }
  void clearErrors() {
    std::lock_guard<std::mutex> lock(errorsMutex_);
    errors_.clear();
  }

  // The viewable top-level X window with this title, waiting for it to show.
  ::Window findTopLevel(const std::string& title) {
    ::Window found = 0;
    // Gives up after WaitFor's 30 seconds and then returns 0, so callers assert on the result. It
    // dispatches no messages meanwhile.
    WaitFor([&] { return (found = glpanel::test::FindViewableTopLevel(inspector_, title)) != 0; });
    return found;
  }

  std::vector<::Window> childrenOf(::Window window) { return glpanel::test::ChildrenOf(inspector_, window); }
  bool viewable(::Window window) { return glpanel::test::Viewable(inspector_, window); }

  XGeometry geometryOf(::Window window) {
    ::Window root;
    // Start at zero because XGetGeometry leaves them alone when the window is gone. The error is
    // swallowed as an inspector's, and the caller sees 0x0+0+0, which a surrounding WaitFor treats
    // as not there yet.
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(inspector_, window, &root, &x, &y, &width, &height, &border, &depth);
    return {x, y, width, height};
  }


  // Asks the server to expose part of a window, as uncovering it would.
  void expose(::Window window, int x, int y, int width, int height) {
    // The last argument, True, makes the server send Expose events for the cleared area.
    // XClearArea reads a width or height of 0 as up to the window's edge, so pass real sizes.
    XClearArea(inspector_, window, x, y, static_cast<unsigned>(width),
               static_cast<unsigned>(height), True);
    // The request has no reply and would otherwise sit in Xlib's output buffer while the test
    // waits for its effect.
    XFlush(inspector_);
  }

  // Runs the message loop until every event the server sent so far has been
  // through the driver and all paints are done: events reach a client in
  // order, so once this exposure is painted, earlier ones have been seen.
  void settle(HWND hwnd, ::Window xid) {
    // Marked before the exposure, so a paint that happened earlier cannot be taken for the one
    // this exposure causes.
    const std::size_t from = recorder_.size();
    expose(xid, 0, 0, 1, 1);
    // On failure this returns from settle only; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(PumpUntil([&] { return painted(hwnd, from); }));
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }

  bool painted(HWND hwnd, std::size_t from = 0) {
    // True if the window finished a WM_PAINT at or after the mark; from the default 0 it means
    // since the recorder was made.
    return !recorder_.messages(hwnd, WM_PAINT, from).empty();
  }

  bool capture(HWND hwnd, platform::Image* image) {
    return platform::CurrentDriver()->captureClientArea(hwnd, image);
  }

  Display* inspector_ = nullptr;
  Recorder recorder_;
  std::mutex errorsMutex_;
  std::vector<std::string> errors_;
};

// ---------------------------------------------------------------------------
// Windows and the frame convention

TEST_F(X11DriverTest, TopLevelWindowKeepsItsOuterRectangleAndHasTheClientAreaOnScreen) {
  HWND hwnd = topLevel(kPlainClass, "Frame", 192, 114, 870, 500);
  ASSERT_TRUE(hwnd);
  RECT client{}, outer{};
  GetClientRect(hwnd, &client);
  GetWindowRect(hwnd, &outer);
  // The frame takes 4 pixels left, right and below and 23 above: 870 - 8 = 862 and 500 - 27 = 473.
  EXPECT_EQ(client, (RECT{0, 0, 862, 473}));
  EXPECT_EQ(outer, (RECT{192, 114, 1062, 614}));

  const ::Window xid = findTopLevel("Frame");
  ASSERT_TRUE(xid);
  // The X window covers the client area alone, so it starts at 192 + 4 and 114 + 23. Only the core
  // knows of the frame around it.
  EXPECT_EQ(geometryOf(xid), (XGeometry{196, 137, 862, 473}));

  MoveWindow(hwnd, 50, 60, 700, 400, TRUE);
  // The move reaches the server some time after MoveWindow returns, hence the polling. The same
  // frame applies: 50 + 4, 60 + 23, 700 - 8 and 400 - 27.
  EXPECT_TRUE(WaitFor([&] {
    return geometryOf(xid) == XGeometry{54, 83, 692, 373};
  })) << geometryOf(xid);
  GetWindowRect(hwnd, &outer);
  GetClientRect(hwnd, &client);
  EXPECT_EQ(outer, (RECT{50, 60, 750, 460}));
  EXPECT_EQ(client, (RECT{0, 0, 692, 373}));
}

TEST_F(X11DriverTest, FrameDependsOnTheStyle) {
  struct Case {
    DWORD style;
    RECT client;
    XGeometry onScreen;
  };
  // A caption brings the whole frame, even on a popup: 300 x 200 leaves 292 x 173 at (104, 123). A
  // bare popup has none, so its client area equals its outer rectangle.
  const Case cases[] = {
      {WS_OVERLAPPEDWINDOW, {0, 0, 292, 173}, {104, 123, 292, 173}},
      {WS_POPUP | WS_CAPTION, {0, 0, 292, 173}, {104, 123, 292, 173}},
      {WS_POPUP, {0, 0, 300, 200}, {100, 100, 300, 200}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.style);
    // The style number makes the title unique, so the search cannot find the previous case's
    // window while the server is still destroying it.
    const std::string title = "Style " + std::to_string(each.style);
    HWND hwnd = topLevel(kPlainClass, title.c_str(), 100, 100, 300, 200, each.style | WS_VISIBLE);
    RECT client{};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client, each.client);
    const ::Window xid = findTopLevel(title);
    ASSERT_TRUE(xid);
    EXPECT_EQ(geometryOf(xid), each.onScreen);
    DestroyWindow(hwnd);
  }
}

// A window the user could size is held to the maximum tracking size, which
// follows the display's own screen (the test's Xvfb is 1280 x 1024), not a
// default; one the user could not size keeps what it asked for.
TEST_F(X11DriverTest, SizableWindowIsHeldToTheDisplaysScreen) {
  HWND sizable = topLevel(kPlainClass, "Sizable", 0, 0, 5000, 4000);
  HWND fixed = topLevel(kPlainClass, "Fixed", 0, 0, 5000, 4000, WS_POPUP);
  RECT bounds{};
  GetWindowRect(sizable, &bounds);
  // The limit is the screen plus 12 in each direction: 1280 + 12 = 1292 and 1024 + 12 = 1036.
  EXPECT_EQ(bounds, (RECT{0, 0, 1292, 1036}));
  GetWindowRect(fixed, &bounds);
  EXPECT_EQ(bounds, (RECT{0, 0, 5000, 4000}));
  DestroyWindow(sizable);
  DestroyWindow(fixed);
}

TEST_F(X11DriverTest, ChildWindowSitsInItsParentsClientArea) {
  HWND parent = topLevel(kPlainClass, "Parent", 192, 114, 870, 500);
  HWND panel = child(kPlainClass, parent, 48, 40, 681, 353);
  ASSERT_TRUE(panel);
  RECT client{}, outer{};
  GetClientRect(panel, &client);
  GetWindowRect(panel, &outer);
  EXPECT_EQ(client, (RECT{0, 0, 681, 353}));
  // The parent's client area starts at (196, 137); adding (48, 40) gives (244, 177), and adding
  // 681 x 353 to that gives the far corner (925, 530).
  EXPECT_EQ(outer, (RECT{244, 177, 925, 530}));  // on the screen: inside the parent's frame

  const ::Window top = findTopLevel("Parent");
  ASSERT_TRUE(top);
  std::vector<::Window> children;
  // The list is assigned inside the condition, so the ids that finally satisfied it are the ones
  // used below.
  ASSERT_TRUE(WaitFor([&] {
    children = childrenOf(top);
    return children.size() == 1 && viewable(children[0]);
  }));
  // X places a child relative to its parent window, which is exactly the parent's client area, so
  // the numbers passed to CreateWindowEx come back unchanged.
  EXPECT_EQ(geometryOf(children[0]), (XGeometry{48, 40, 681, 353}));

  MoveWindow(panel, 10, 20, 300, 200, TRUE);
  EXPECT_TRUE(WaitFor([&] { return geometryOf(children[0]) == XGeometry{10, 20, 300, 200}; }));
  ShowWindow(panel, SW_HIDE);
  // Hiding only unmaps the X window: the same id is still asked about and must no longer be
  // viewable.
  EXPECT_TRUE(WaitFor([&] { return !viewable(children[0]); }));
}

TEST_F(X11DriverTest, WindowMovedBehindTheCoresBackReportsItsNewBounds) {
  HWND hwnd = topLevel(kPlainClass, "Dragged", 100, 100, 400, 300);
  const ::Window xid = findTopLevel("Dragged");
  ASSERT_TRUE(xid);
  const std::size_t before = recorder_.size();

  // Another client moves the X window, as a window manager does when the user drags it; the core
  // learns of it only from the event the driver reads.
  XMoveResizeWindow(inspector_, xid, 300, 200, 500, 350);
  XFlush(inspector_);
  // Converts the client area back to the outer rectangle: 300 - 4, 200 - 23, then 500 + 8 wide and
  // 350 + 27 high.
  const RECT expected{296, 177, 296 + 508, 177 + 377};
  // Has to pump and not merely poll: GetWindowRect changes only once the message loop has let the
  // driver handle the event.
  ASSERT_TRUE(PumpUntil([&] {
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    return outer == expected;
  }));
  const std::vector<Seen> sizes = recorder_.messages(hwnd, WM_SIZE, before);
  ASSERT_FALSE(sizes.empty());
  // Only the last WM_SIZE is compared, since others may come before the final bounds. It carries
  // the client size, without the frame.
  EXPECT_EQ(sizes.back().lParam, MAKELPARAM(500, 350));
  const std::vector<Seen> moves = recorder_.messages(hwnd, WM_MOVE, before);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().lParam, MAKELPARAM(300, 200));  // where the client area now starts
}

TEST_F(X11DriverTest, BoundsTheCoreSetAreNotReportedBackAsMoves) {
  HWND hwnd = topLevel(kPlainClass, "Still", 100, 100, 400, 300);
  const ::Window xid = findTopLevel("Still");
  ASSERT_TRUE(xid);
  ASSERT_TRUE(PumpUntil([&] { return painted(hwnd); }));

  // Three moves in a row, so the server's notice of the first can arrive when the core is already
  // at the third. Taken for a user's move, such a stale notice would send the window back.
  MoveWindow(hwnd, 110, 120, 420, 320, FALSE);
  MoveWindow(hwnd, 130, 140, 440, 340, FALSE);
  MoveWindow(hwnd, 150, 160, 460, 360, FALSE);
  // Marked after the calls, because the messages MoveWindow itself causes are legitimate and must
  // not be counted.
  const std::size_t afterMoves = recorder_.size();
  // Waits for the server to have carried out the last move: 150 + 4, 160 + 23, 460 - 8, 360 - 27.
  // Only then is its notice sure to be ahead of the exposure settle() asks for, so that the
  // absence of messages below proves something.
  ASSERT_TRUE(WaitFor([&] { return geometryOf(xid) == XGeometry{154, 183, 452, 333}; }));
  settle(hwnd, xid);

  RECT outer{};
  GetWindowRect(hwnd, &outer);
  EXPECT_EQ(outer, (RECT{150, 160, 610, 520}));
  EXPECT_TRUE(recorder_.messages(hwnd, WM_SIZE, afterMoves).empty());
  EXPECT_TRUE(recorder_.messages(hwnd, WM_MOVE, afterMoves).empty());
}

// ---------------------------------------------------------------------------
// Events

TEST_F(X11DriverTest, WindowManagerCloseRequestBecomesWmClose) {
  HWND hwnd = topLevel(kPlainClass, "Closing", 100, 100, 300, 200);
  const ::Window xid = findTopLevel("Closing");
  ASSERT_TRUE(xid);
  glpanel::test::SendCloseRequest(inspector_, xid);
  ASSERT_TRUE(PumpUntil([&] { return !recorder_.messages(hwnd, WM_CLOSE).empty(); }));
  // TestWindowProc destroys the window while handling WM_CLOSE, so it is already gone when the
  // loop looks at the log.
  EXPECT_FALSE(IsWindow(hwnd));
  // The window must disappear from the server too, not just from the core's tables.
  EXPECT_TRUE(WaitFor([&] {
    const std::vector<::Window> tops = childrenOf(DefaultRootWindow(inspector_));
    return std::find(tops.begin(), tops.end(), xid) == tops.end();
  }));
}

TEST_F(X11DriverTest, ExposureBecomesWmPaintInClientCoordinates) {
  HWND parent = topLevel(kPlainClass, "Exposed", 192, 114, 870, 500);
  HWND panel = child(kPlainClass, parent, 48, 40, 681, 353);
  const ::Window top = findTopLevel("Exposed");
  ASSERT_TRUE(top);
  const std::vector<::Window> children = childrenOf(top);
  ASSERT_EQ(children.size(), 1u);
  // Gets the first paints of both windows out of the way, so the paints counted below come from
  // the exposures made here.
  settle(parent, top);

  struct Case {
    HWND hwnd;
    ::Window xid;
    RECT area;
  };
  // The parent's area ends at x = 40 and the panel starts at x = 48, so exposing the one does not
  // uncover the other.
  for (const Case& each :
       {Case{parent, top, {10, 20, 40, 60}}, Case{panel, children[0], {5, 6, 12, 14}}}) {
    const std::size_t from = recorder_.size();
    expose(each.xid, each.area.left, each.area.top, each.area.right - each.area.left,
           each.area.bottom - each.area.top);
    ASSERT_TRUE(PumpUntil([&] { return painted(each.hwnd, from); }));
    const RECT paint = recorder_.messages(each.hwnd, WM_PAINT, from).front().paint;
    // The painted rectangle may be larger than the exposed one but has to cover it.
    EXPECT_TRUE(Contains(paint, each.area)) << paint;
    // The other window must not have painted: an exposure goes to the window it names.
    EXPECT_FALSE(painted(each.hwnd == parent ? panel : parent, from));
  }
}

TEST_F(X11DriverTest, GetMessageWakesForAMessagePostedFromAnotherThread) {
  HWND hwnd = topLevel(kPlainClass, "Woken", 100, 100, 300, 200);
  ASSERT_TRUE(PumpUntil([&] { return painted(hwnd); }));
  std::thread poster([hwnd] {
    // Leaves the loop time to run out of messages and go to sleep in GetMessage before the message
    // is posted.
    std::this_thread::sleep_for(50ms);
    PostMessage(hwnd, kPing, 7, 0);
  });
  EXPECT_TRUE(PumpUntil([&] { return !recorder_.messages(hwnd, kPing).empty(); }));
  poster.join();
}

// ---------------------------------------------------------------------------
// Drawing and capture

TEST_F(X11DriverTest, BackgroundEraseIsCapturedWithChildWindowsOnTop) {
  HWND parent = topLevel(kBlueClass, "Erased", 192, 114, 870, 500);
  HWND panel = child(kYellowClass, parent, 48, 40, 681, 353);
  // No onPaint is set, so all colour in the captures comes from the class brushes that BeginPaint
  // has erased with.
  ASSERT_TRUE(PumpUntil([&] { return painted(parent) && painted(panel); }));

  platform::Image image;
  ASSERT_TRUE(capture(parent, &image));
  ASSERT_EQ(image.width, 862);
  ASSERT_EQ(image.height, 473);
  // The panel within the parent's client area: 48 + 681 = 729 and 40 + 353 = 393.
  const RECT panelArea{48, 40, 729, 393};
  EXPECT_EQ(CountOther(image, panelArea, ToRgb(kYellow)), 0);
  EXPECT_EQ(CountOther(image, RECT{0, 0, 862, 40}, ToRgb(kBlue)), 0);
  EXPECT_EQ(CountOther(image, RECT{729, 40, 862, 473}, ToRgb(kBlue)), 0);
  EXPECT_EQ(CountOther(image, RECT{0, 393, 862, 473}, ToRgb(kBlue)), 0);

  ASSERT_TRUE(capture(panel, &image));
  ASSERT_EQ(image.width, 681);
  ASSERT_EQ(image.height, 353);
  EXPECT_EQ(CountOther(image, RECT{0, 0, 681, 353}, ToRgb(kYellow)), 0);

  ShowWindow(parent, SW_HIDE);
  // A hidden window has no content on the screen to read, so capture reports failure.
  EXPECT_FALSE(capture(parent, &image));
}

PIXELFORMATDESCRIPTOR Request(bool doubleBuffered, BYTE depth, BYTE stencil) {
  // Colour is fixed at 24 bits; only buffering, depth and stencil vary between the tests.
  return glpanel::test::PixelFormatRequest(
      PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (doubleBuffered ? PFD_DOUBLEBUFFER : 0), 24, depth, stencil);
}

// Sets the chosen format on the window's DC and makes a context current.
struct GlSetup {
  HDC dc = nullptr;
  HGLRC context = nullptr;
  PIXELFORMATDESCRIPTOR format{};
};

GlSetup SetUpGl(HWND hwnd, const PIXELFORMATDESCRIPTOR& wanted) {
  GlSetup gl;
  gl.dc = GetDC(hwnd);
  // The order is fixed: a format is chosen, set on the window's DC, and only then can a context be
  // made from it. Windows lets a window's format be set once, so call this once per window.
  const int chosen = ChoosePixelFormat(gl.dc, &wanted);
  EXPECT_GT(chosen, 0);
  DescribePixelFormat(gl.dc, chosen, sizeof gl.format, &gl.format);
  EXPECT_TRUE(SetPixelFormat(gl.dc, chosen, &gl.format));
  gl.context = wglCreateContext(gl.dc);
  // Failures do not stop this helper, so callers assert on the returned context before they use
  // GL.
  EXPECT_TRUE(gl.context);
  EXPECT_TRUE(wglMakeCurrent(gl.dc, gl.context));
  return gl;
}

struct PresentCase {
  const char* name;
  bool doubleBuffered;
  // Whether GL draws in a child of a blue window or in the top-level window itself.
  bool inChild;
};

// GoogleTest finds this by its name and prints the case's name instead of the bytes of the struct.
void PrintTo(const PresentCase& each, std::ostream* out) { *out << each.name; }

class X11PresentTest : public X11DriverTest, public ::testing::WithParamInterface<PresentCase> {};

TEST_P(X11PresentTest, GlClearIsOnScreenAfterSwapBuffers) {
  const PresentCase& param = GetParam();
  // With a child as target the parent is blue, so the capture of the parent can tell GL's red from
  // what surrounds it.
  HWND top = topLevel(param.inChild ? kBlueClass : kGlClass, "Presented", 192, 114, 870, 500);
  HWND target = param.inChild ? child(kGlClass, top, 48, 40, 681, 353) : top;
  const GlSetup gl = SetUpGl(target, Request(param.doubleBuffered, 24, 0));
  ASSERT_TRUE(gl.context);
  EXPECT_EQ((gl.format.dwFlags & PFD_DOUBLEBUFFER) != 0, param.doubleBuffered);

  // The context was made from the format the descriptor describes.
  GLint depthBits = 0, stencilBits = 0;
  GLboolean doubleBuffered = GL_FALSE;
  glGetIntegerv(GL_DEPTH_BITS, &depthBits);
  glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
  glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
  // Compares the context's own answer with the descriptor, so a descriptor that promises other
  // buffers than the context has would fail here.
  EXPECT_EQ(depthBits, gl.format.cDepthBits);
  EXPECT_EQ(stencilBits, gl.format.cStencilBits);
  EXPECT_EQ(doubleBuffered == GL_TRUE, param.doubleBuffered);

  // Holds references to this test's locals, so it has to be cleared before they go out of scope.
  // Both windows paint through the hook, hence the check of the handle.
  recorder_.onPaint = [&](HWND hwnd) {
    if (hwnd != target) return;
    RECT client{};
    GetClientRect(hwnd, &client);
    glViewport(0, 0, client.right, client.bottom);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Without a back buffer the clear goes straight to the front buffer; the call is made in both
    // cases, and the picture must be on the screen afterwards.
    SwapBuffers(gl.dc);
  };
  InvalidateRect(target, nullptr, FALSE);
  ASSERT_TRUE(PumpUntil([&] { return painted(target) && painted(top); }));

  platform::Image image;
  ASSERT_TRUE(capture(target, &image));
  RECT client{};
  GetClientRect(target, &client);
  EXPECT_EQ(CountOther(image, client, Rgb{255, 0, 0}), 0);
  if (param.inChild) {
    ASSERT_TRUE(capture(top, &image));
    // The parent's capture has to include what GL drew in the child, at the child's place: 48 to
    // 729 across and 40 to 393 down.
    EXPECT_EQ(CountOther(image, RECT{48, 40, 729, 393}, Rgb{255, 0, 0}), 0);
    EXPECT_EQ(CountOther(image, RECT{0, 0, 862, 40}, ToRgb(kBlue)), 0);
  }
  recorder_.onPaint = nullptr;
  // The context is released before it is deleted, so it is not current when it goes.
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_TRUE(wglDeleteContext(gl.context));
}

INSTANTIATE_TEST_SUITE_P(Formats, X11PresentTest,
                         ::testing::Values(PresentCase{"DoubleBufferedTopLevel", true, false},
                                           PresentCase{"SingleBufferedTopLevel", false, false},
                                           PresentCase{"DoubleBufferedChild", true, true},
                                           PresentCase{"SingleBufferedChild", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11DriverTest, SettingAFormatOnAParentKeepsItsChildren) {
  HWND parent = topLevel(kGlClass, "Recreated", 192, 114, 870, 500);
  HWND panel = child(kPlainClass, parent, 48, 40, 681, 353);
  const ::Window before = findTopLevel("Recreated");
  ASSERT_TRUE(before);
  const GlSetup gl = SetUpGl(parent, Request(true, 24, 0));
  ASSERT_TRUE(gl.context);
  // Only the window's format matters here, so the context is detached before the window is looked
  // at again.
  wglMakeCurrent(nullptr, nullptr);

  // An X window's visual is fixed, so the parent may now be another window.
  const ::Window after = findTopLevel("Recreated");
  ASSERT_TRUE(after);
  std::vector<::Window> children;
  ASSERT_TRUE(WaitFor([&] {
    // If the parent was replaced, the child has to be found under the new window, viewable and at
    // its old place.
    children = childrenOf(after);
    return children.size() == 1 && viewable(children[0]);
  }));
  EXPECT_EQ(geometryOf(children[0]), (XGeometry{48, 40, 681, 353}));
  EXPECT_EQ(geometryOf(after), (XGeometry{196, 137, 862, 473}));

  const std::size_t from = recorder_.size();
  // Shows that the child's X window still leads to its HWND: an exposure of it has to arrive as a
  // WM_PAINT for the panel.
  expose(children[0], 1, 1, 2, 2);
  EXPECT_TRUE(PumpUntil([&] { return painted(panel, from); }));
  wglDeleteContext(gl.context);
}

// ---------------------------------------------------------------------------
// Pixel formats

TEST_F(X11DriverTest, PixelFormatsAreDescribedAsOnWindowsAndListedBestFirst) {
  HWND hwnd = topLevel(kGlClass, "Formats", 100, 100, 300, 200);
  HDC dc = GetDC(hwnd);
  // Without a descriptor to fill, the call only returns the number of formats, which is also the
  // highest format number.
  const int count = DescribePixelFormat(dc, 1, 0, nullptr);
  ASSERT_GT(count, 0);
  std::vector<PIXELFORMATDESCRIPTOR> formats(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Formats are numbered from 1 while the vector starts at 0.
    ASSERT_EQ(DescribePixelFormat(dc, i + 1, sizeof formats[0], &formats[i]), count);
  }

  // Sort key in which a smaller tuple is a better format: double-buffered first, then mono, then
  // the deepest depth buffer (negated for that), then the fewest stencil, alpha, accumulation and
  // auxiliary buffers. So depth 24 with stencil 0 comes before depth 24 with stencil 8, and both
  // come before depth 16.
  auto rank = [](const PIXELFORMATDESCRIPTOR& d) {
    return std::make_tuple(!(d.dwFlags & PFD_DOUBLEBUFFER), (d.dwFlags & PFD_STEREO) != 0,
                           -int{d.cDepthBits}, int{d.cStencilBits}, int{d.cAlphaBits},
                           int{d.cAccumBits}, int{d.cAuxBuffers});
  };
  bool anySingle = false, anyDouble = false;
  int added = 0;  // the first format added after those ChoosePixelFormat picks from
  for (int i = 0; i < count; ++i) {
    const PIXELFORMATDESCRIPTOR& d = formats[static_cast<std::size_t>(i)];
    SCOPED_TRACE("format " + std::to_string(i + 1));
    EXPECT_EQ(d.nSize, 40);
    EXPECT_EQ(d.nVersion, 1);
    EXPECT_EQ(d.dwFlags & (PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL),
              PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL);
    // Double-buffered formats are GL's alone; single-buffered ones share with GDI.
    EXPECT_NE((d.dwFlags & PFD_DOUBLEBUFFER) != 0, (d.dwFlags & PFD_SUPPORT_GDI) != 0);
    EXPECT_EQ(d.dwFlags & (PFD_NEED_PALETTE | PFD_DRAW_TO_BITMAP), 0u);
    EXPECT_EQ(d.iPixelType, PFD_TYPE_RGBA);
    EXPECT_EQ(d.cColorBits, 24);
    EXPECT_EQ(d.cRedBits + d.cGreenBits + d.cBlueBits, d.cColorBits);
    // Each shift sets one bit, so the sum of bits matches only if the shifts are 0, 8 and 16, in
    // whatever order the colours take them.
    EXPECT_EQ((1u << d.cRedShift) | (1u << d.cGreenShift) | (1u << d.cBlueShift),
              (1u << 16) | (1u << 8) | 1u);
    if (d.cAlphaBits) {
      EXPECT_EQ(d.cAlphaShift, 24);
    }
    EXPECT_EQ(d.cAccumBits,
              d.cAccumRedBits + d.cAccumGreenBits + d.cAccumBlueBits + d.cAccumAlphaBits);
    EXPECT_EQ(d.iLayerType, PFD_MAIN_PLANE);
    EXPECT_EQ(d.dwLayerMask | d.dwVisibleMask | d.dwDamageMask, 0u);
    anySingle = anySingle || !(d.dwFlags & PFD_DOUBLEBUFFER);
    anyDouble = anyDouble || (d.dwFlags & PFD_DOUBLEBUFFER);
    // Formats without samples come first, one per descriptor and best first;
    // after them, a descriptor comes again only with samples or the other
    // sRGB capability, which only wglChoosePixelFormatARB tells apart.
    const platform::FormatExtras extras = platform::CurrentDriver()->pixelFormatExtras(i + 1);
    // Number, from 1, of the earliest format with an identical descriptor; 0 if this one is new.
    int sameAs = 0;
    for (int j = 0; j < i && !sameAs; ++j) {
      if (std::memcmp(&formats[static_cast<std::size_t>(j)], &d, sizeof d) == 0) sameAs = j + 1;
    }
    // Set once, at the first format that has samples or repeats a descriptor, and kept from then
    // on: the best-first order is required only before that point.
    if (!added && (extras.samples > 0 || sameAs)) added = i + 1;
    if (!added) {
      if (i > 0) {
        EXPECT_LE(rank(formats[static_cast<std::size_t>(i - 1)]), rank(d));
      }
    } else if (extras.samples == 0) {
      ASSERT_TRUE(sameAs) << "a descriptor without samples first listed among the added formats";
      // A repeated descriptor without samples earns its place by the sRGB capability alone, so
      // that has to differ from the first format that has the same descriptor.
      EXPECT_NE(platform::CurrentDriver()->pixelFormatExtras(sameAs).srgbCapable, extras.srgbCapable)
          << "same as format " << sameAs;
    }
  }
  EXPECT_TRUE(anySingle);
  EXPECT_TRUE(anyDouble);
}

TEST_F(X11DriverTest, ChoosePixelFormatFindsFormatsWithTheBuffersAskedFor) {
  HWND hwnd = topLevel(kGlClass, "Choosing", 100, 100, 300, 200);
  HDC dc = GetDC(hwnd);
  struct Case {
    bool doubleBuffered;
    BYTE depth, stencil;
  };
  for (const Case& each : {Case{true, 16, 0}, Case{true, 24, 0}, Case{true, 24, 8},
                           Case{false, 24, 0}, Case{false, 24, 8}}) {
    SCOPED_TRACE(std::to_string(each.doubleBuffered) + " " + std::to_string(each.depth) + " " +
                 std::to_string(each.stencil));
    const PIXELFORMATDESCRIPTOR wanted = Request(each.doubleBuffered, each.depth, each.stencil);
    const int chosen = ChoosePixelFormat(dc, &wanted);
    ASSERT_GT(chosen, 0);
    PIXELFORMATDESCRIPTOR format{};
    DescribePixelFormat(dc, chosen, sizeof format, &format);
    EXPECT_EQ((format.dwFlags & PFD_DOUBLEBUFFER) != 0, each.doubleBuffered);
    // Depth and stencil are minimums, buffering is exact: a request for depth 16 may be met by a
    // format with 24.
    EXPECT_GE(format.cDepthBits, each.depth);
    EXPECT_GE(format.cStencilBits, each.stencil);
  }
}

// ---------------------------------------------------------------------------
// Today's OpenGL through the driver's hooks: contexts of a version, profile
// and flags, refusals, shared objects, samples, entry points, swap interval

// Whether the screen's GLX extension string lists `name`.
bool lists(Display* display, const char* name) {
  // Spaces around both the list and the name make only whole words match: GLX_EXT_swap_control is
  // not found inside GLX_EXT_swap_control_tear.
  const std::string extensions = std::string(" ") + glXQueryExtensionsString(display, DefaultScreen(display)) + " ";
  return extensions.find(std::string(" ") + name + " ") != std::string::npos;
}

// Calls the driver's GL hooks directly, below the wgl functions. Contexts noted in made_ are
// deleted in TearDown, so a test must not delete those itself.
class X11GLContextTest : public X11DriverTest {
 protected:
  // Valid only while a driver is installed, that is until the base class's TearDown stops it.
  static platform::Driver& driver() { return *platform::CurrentDriver(); }

  // The first double-buffered format with exactly these samples and at
  // least this stencil; 0 for none.
  static int findFormat(int samples, int stencil = 0) {
    const auto& formats = driver().pixelFormats();
    // Format numbers start at 1, which leaves 0 free to mean that none fits; the vector is indexed
    // with one less.
    for (int n = 1; n <= static_cast<int>(formats.size()); ++n) {
      const PIXELFORMATDESCRIPTOR& d = formats[static_cast<std::size_t>(n - 1)];
      if (driver().pixelFormatExtras(n).samples == samples && d.cStencilBits >= stencil &&
          (d.dwFlags & PFD_DOUBLEBUFFER)) {
        return n;
      }
    }
    return 0;
  }

  HWND windowWithFormat(int format, const char* title, int width = 100, int height = 100) {
    // Adds the frame, so width and height are those of the client area: 100 x 100 asks for an
    // outer window of 108 x 127.
    HWND hwnd = topLevel(kGlClass, title, 100, 100, width + 8, height + 27);
    EXPECT_TRUE(hwnd);
    HDC dc = GetDC(hwnd);
    PIXELFORMATDESCRIPTOR descriptor{};
    DescribePixelFormat(dc, format, sizeof descriptor, &descriptor);
    EXPECT_TRUE(SetPixelFormat(dc, format, &descriptor));
    return hwnd;
  }

  platform::NativeContext create(HWND hwnd, int format, platform::ContextAttributes attributes,
                                 platform::NativeContext share = nullptr, DWORD* error = nullptr) {
    // Receives the reason of a refusal when the caller did not ask for it.
    DWORD refusal = 0;
    platform::NativeContext context =
        driver().createContextWithAttributes(hwnd, format, attributes, share, error ? error : &refusal);
    // Only a context that was made is noted; a refusal returns null and leaves nothing to clean
    // up.
    if (context) made_.push_back(context);
    return context;
  }

  // Draws with the context current on the window when the window paints,
  // presents, and returns what the window then shows.
  platform::Image paint(HWND hwnd, platform::NativeContext context, const std::function<void()>& draw) {
    // Captures the arguments by reference, so it may live only as long as this call and is cleared
    // below. Its parameter hides the fixture's painted().
    recorder_.onPaint = [&](HWND painted) {
      if (painted != hwnd) return;
      EXPECT_TRUE(driver().makeCurrent(hwnd, context));
      draw();
      EXPECT_TRUE(driver().swapBuffers(hwnd));
      // Waits until GL has finished, so the capture that follows the paint sees the frame.
      glFinish();
    };
    // Marked before the invalidation, so only a paint made with the hook in place ends the wait.
    const std::size_t from = recorder_.size();
    InvalidateRect(hwnd, nullptr, FALSE);
    EXPECT_TRUE(PumpUntil([&] { return painted(hwnd, from); }));
    recorder_.onPaint = nullptr;
    platform::Image image;
    EXPECT_TRUE(capture(hwnd, &image));
    return image;
  }

  void TearDown() override {
    // Releases whatever context a test left current, then deletes the noted ones, and only then
    // lets the base class stop the driver these calls need.
    driver().makeCurrent(nullptr, nullptr);
    for (platform::NativeContext context : made_) driver().deleteContext(context);
    X11DriverTest::TearDown();
  }

  template <class Function>
  static Function entry(const char* name) {
    // Null when the driver does not know the name or no context is current, so check the result
    // before calling it.
    return reinterpret_cast<Function>(driver().glProcAddress(name));
  }

  std::vector<platform::NativeContext> made_;
};

constexpr int kCore = WGL_CONTEXT_CORE_PROFILE_BIT_ARB;
constexpr int kCompatibility = WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB;

// One request and what the context must answer. flags holds the WGL bits asked for and
// contextFlags the GL bits reported, which are separate sets of constants.
struct ContextCase {
  const char* name;
  int major, minor, profile, flags;
  int samples;
  // What the context reports
  bool coreProfile;
  GLint contextFlags;
};

void PrintTo(const ContextCase& each, std::ostream* out) { *out << each.name; }

class X11ContextRequestTest : public X11GLContextTest, public ::testing::WithParamInterface<ContextCase> {};

// A core context has no GL_STENCIL_BITS of the window: the stencil is read
// from the default framebuffer's attachment in every case.
TEST_P(X11ContextRequestTest, GivesTheVersionProfileAndBuffersAskedFor) {
  const ContextCase& c = GetParam();
  const int format = findFormat(c.samples, 8);
  ASSERT_GT(format, 0);
  HWND hwnd = windowWithFormat(format, "Context");
  DWORD error = 0;
  platform::NativeContext context = create(hwnd, format, {c.major, c.minor, c.profile, c.flags}, nullptr, &error);
  ASSERT_TRUE(context) << "error " << error;
  ASSERT_TRUE(driver().makeCurrent(hwnd, context));

  int major = 0, minor = 0;
  // The version string begins with major.minor and may go on with other text; sscanf stops after
  // the two numbers and must have read both.
  ASSERT_EQ(std::sscanf(reinterpret_cast<const char*>(glGetString(GL_VERSION)), "%d.%d", &major, &minor), 2);
  // A newer version than the one asked for is acceptable. Major and minor are joined to compare
  // them: 3.3 becomes 33 and 4.5 becomes 45.
  EXPECT_GE(major * 10 + minor, c.major * 10 + c.minor) << glGetString(GL_VERSION);
  GLint profile = 0, flags = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
  EXPECT_EQ((profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0, c.coreProfile);
  // Masked to the two flags the cases ask for, so other bits a context may report do not matter.
  EXPECT_EQ(flags & (GL_CONTEXT_FLAG_DEBUG_BIT | GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT), c.contextFlags);

  const auto attachment = entry<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>("glGetFramebufferAttachmentParameteriv");
  ASSERT_TRUE(attachment);
  GLint stencil = 0, samples = 0;
  // GL_STENCIL names the stencil buffer of the default framebuffer, which is the one bound in a
  // new context; framebuffer objects use GL_STENCIL_ATTACHMENT.
  attachment(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
  glGetIntegerv(GL_SAMPLES, &samples);
  EXPECT_EQ(stencil, 8);
  EXPECT_EQ(samples, c.samples);
  // Catches an error from any of the queries above, which would have left its variable at 0.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Xvfb's GLX offers 4 samples (and no more) on Debian 12's Mesa.
INSTANTIATE_TEST_SUITE_P(
    Requests, X11ContextRequestTest,
    ::testing::Values(ContextCase{"Core33", 3, 3, kCore, 0, 0, true, 0},
                      ContextCase{"Compatibility32", 3, 2, kCompatibility, 0, 0, false, 0},
                      ContextCase{"Core45Debug", 4, 5, kCore, WGL_CONTEXT_DEBUG_BIT_ARB, 0, true,
                                  GL_CONTEXT_FLAG_DEBUG_BIT},
                      ContextCase{"Core33ForwardCompatible", 3, 3, kCore, WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB, 0,
                                  true, GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT},
                      ContextCase{"Core33FourSamples", 3, 3, kCore, 0, 4, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// GLX refuses with an X error; the driver turns it into the code and says
// nothing to the error sink (the fixture fails on any line there). A share
// context is refused unless the driver made it and it is still there: one
// of another connection to the same server, or one destroyed, never reaches
// GLX.
TEST_F(X11GLContextTest, RefusedRequestsSayWhyAndMakeNoContext) {
  const int format = findFormat(0);
  HWND hwnd = windowWithFormat(format, "Refusals");
  int configs = 0;
  GLXFBConfig* foreignConfigs = glXGetFBConfigs(inspector_, DefaultScreen(inspector_), &configs);
  ASSERT_GT(configs, 0);
  const GLXContext foreign = glXCreateNewContext(inspector_, foreignConfigs[0], GLX_RGBA_TYPE, nullptr, True);
  // The list is only needed until the context is made from its first entry; Xlib allocated it, so
  // XFree releases it.
  XFree(foreignConfigs);
  ASSERT_TRUE(foreign);
  DWORD made = 0;
  // Made through the driver and not through create(), which would note it in made_ and have
  // TearDown delete it a second time.
  const platform::NativeContext destroyed =
      driver().createContextWithAttributes(hwnd, format, {2, 1, kCompatibility, 0}, nullptr, &made);
  ASSERT_TRUE(destroyed) << "error " << made;
  driver().deleteContext(destroyed);
  struct Refusal {
    const char* name;
    platform::ContextAttributes attributes;
    platform::NativeContext share;
    DWORD error;
  };
  for (const Refusal& refusal :
       {Refusal{"version 9.9", {9, 9, kCore, 0}, nullptr, ERROR_INVALID_VERSION_ARB},
        Refusal{"version 5.0", {5, 0, kCompatibility, 0}, nullptr, ERROR_INVALID_VERSION_ARB},
        Refusal{"a share context of another connection", {2, 1, kCompatibility, 0}, foreign, ERROR_INVALID_OPERATION},
        Refusal{"a share context destroyed", {2, 1, kCompatibility, 0}, destroyed, ERROR_INVALID_OPERATION}}) {
    SCOPED_TRACE(refusal.name);
    DWORD error = 0;
    // The share context is tried with version 2.1, which was just granted without one, so the
    // refusal can only be due to the share.
    EXPECT_FALSE(create(hwnd, format, refusal.attributes, refusal.share, &error));
    EXPECT_EQ(error, refusal.error);
  }
  glXDestroyContext(inspector_, foreign);
  const platform::GLCapabilities capabilities = driver().glCapabilities();
  EXPECT_TRUE(capabilities.contextAttributes);
  EXPECT_TRUE(capabilities.profiles);
  EXPECT_TRUE(capabilities.srgb);
}

// The second context, of another format, draws with the first one's texture.
TEST_F(X11GLContextTest, SharedContextSeesTheOtherContextsTexture) {
  const int first = findFormat(0);
  const int second = findFormat(0, 8);
  // Formats with fewer stencil bits are listed first, so asking for 8 is expected to lead to
  // another format than the first one.
  ASSERT_NE(first, second);
  HWND owner = windowWithFormat(first, "Owner");
  HWND sharer = windowWithFormat(second, "Sharer", 32, 32);
  // Version 2.1 with the compatibility profile, because the drawing below uses glBegin and
  // fixed-function texturing.
  platform::NativeContext ownerContext = create(owner, first, {2, 1, kCompatibility, 0});
  ASSERT_TRUE(ownerContext);
  platform::NativeContext sharerContext = create(sharer, second, {2, 1, kCompatibility, 0}, ownerContext);
  ASSERT_TRUE(sharerContext);

  ASSERT_TRUE(driver().makeCurrent(owner, ownerContext));
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const unsigned char orange[4] = {255, 128, 0, 255};
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, orange);
  // The upload has to be complete before another context, made current in paint(), reads the
  // texture.
  glFinish();

  const platform::Image image = paint(sharer, sharerContext, [&] {
    // Fails if the contexts do not share objects: the name would mean nothing here.
    EXPECT_TRUE(glIsTexture(texture));
    glViewport(0, 0, 32, 32);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The current colour is still the initial white, so modulating by it leaves the texel as it
    // is, and the quad fills the window with 255, 128, 0.
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(-1, -1);
    glTexCoord2f(1, 0), glVertex2f(1, -1);
    glTexCoord2f(1, 1), glVertex2f(1, 1);
    glTexCoord2f(0, 1), glVertex2f(-1, 1);
    glEnd();
  });
  EXPECT_EQ(CountOther(image, RECT{0, 0, 32, 32}, Rgb{255, 128, 0}), 0);
}

class X11EdgeTest : public X11GLContextTest, public ::testing::WithParamInterface<int> {};

// A white triangle on black whose long edge crosses pixels at a slant, as
// the window shows it: with samples the pixels it cuts are partly white,
// without none is.
TEST_P(X11EdgeTest, TriangleEdgeIsAntialiasedOnlyWithSamples) {
  const int samples = GetParam();
  const int format = findFormat(samples);
  ASSERT_GT(format, 0);
  HWND hwnd = windowWithFormat(format, "Edges");
  platform::NativeContext context = driver().createContext(hwnd, format);
  ASSERT_TRUE(context);
  // createContext is called directly, past create(), so the context is noted by hand for TearDown.
  made_.push_back(context);
  const platform::Image image = paint(hwnd, context, [] {
    glViewport(0, 0, 100, 100);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel of the 100 x 100 client area, so the triangle's coordinates can be
    // read as pixels.
    glOrtho(0, 100, 0, 100, -1, 1);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    glBegin(GL_TRIANGLES);
    // The two short sides lie on pixel borders and cut no pixel. Only the side from (90, 10) to
    // (10, 73) crosses pixels at a slant, so all partly covered ones belong to it.
    glVertex2f(10, 10), glVertex2f(90, 10), glVertex2f(10, 73);
    glEnd();
  });
  ASSERT_EQ(image.width, 100);
  int partial = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const int red = PixelAt(image, x, y)[0];
      // White on black is grey everywhere, so one channel is enough to tell partial coverage.
      if (red != 0 && red != 255) ++partial;
    }
  }
  if (samples > 0) {
    EXPECT_GT(partial, 40);  // the long edge crosses about 80 columns
  } else {
    EXPECT_EQ(partial, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, X11EdgeTest, ::testing::Values(0, 4),
                         [](const auto& info) { return std::to_string(info.param) + "Samples"; });

// In a format the driver calls sRGB-capable, a clear to linear 0.5 shows as
// sRGB 188 with GL_FRAMEBUFFER_SRGB on, and as 128 with it off (the default).
// (Mesa's GL converts in the other formats too, whatever GLX says of them.)
TEST_F(X11GLContextTest, SrgbCapableFormatConvertsWhenTheProgramSaysSo) {
  int format = 0;
  // Takes the first format that is double-buffered, without samples and sRGB-capable; the loop
  // ends as soon as format is set, and 0 means there is none.
  for (int n = 1; n <= static_cast<int>(driver().pixelFormats().size()) && !format; ++n) {
    const platform::FormatExtras extras = driver().pixelFormatExtras(n);
    if (extras.samples == 0 && extras.srgbCapable &&
        (driver().pixelFormats()[static_cast<std::size_t>(n - 1)].dwFlags & PFD_DOUBLEBUFFER))
      format = n;
  }
  ASSERT_GT(format, 0);
  for (bool convert : {false, true}) {
    SCOPED_TRACE(convert ? "converting" : "not converting");
    HWND hwnd = windowWithFormat(format, convert ? "sRGB on" : "sRGB off");
    platform::NativeContext context = create(hwnd, format, {3, 3, kCore, 0});
    ASSERT_TRUE(context);
    const platform::Image image = paint(hwnd, context, [&] {
      if (convert) glEnable(GL_FRAMEBUFFER_SRGB);
      glClearColor(0.5f, 0.5f, 0.5f, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    });
    ASSERT_GT(image.width, 0);
    // Without conversion 0.5 * 255 is 127.5, shown as 128. With it, 1.055 * 0.5^(1/2.4) - 0.055 is
    // about 0.735, which times 255 is about 188. One step of tolerance covers rounding.
    EXPECT_NEAR(PixelAt(image, 5, 5)[1], convert ? 188 : 128, 1);
  }
}

TEST_F(X11GLContextTest, EntryPointsOfTheCurrentContextOnlyForFunctionsBeyond11) {
  EXPECT_EQ(driver().glProcAddress("glGenBuffers"), nullptr) << "no context is current";
  const int format = findFormat(0);
  HWND hwnd = windowWithFormat(format, "Entry points");
  platform::NativeContext context = create(hwnd, format, {3, 3, kCore, 0});
  ASSERT_TRUE(context);
  ASSERT_TRUE(driver().makeCurrent(hwnd, context));
  for (const char* known : {"glGenBuffers", "glCreateShader", "glActiveTexture", "glBindVertexArray"}) {
    EXPECT_NE(driver().glProcAddress(known), nullptr) << known;
  }
  // Names that must give null even with a context current: a function of GL 1.1, one that does not
  // exist, an empty name, and functions of GLX and WGL, which are not GL's.
  for (const char* unknown : {"glBegin", "glNoSuchFunction", "", "glXSwapIntervalEXT", "wglSwapIntervalEXT"}) {
    EXPECT_EQ(driver().glProcAddress(unknown), nullptr) << unknown;
  }
  const auto genBuffers = entry<PFNGLGENBUFFERSPROC>("glGenBuffers");
  GLuint buffer = 0;
  // Calls through the pointer, so an address that is not null but leads nowhere useful would show.
  genBuffers(1, &buffer);
  EXPECT_NE(buffer, 0u);
}

// The WGL extension functions as a program calls them (the table is shared
// with the headless driver's tests: wgl_program_cases.h).
class X11WglProgramTest : public X11GLContextTest,
                          public ::testing::WithParamInterface<glpanel::test::WglProgramCase> {};

TEST_P(X11WglProgramTest, ProgramGetsWhatItAsksForThroughTheWglExtensionFunctions) {
  // The case gets a format without samples and a way to make windows, so the shared table needs to
  // know nothing of this fixture.
  glpanel::test::RunWglProgramCase(GetParam(), findFormat(0),
                                   [this](int format) { return windowWithFormat(format, "WGL program"); });
}

INSTANTIATE_TEST_SUITE_P(Cases, X11WglProgramTest, ::testing::ValuesIn(glpanel::test::WglProgramCases()),
                         glpanel::test::WglProgramCaseName);

// Swap control on every server: the interval set is kept per window and read
// back; where the screen lists GLX_EXT_swap_control it is also the
// drawable's. (Xvfb's software GL lists none, and its GL library faults when
// asked for the interval, so the driver paces presenting itself there.)
TEST_F(X11GLContextTest, SwapIntervalIsKeptAndReadBackOnEveryServer) {
  HWND hwnd = windowWithFormat(findFormat(0), "Swap interval");
  HDC dc = GetDC(hwnd);
  HGLRC context = wglCreateContext(dc);
  ASSERT_TRUE(context);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  EXPECT_TRUE(driver().glCapabilities().swapControl);
  const auto setInterval = Wgl<PFNWGLSWAPINTERVALEXTPROC>("wglSwapIntervalEXT");
  const auto getInterval = Wgl<PFNWGLGETSWAPINTERVALEXTPROC>("wglGetSwapIntervalEXT");
  ASSERT_TRUE(setInterval && getInterval);
  const bool glxLists = lists(inspector_, "GLX_EXT_swap_control");
  // 0 comes last on purpose: the check after the refused -1 expects to read back the value set
  // here last.
  for (int interval : {1, 2, 0}) {
    SCOPED_TRACE(interval);
    EXPECT_TRUE(setInterval(interval));
    EXPECT_EQ(getInterval(), interval);
    if (glxLists) {
      unsigned onDrawable = 0;
      // Asks GLX about the drawable that is current on this thread, which is the one the interval
      // was just set for.
      glXQueryDrawable(glXGetCurrentDisplay(), glXGetCurrentDrawable(), GLX_SWAP_INTERVAL_EXT, &onDrawable);
      EXPECT_EQ(onDrawable, static_cast<unsigned>(interval));
    }
  }
  // A negative interval is refused and the earlier one stays in force.
  EXPECT_FALSE(setInterval(-1));
  EXPECT_EQ(getInterval(), 0);
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context);
}

// Where GLX has no swap control, an interval of 2 presents at most one frame
// per two refreshes of the screen's current mode (RandR's rate, 60 Hz where
// it gives none): 10 frames span at least 9 x 2 refresh periods. Only the
// lower bound is checked; load can only lengthen the time.
TEST_F(X11GLContextTest, WithoutGlxSwapControlFramesArePacedByTheInterval) {
  if (lists(inspector_, "GLX_EXT_swap_control") || lists(inspector_, "GLX_MESA_swap_control"))
    GTEST_SKIP() << "GLX paces presenting on this server";
  short rate = 0;
  int eventBase = 0, errorBase = 0;
  if (XRRQueryExtension(inspector_, &eventBase, &errorBase)) {
    // XRRGetScreenInfo may return null even where the extension exists; the rate then stays 0 and
    // the default below applies.
    if (XRRScreenConfiguration* configuration = XRRGetScreenInfo(inspector_, DefaultRootWindow(inspector_))) {
      rate = XRRConfigCurrentRate(configuration);
      XRRFreeScreenConfigInfo(configuration);
    }
  }
  if (rate <= 0) rate = 60;
  const std::chrono::duration<double> period(1.0 / rate);

  HWND hwnd = windowWithFormat(findFormat(0), "Paced");
  HDC dc = GetDC(hwnd);
  HGLRC context = wglCreateContext(dc);
  ASSERT_TRUE(context);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  const auto setInterval = Wgl<PFNWGLSWAPINTERVALEXTPROC>("wglSwapIntervalEXT");
  ASSERT_TRUE(setInterval);
  ASSERT_TRUE(setInterval(2));
  const auto start = std::chrono::steady_clock::now();
  // Ten swaps have nine gaps between them, and the first may return without waiting. At 60 Hz that
  // is 9 * 2 / 60, or 0.3 seconds at the least.
  for (int frame = 0; frame < 10; ++frame) {
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(SwapBuffers(dc));
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took.count(), 9 * 2 * period.count()) << "at " << rate << " Hz";
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context);
}

// ---------------------------------------------------------------------------
// The message box

enum class Answer { Return, KeypadEnter, Escape, Space, Click, CloseButton };

const char* NameOf(Answer answer) {
  switch (answer) {
    case Answer::Return:
      return "Return";
    case Answer::KeypadEnter:
      return "KeypadEnter";
    case Answer::Escape:
      // The name says more than the key because this is the case ClosesAndAnswersOk runs without
      // an owner.
      return "EscapeWithoutOwner";
    case Answer::Space:
      return "Space";
    case Answer::Click:
      return "Click";
    case Answer::CloseButton:
      return "CloseButton";
  }
  return "?";
}

void PrintTo(Answer answer, std::ostream* out) { *out << NameOf(answer); }

class X11MessageBoxTest : public X11DriverTest, public ::testing::WithParamInterface<Answer> {
 protected:
  // Waits for the box with this caption, checks where it is, answers it.
  void answer(const std::string& caption, Answer how, std::optional<XGeometry> centredOver) {
    // A connection of its own, because this runs on a second thread while the test's thread is
    // inside MessageBox.
    Display* display = OpenInspector();
    ASSERT_TRUE(display);
    ::Window box = 0;
    ASSERT_TRUE(WaitFor([&] { return (box = glpanel::test::FindViewableTopLevel(display, caption)) != 0; }));
    ::Window root;
    int x, y;
    unsigned width, height, border, depth;
    XGetGeometry(display, box, &root, &x, &y, &width, &height, &border, &depth);
    if (centredOver) {
      const XGeometry& owner = *centredOver;
      // The centres are compared in halves of a pixel. An owner 473 high has its centre at a half,
      // which a box with an even height cannot match, so one pixel of tolerance is allowed.
      EXPECT_NEAR(x + width / 2.0, owner.x + owner.width / 2.0, 1.0);
      EXPECT_NEAR(y + height / 2.0, owner.y + owner.height / 2.0, 1.0);
    }

    XEvent event{};
    // The event is sent straight to the box, so it does not matter which window has the keyboard
    // focus. Key events carry key codes, hence the translation from the keysym.
    auto sendKey = [&](KeySym key) {
      event.xkey.type = KeyPress;
      event.xkey.display = display;
      event.xkey.window = box;
      event.xkey.root = root;
      event.xkey.same_screen = True;
      event.xkey.keycode = XKeysymToKeycode(display, key);
      XSendEvent(display, box, False, KeyPressMask, &event);
    };
    auto sendButton = [&](int type) {
      event.xbutton.type = type;
      event.xbutton.display = display;
      event.xbutton.window = box;
      event.xbutton.root = root;
      event.xbutton.same_screen = True;
      event.xbutton.button = Button1;
      // The OK button is centred at the bottom.
      event.xbutton.x = static_cast<int>(width / 2);
      // 20 pixels above the bottom edge has to fall inside the button; a change of the box's
      // layout may need another value here.
      event.xbutton.y = static_cast<int>(height) - 20;
      XSendEvent(display, box, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
                 &event);
    };
    switch (how) {
      case Answer::Return:
        sendKey(XK_Return);
        break;
      case Answer::KeypadEnter:
        sendKey(XK_KP_Enter);
        break;
      case Answer::Escape:
        sendKey(XK_Escape);
        break;
      case Answer::Space:
        sendKey(XK_space);
        break;
      case Answer::Click:
        // A click is the pair: the press and the release are both sent, at the same point on the
        // button.
        sendButton(ButtonPress);
        sendButton(ButtonRelease);
        break;
      case Answer::CloseButton:
        // The request a window manager sends when the user closes a window: WM_PROTOCOLS as the
        // type, WM_DELETE_WINDOW in the first of the 32-bit values.
        event.xclient.type = ClientMessage;
        event.xclient.window = box;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        // With an empty event mask X delivers the event to the client that created the window,
        // whatever events it has selected.
        XSendEvent(display, box, False, NoEventMask, &event);
        break;
    }
    XFlush(display);
    CloseInspector(display);
  }
};

TEST_P(X11MessageBoxTest, ClosesAndAnswersOk) {
  HWND owner = topLevel(kPlainClass, "Owner", 192, 114, 870, 500);
  // The box is to be centred over the client area, not the outer window: the client area's centre
  // is at y = 137 + 236.5 = 373.5, the outer one's at 114 + 250 = 364.
  const XGeometry ownerClient{196, 137, 862, 473};
  const bool owned = GetParam() != Answer::Escape;  // one case without an owner
  const XGeometry screen{0, 0, 1280, 1024};
  // Started first because MessageBox does not return until the box is answered. Without an owner
  // the centre is the screen's, (640, 512).
  std::thread responder([&] { answer("Notice", GetParam(), owned ? ownerClient : screen); });
  const int result = MessageBox(owned ? owner : nullptr, "Something happened.\nSecond line.",
                                "Notice", MB_OK | MB_ICONINFORMATION);
  responder.join();
  // OK is the only button, so Escape and closing the box also have to answer IDOK.
  EXPECT_EQ(result, IDOK);
}

// An error box also leaves its line on stderr, where a program started from
// a terminal was started; other boxes only show.
TEST_F(X11DriverTest, AnErrorBoxIsAlsoALineOnStderr) {
  HWND owner = topLevel(kPlainClass, "Owner", 192, 114, 870, 500);
  for (const UINT icon : {MB_ICONERROR, MB_ICONINFORMATION}) {
    // Closes the box as the CloseButton answer does, from another thread since MessageBox blocks
    // this one.
    std::thread responder([&] {
      Display* display = OpenInspector();
      ASSERT_TRUE(display);
      ::Window box = 0;
      ASSERT_TRUE(WaitFor([&] { return (box = glpanel::test::FindViewableTopLevel(display, "Failed")) != 0; }));
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = box;
      event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
      XSendEvent(display, box, False, NoEventMask, &event);
      XFlush(display);
      CloseInspector(display);
    });
    ::testing::internal::CaptureStderr();
    const int result = MessageBox(owner, "Unit1.dfm:22: GLPanel1.OnRender: no method\nX.", "Failed", MB_OK | icon);
    const std::string err = ::testing::internal::GetCapturedStderr();
    responder.join();
    EXPECT_EQ(result, IDOK);
    // The line is the caption, a colon and the text, with the line break in the text turned into a
    // space so that it stays one line. The information box must leave stderr empty.
    EXPECT_EQ(err, icon == MB_ICONERROR ? "Failed: Unit1.dfm:22: GLPanel1.OnRender: no method X.\n" : "") << icon;
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, X11MessageBoxTest,
                         ::testing::Values(Answer::Return, Answer::KeypadEnter, Answer::Escape,
                                           Answer::Space, Answer::Click, Answer::CloseButton),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

// ---------------------------------------------------------------------------
// Failures

class DisplayVariable {
 public:
  DisplayVariable() {
    const char* value = std::getenv("DISPLAY");
    // Copied, because the pointer getenv returned may no longer be valid once setenv has changed
    // the variable.
    if (value) saved_ = value;
  }
  ~DisplayVariable() {
    if (saved_) {
      setenv("DISPLAY", saved_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

 private:
  // Empty if the variable was not set at all, which is then restored by unsetting it and not by
  // setting an empty value.
  std::optional<std::string> saved_;
};

TEST(X11DriverOpen, UnreachableDisplayGivesOneLineReason) {
  DisplayVariable restore;
  EXPECT_TRUE(platform::x11::DisplayReachable());
  // The cast gives the list one element type; null stands for an unset variable.
  for (const char* display : {static_cast<const char*>(nullptr), ":4093", "not a display"}) {
    SCOPED_TRACE(display ? display : "(unset)");
    if (display) {
      setenv("DISPLAY", display, 1);
    } else {
      unsetenv("DISPLAY");
    }
    std::string error;
    EXPECT_FALSE(platform::x11::Open(&error));
    EXPECT_FALSE(platform::x11::DisplayReachable());
    // rfind from position 0 can match only at the start, so this asks whether the line begins with
    // the prefix.
    EXPECT_EQ(error.rfind("X11: ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    if (display) {
      EXPECT_NE(error.find(display), std::string::npos) << error;
    }
  }
  // The reason is optional: a null pointer must be accepted. DISPLAY still holds the last name of
  // the loop here, so opening fails as before.
  EXPECT_FALSE(platform::x11::Open(nullptr));
}

TEST_F(X11DriverTest, FailedXRequestIsReportedAndTheProgramGoesOn) {
  HWND hwnd = topLevel(kPlainClass, "Doomed", 100, 100, 300, 200);
  const ::Window xid = findTopLevel("Doomed");
  ASSERT_TRUE(xid);
  XDestroyWindow(inspector_, xid);
  // Makes sure the server has destroyed the window before the driver sends its next request for
  // it.
  XSync(inspector_, False);
  MoveWindow(hwnd, 0, 0, 200, 100, TRUE);
  // X reports errors some time after the request, so the loop runs until the driver has read this
  // one; PumpUntil's regular ticks notice it even if no message follows.
  ASSERT_TRUE(PumpUntil([&] { return !errors().empty(); }));
  const std::string line = errors().front();
  EXPECT_EQ(line.rfind("X11: ", 0), 0u) << line;
  EXPECT_NE(line.find("BadWindow"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  // Destroying the window the server no longer has fails too; the driver
  // hears of it by the time its connection is closed (a round trip), so
  // that is what this test waits for before leaving those errors behind.
  DestroyWindow(hwnd);
  // Stopped here so that the last errors arrive before the list is cleared; TearDown's own
  // StopDriver then finds the driver already stopped.
  platform::StopDriver();
  clearErrors();
}

TEST(X11DriverConnection, LostDisplayEndsTheMessageLoopInsteadOfTheProcess) {
  DisplayVariable restore;
  // A server of this test's own, since stopping the shared one would take it from the other tests.
  XvfbServer server;
  ASSERT_TRUE(server.running()) << server.error();
  setenv("DISPLAY", server.display().c_str(), 1);
  std::vector<std::string> errors;
  std::mutex errorsMutex;
  // The sink refers to locals of this test, so it has to be removed before they go out of scope.
  platform::SetDriverErrorSink([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(errorsMutex);
    errors.push_back(line);
  });
  std::string error;
  std::unique_ptr<platform::Driver> driver = platform::x11::Open(&error);
  ASSERT_TRUE(driver) << error;
  platform::InstallDriver(std::move(driver));
  Recorder seen;
  // This test does not use the fixture, so it sets recorder itself, before the first window
  // exists.
  recorder = &seen;
  WNDCLASS windowClass{};
  windowClass.lpfnWndProc = TestWindowProc;
  windowClass.lpszClassName = kPlainClass;
  ASSERT_NE(RegisterClass(&windowClass), 0);
  const HWND orphan = CreateWindowEx(0, kPlainClass, "Orphan", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                     200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(orphan);
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);

  // The queue was emptied above, so the loop below has to find out about the lost connection
  // itself.
  server.stop();
  BOOL result = TRUE;
  while ((result = GetMessage(&msg, nullptr, 0, 0)) > 0) DispatchMessage(&msg);
  // -1 means an error, while 0 would mean WM_QUIT: the program can tell a lost display from a
  // normal end.
  EXPECT_EQ(result, -1);
  EXPECT_EQ(GetLastError(), ERROR_CONNECTION_ABORTED);
  // Work queued for the window does not keep the loop going: nobody sees it.
  InvalidateRect(orphan, nullptr, TRUE);
  SetTimer(orphan, 1, 1, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the timer is due
  // Reset before each call, so the code checked afterwards was set by that call and is not left
  // over from an earlier one.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(GetLastError(), ERROR_CONNECTION_ABORTED);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(WaitMessage());  // an idle loop's wait ends too
  EXPECT_EQ(GetLastError(), ERROR_CONNECTION_ABORTED);
  // Asking again gives the same answer, so a loop that calls GetMessage once more does not hang.
  EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), -1);
  // The driver goes first, while the sink and recorder it may still use exist; only then are both
  // taken away.
  platform::StopDriver();
  platform::SetDriverErrorSink({});
  recorder = nullptr;
  // Both of the driver's connections broke; the user is told once.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors.front().find("lost the connection"), std::string::npos) << errors.front();
}

}  // namespace
