// The X11 driver's input: X events sent to a window (as the server would
// deliver them, with their times, positions and modifier state) become the
// messages its window procedure sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "call_log.h"
#include "platform_driver.h"
#include "winapi.h"
#include "x11_driver.h"
#include "x11_inspect.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

Lines* seen = nullptr;
std::vector<unsigned>* scanCodes = nullptr;  // each WM_KEYDOWN's, with bit 8 for an extended key

std::string Name(UINT message) {
  switch (message) {
    case WM_MOUSEMOVE: return "WM_MOUSEMOVE";
    case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
    case WM_LBUTTONUP: return "WM_LBUTTONUP";
    case WM_LBUTTONDBLCLK: return "WM_LBUTTONDBLCLK";
    case WM_RBUTTONDOWN: return "WM_RBUTTONDOWN";
    case WM_RBUTTONUP: return "WM_RBUTTONUP";
    case WM_MOUSEWHEEL: return "WM_MOUSEWHEEL";
    case WM_MOUSEHWHEEL: return "WM_MOUSEHWHEEL";
    case WM_KEYDOWN: return "WM_KEYDOWN";
    case WM_KEYUP: return "WM_KEYUP";
    case WM_CHAR: return "WM_CHAR";
    case WM_SYSKEYDOWN: return "WM_SYSKEYDOWN";
    case WM_SYSKEYUP: return "WM_SYSKEYUP";
    case WM_SYSCHAR: return "WM_SYSCHAR";
    default: return "";
  }
}

// Input messages as "hwndN WM_X wParam x,y"; the wheel's wParam as its
// delta; key messages with lParam's top three bits (context, previous
// state, transition) as a number.
LRESULT InputProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const std::string name = Name(message);
  if (seen && !name.empty()) {
    std::string line = platform::HandleName(hwnd) + " " + name + " ";
    const bool wheel = message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL;
    line += wheel ? std::to_string(GET_WHEEL_DELTA_WPARAM(wParam)) : std::to_string(wParam);
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST) {
      line += " " + std::to_string((static_cast<std::uintptr_t>(lParam) >> 29) & 7);
    } else {
      line += " " + std::to_string(GET_X_LPARAM(lParam)) + "," + std::to_string(GET_Y_LPARAM(lParam));
    }
    seen->push_back(line);
  }
  if (scanCodes && message == WM_KEYDOWN) scanCodes->push_back((static_cast<std::uintptr_t>(lParam) >> 16) & 0x1FF);
  // A control takes the capture while the left button is down, as controls do.
  if (message == WM_LBUTTONDOWN) SetCapture(hwnd);
  if (message == WM_LBUTTONUP) ReleaseCapture();
  if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) return 1;
  return DefWindowProc(hwnd, message, wParam, lParam);
}

class X11InputTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::string error;
    std::unique_ptr<platform::Driver> driver = platform::x11::Open(&error);
    ASSERT_TRUE(driver) << error;
    platform::InstallDriver(std::move(driver));
    inspector_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(inspector_);
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &InputProc;
    wc.lpszClassName = "InputWindow";
    ASSERT_NE(RegisterClass(&wc), 0);
    // Outer 408 x 327 at (100, 100): the client area, the X window, is 400 x
    // 300 at (104, 123) on the screen.
    form_ = CreateWindowEx(0, "InputWindow", "Input test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 408, 327,
                           nullptr, nullptr, nullptr, nullptr);
    panel_ = CreateWindowEx(0, "InputWindow", "", WS_CHILD | WS_VISIBLE, 10, 20, 200, 100, form_, nullptr,
                            nullptr, nullptr);
    ASSERT_TRUE(form_ && panel_);
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!(xid_ = glpanel::test::FindViewableTopLevel(inspector_, "Input test"))) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the window never became viewable";
      Drain();
      std::this_thread::sleep_for(5ms);
    }
    // Keys go to the focus; with none they would come as system keys.
    SetFocus(form_);
    Drain();
    seen = &lines_;
  }
  void TearDown() override {
    seen = nullptr;
    if (inspector_) XCloseDisplay(inspector_);
    platform::StopDriver();
  }

  static void Drain() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }

  // Dispatches until every event sent so far has been handled: a key the
  // cases never use (F12) follows them, and a client gets the events sent to
  // it in order, so once its release has come nothing sent before it is
  // still on its way. The marker's own messages are left out. (The wait is
  // a watchdog against hangs, not a speed requirement.)
  void Collect() {
    SendKey(true, XK_F12, 9000);
    SendKey(false, XK_F12, 9001);
    const std::string down = "hwnd1 WM_KEYDOWN " + std::to_string(VK_F12) + " 0";
    const std::string up = "hwnd1 WM_KEYUP " + std::to_string(VK_F12) + " 6";
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::find(lines_.begin(), lines_.end(), up) == lines_.end()) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the marker key never came";
      Drain();
      std::this_thread::sleep_for(2ms);
    }
    std::erase_if(lines_, [&](const std::string& line) { return line == down || line == up; });
  }

  // Events as the server reports them to the top-level window (pointer
  // positions in its client area, also beyond it while grabbed).
  void SendButton(bool press, unsigned button, int x, int y, Time time, unsigned state = 0) {
    XEvent event{};
    XButtonEvent& b = event.xbutton;
    b.type = press ? ButtonPress : ButtonRelease;
    b.window = xid_;
    b.root = DefaultRootWindow(inspector_);
    b.time = timeBase_ + time;
    b.x = x;
    b.y = y;
    b.x_root = 104 + x;
    b.y_root = 123 + y;
    b.state = state;
    b.button = button;
    b.same_screen = True;
    Send(event);
  }
  void SendMotion(int x, int y, Time time, unsigned state) {
    XEvent event{};
    XMotionEvent& m = event.xmotion;
    m.type = MotionNotify;
    m.window = xid_;
    m.root = DefaultRootWindow(inspector_);
    m.time = timeBase_ + time;
    m.x = x;
    m.y = y;
    m.x_root = 104 + x;
    m.y_root = 123 + y;
    m.state = state;
    m.same_screen = True;
    Send(event);
  }
  void SendKey(bool press, KeySym symbol, Time time, unsigned state = 0) {
    XEvent event{};
    XKeyEvent& k = event.xkey;
    k.type = press ? KeyPress : KeyRelease;
    k.display = inspector_;
    k.window = xid_;
    k.root = DefaultRootWindow(inspector_);
    k.time = timeBase_ + time;
    k.state = state;
    k.keycode = XKeysymToKeycode(inspector_, symbol);
    k.same_screen = True;
    Send(event);
  }
  void Send(XEvent& event) {
    XSendEvent(inspector_, xid_, False, 0, &event);
    XFlush(inspector_);
  }

  Display* inspector_ = nullptr;
  Window xid_ = 0;
  Time timeBase_ = 100000;
  HWND form_ = nullptr;
  HWND panel_ = nullptr;
  Lines lines_;
};

struct XCase {
  const char* name;
  std::function<void(X11InputTest&)> send;
  Lines expected;  // hwnd1 the top-level window, hwnd2 its child at (10, 20)
};

TEST_F(X11InputTest, XEventsBecomeMessages) {
  const std::vector<XCase> cases = {
      {"a button on the child, in its client coordinates",
       [](X11InputTest& t) {
         t.SendButton(true, Button1, 15, 25, 1000);
         t.SendButton(false, Button1, 16, 25, 1100, Button1Mask);
       },
       {"hwnd2 WM_LBUTTONDOWN 1 5,5", "hwnd2 WM_LBUTTONUP 0 6,5"}},
      {"the right button; Shift and Control as key state",
       [](X11InputTest& t) {
         t.SendButton(true, Button3, 15, 25, 1000, ShiftMask | ControlMask);
         t.SendButton(false, Button3, 15, 25, 1100, ShiftMask | ControlMask | Button3Mask);
       },
       {"hwnd2 WM_RBUTTONDOWN 14 5,5", "hwnd2 WM_RBUTTONUP 12 5,5"}},
      {"a drag out of the window under capture keeps reporting to the child",
       [](X11InputTest& t) {
         t.SendButton(true, Button1, 15, 25, 1000);
         t.SendMotion(-30, 400, 1050, Button1Mask);
         t.SendButton(false, Button1, -30, 400, 1100, Button1Mask);
       },
       {"hwnd2 WM_LBUTTONDOWN 1 5,5", "hwnd2 WM_MOUSEMOVE 1 -40,380", "hwnd2 WM_LBUTTONUP 0 -40,380"}},
      {"buttons 4 to 7 are wheel notches at the screen position; their releases are nothing",
       [](X11InputTest& t) {
         for (unsigned button : {4u, 5u, 6u, 7u}) {
           t.SendButton(true, button, 15, 25, 1000);
           t.SendButton(false, button, 15, 25, 1001);
         }
       },
       {"hwnd2 WM_MOUSEWHEEL 120 119,148", "hwnd2 WM_MOUSEWHEEL -120 119,148", "hwnd2 WM_MOUSEHWHEEL -120 119,148",
        "hwnd2 WM_MOUSEHWHEEL 120 119,148"}},
      {"a double-click just inside the time (under 500 ms) and the box (1 px off)",
       [](X11InputTest& t) {
         t.SendButton(true, Button1, 15, 25, 1000);
         t.SendButton(false, Button1, 15, 25, 1050, Button1Mask);
         t.SendButton(true, Button1, 16, 26, 1499);
       },
       {"hwnd2 WM_LBUTTONDOWN 1 5,5", "hwnd2 WM_LBUTTONUP 0 5,5", "hwnd2 WM_LBUTTONDBLCLK 1 6,6"}},
      {"just outside the time",
       [](X11InputTest& t) {
         t.SendButton(true, Button1, 15, 25, 1000);
         t.SendButton(false, Button1, 15, 25, 1050, Button1Mask);
         t.SendButton(true, Button1, 15, 25, 1500);
       },
       {"hwnd2 WM_LBUTTONDOWN 1 5,5", "hwnd2 WM_LBUTTONUP 0 5,5", "hwnd2 WM_LBUTTONDOWN 1 5,5"}},
      {"just outside the box",
       [](X11InputTest& t) {
         t.SendButton(true, Button1, 15, 25, 1000);
         t.SendButton(false, Button1, 15, 25, 1050, Button1Mask);
         t.SendButton(true, Button1, 15, 27, 1100);
       },
       {"hwnd2 WM_LBUTTONDOWN 1 5,5", "hwnd2 WM_LBUTTONUP 0 5,5", "hwnd2 WM_LBUTTONDOWN 1 5,7"}},
      {"a held key repeats as presses: the previous-state bit, then the release",
       [](X11InputTest& t) {
         t.SendKey(true, XK_a, 1000);
         t.SendKey(true, XK_a, 1030);
         t.SendKey(false, XK_a, 1040);
       },
       {"hwnd1 WM_KEYDOWN 65 0", "hwnd1 WM_CHAR 97 0", "hwnd1 WM_KEYDOWN 65 2", "hwnd1 WM_CHAR 97 2",
        "hwnd1 WM_KEYUP 65 6"}},
      {"Alt+key: system key messages with the context bit and a WM_SYSCHAR",
       [](X11InputTest& t) {
         t.SendKey(true, XK_x, 1000, Mod1Mask);
         t.SendKey(false, XK_x, 1010, Mod1Mask);
       },
       {"hwnd1 WM_SYSKEYDOWN 88 1", "hwnd1 WM_SYSCHAR 120 1", "hwnd1 WM_SYSKEYUP 88 7"}},
      {"keys map to virtual keys: Shift, F5, arrows, Page Down, Escape",
       [](X11InputTest& t) {
         for (KeySym symbol : {XK_Shift_L, XK_F5, XK_Left, XK_Next, XK_Escape}) {
           t.SendKey(true, symbol, 1000);
           t.SendKey(false, symbol, 1001);
         }
       },
       {"hwnd1 WM_KEYDOWN 16 0", "hwnd1 WM_KEYUP 16 6", "hwnd1 WM_KEYDOWN 116 0", "hwnd1 WM_KEYUP 116 6",
        "hwnd1 WM_KEYDOWN 37 0", "hwnd1 WM_KEYUP 37 6", "hwnd1 WM_KEYDOWN 34 0", "hwnd1 WM_KEYUP 34 6",
        "hwnd1 WM_KEYDOWN 27 0", "hwnd1 WM_CHAR 27 0", "hwnd1 WM_KEYUP 27 6"}},
  };
  for (const XCase& c : cases) {
    SCOPED_TRACE(c.name);
    lines_.clear();
    c.send(*this);
    Collect();
    EXPECT_EQ(lines_, c.expected);
    timeBase_ += 10000;  // the next case's times lie far from these: no double-click across cases
  }
}

TEST_F(X11InputTest, KeysCarryThePCScanCodeOfTheirXKeycode) {
  std::vector<unsigned> scans;
  scanCodes = &scans;
  for (KeySym symbol : {XK_a, XK_Up, XK_KP_Up, XK_Shift_L}) {
    SendKey(true, symbol, 1000);
    SendKey(false, symbol, 1001);
  }
  Collect();
  scanCodes = nullptr;
  // a, Up (extended), the keypad's Up (not), left Shift, and the marker F12.
  EXPECT_EQ(scans, (std::vector<unsigned>{0x1E, 0x148, 0x48, 0x2A, 0x58}));
}

TEST_F(X11InputTest, SetCursorPosMovesTheRealPointer) {
  // The client area's origin is (104, 123) on the screen; the child's (114, 143).
  ASSERT_TRUE(SetCursorPos(114 + 7, 143 + 9));
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (lines_.empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the pointer's move never came";
    Drain();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(lines_.back(), "hwnd2 WM_MOUSEMOVE 0 7,9");
  POINT at{};
  GetCursorPos(&at);
  EXPECT_EQ(at.x, 121);
  EXPECT_EQ(at.y, 152);
}

}  // namespace
