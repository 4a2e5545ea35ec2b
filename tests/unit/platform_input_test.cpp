// Input through the platform core on the recording driver: what drivers
// report becomes the messages a window procedure sees, in order; capture,
// focus, enabling, the cursor and timers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "call_log.h"
#include "message_wait_cases.h"
#include "platform_driver.h"
#include "record_driver.h"
#include "winapi.h"

using platform::HandleName;
using platform::MouseButton;
using Lines = std::vector<std::string>;

namespace {

// Gives the text the expected lines are written in. A message without an entry comes out as its
// decimal number, so WM_MOUSEHWHEEL would show as 526; a case that wants to name a new message
// needs an entry here first.
std::string Name(UINT message) {
  switch (message) {
    case WM_ACTIVATE: return "WM_ACTIVATE";
    case WM_SETFOCUS: return "WM_SETFOCUS";
    case WM_KILLFOCUS: return "WM_KILLFOCUS";
    case WM_ENABLE: return "WM_ENABLE";
    case WM_CAPTURECHANGED: return "WM_CAPTURECHANGED";
    case WM_CONTEXTMENU: return "WM_CONTEXTMENU";
    case WM_TIMER: return "WM_TIMER";
    case WM_USER: return "WM_USER";
    case WM_KEYDOWN: return "WM_KEYDOWN";
    case WM_KEYUP: return "WM_KEYUP";
    case WM_CHAR: return "WM_CHAR";
    case WM_DEADCHAR: return "WM_DEADCHAR";
    case WM_SYSKEYDOWN: return "WM_SYSKEYDOWN";
    case WM_SYSKEYUP: return "WM_SYSKEYUP";
    case WM_SYSCHAR: return "WM_SYSCHAR";
    case WM_MOUSEMOVE: return "WM_MOUSEMOVE";
    case WM_MOUSEWHEEL: return "WM_MOUSEWHEEL";
    case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
    case WM_LBUTTONUP: return "WM_LBUTTONUP";
    case WM_LBUTTONDBLCLK: return "WM_LBUTTONDBLCLK";
    case WM_RBUTTONDOWN: return "WM_RBUTTONDOWN";
    case WM_RBUTTONUP: return "WM_RBUTTONUP";
    default: return std::to_string(message);
  }
}

// Where InputProc writes. A window procedure is a plain function and cannot reach the fixture, so
// SetUp points this at the fixture's lines_ and TearDown sets it back to null; while it is null
// nothing is recorded.
std::vector<std::string>* seen = nullptr;
bool swallowWheel = false;
bool logCursor = false;  // WM_SETCURSOR too, as "hwndN WM_SETCURSOR hwndM hit message"

// Each input message as "hwndN WM_X wParam x,y" (lParam as signed halves;
// key messages show lParam in hex).
LRESULT InputProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool keys = message >= WM_KEYFIRST && message <= WM_KEYLAST;
  // WM_CONTEXTMENU lies outside the mouse range but also carries a point in lParam, so it is
  // counted here to have its coordinates printed.
  const bool mouse = (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_CONTEXTMENU;
  // These carry neither a key's bits nor a point, so their lines end after the wParam part.
  const bool other = message == WM_SETFOCUS || message == WM_KILLFOCUS || message == WM_CAPTURECHANGED ||
                     message == WM_TIMER || message == WM_ACTIVATE || message == WM_ENABLE;
  if (seen && (keys || mouse || other)) {
    std::string line = HandleName(hwnd) + " " + Name(message) + " ";
    if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) {
      // The wheel packs two values in wParam: the signed turn in the high word and the keys held
      // in the low one. One notch back with Shift reads "-120|4".
      line += std::to_string(GET_WHEEL_DELTA_WPARAM(wParam)) + "|" + std::to_string(GET_KEYSTATE_WPARAM(wParam));
    } else if (message == WM_SETFOCUS || message == WM_KILLFOCUS || message == WM_CAPTURECHANGED ||
               message == WM_CONTEXTMENU) {
      // WM_CAPTURECHANGED names the window that gains the capture in lParam; the other three name
      // their window in wParam. A null handle reads "NULL".
      line += HandleName(reinterpret_cast<void*>(message == WM_CAPTURECHANGED ? lParam : wParam));
    } else {
      line += std::to_string(wParam);
    }
    if (keys) {
      // The text is a space, "0x" and eight digits, 11 characters and the terminator, so 16 bytes
      // are enough.
      char hex[16];
      std::snprintf(hex, sizeof hex, " 0x%08X", static_cast<unsigned>(lParam));
      line += hex;
    } else if (mouse) {
      // The halves must be read as signed: under capture an x of -40 is possible, and as an
      // unsigned word it would read 65496.
      line += " " + std::to_string(GET_X_LPARAM(lParam)) + "," + std::to_string(GET_Y_LPARAM(lParam));
    }
    // The line is added before DefWindowProc runs. When that passes the message on to the parent,
    // the parent's line therefore follows the child's, which is the order the cases expect.
    seen->push_back(line);
  }
  if (seen && logCursor && message == WM_SETCURSOR) {
    seen->push_back(HandleName(hwnd) + " WM_SETCURSOR " + HandleName(reinterpret_cast<void*>(wParam)) + " " +
                    std::to_string(LOWORD(lParam)) + " " + Name(HIWORD(lParam)));
  }
  if (message == WM_MOUSEWHEEL && swallowWheel) return 1;
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// Builds a form with two children for each test. A point of the form maps to a child by
// subtracting the child's corner: (15,25) is (5,5) in the panel at (10,20), and (300,30) is
// (50,10) in the other child at (250,20). SetUp puts back all the state the tests change, because
// the table tests call it again for each case.
class PlatformInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected lines name the form hwnd1 in each case, and both classes are registered anew,
    // so the cases rely on Install starting handles and classes over even when a driver is already
    // installed.
    driver_ = &platform::record::Install();
    seen = &lines_;
    swallowWheel = false;
    logCursor = false;
    Register("Dbl", CS_DBLCLKS);
    Register("Plain", 0);
    // The form's client area starts inside its standard frame, at (104, 73)
    // on the screen; the panel's at (114, 93).
    form_ = CreateWindowEx(0, "Plain", "form", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 50, 400, 300, nullptr,
                           nullptr, nullptr, nullptr);
    panel_ = CreateWindowEx(0, "Dbl", "", WS_CHILD | WS_VISIBLE, 10, 20, 200, 100, form_, nullptr, nullptr,
                            nullptr);
    other_ = CreateWindowEx(0, "Plain", "", WS_CHILD | WS_VISIBLE, 250, 20, 100, 100, form_, nullptr, nullptr,
                            nullptr);
    // Takes out what creating the windows left in the queue. Together with the clear below it lets
    // a case start with an empty queue and an empty list.
    Pump();
    // The form starts inactive, as when another program has the keyboard, so
    // that the cases show what activates it.
    platform::NotifyFocus(form_, false);
    lines_.clear();
  }
  void TearDown() override {
    // Cut off first, so that messages arriving while the driver stops are not written to the list.
    seen = nullptr;
    platform::StopDriver();
    platform::Log().enable(false);
  }

  // ASSERT_NE returns from the function it stands in, which therefore has to return void. A
  // failure ends Register only; SetUp goes on.
  static void Register(const char* name, UINT style) {
    WNDCLASS wc{};
    wc.style = style;
    wc.lpfnWndProc = &InputProc;
    wc.lpszClassName = name;
    ASSERT_NE(RegisterClass(&wc), 0);
  }

  // Dispatches everything waiting, as a message loop does.
  static void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // TranslateMessage queues the character a key makes, and the next turn of the loop takes it.
      // That is why WM_CHAR follows its WM_KEYDOWN in the expected lines.
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }

  // Not owned here. Each SetUp replaces it, so a pointer kept from before a SetUp must not be used
  // after it.
  platform::record::RecordDriver* driver_ = nullptr;
  HWND form_ = nullptr;
  HWND panel_ = nullptr;
  HWND other_ = nullptr;
  Lines lines_;
};

// Shorthands for what a driver reports, at points of the form's client area.
void Move(HWND top, int x, int y, DWORD time = 0) { platform::NotifyMouseMove(top, POINT{x, y}, 0, time); }
// Passes no modifiers. The button bit in the expected wParam, 1 for the left and 2 for the right
// button, is added by the core, which keeps track of what is held.
void Press(HWND top, int x, int y, DWORD time, MouseButton button = MouseButton::Left) {
  platform::NotifyMouseButton(top, POINT{x, y}, button, true, 0, time);
}
void Release(HWND top, int x, int y, DWORD time, MouseButton button = MouseButton::Left) {
  platform::NotifyMouseButton(top, POINT{x, y}, button, false, 0, time);
}
// The virtual key also serves as the scan code, so it can be read back from bits 16 to 23 of
// lParam: 'A' is 0x41 and gives 0x00410001. No layout text is passed; the core makes the character
// from the key and Shift.
void Key(HWND top, UINT vk, bool down, unsigned modifiers = 0) {
  platform::NotifyKey(top, vk, vk, down, 0, modifiers, 0);
}
// The focus given before a case's input, its messages left out.
void Focused(HWND hwnd) {
  // SetFocus sends its messages before it returns, so clearing straight afterwards is enough and
  // no Pump is needed.
  SetFocus(hwnd);
  seen->clear();
}

// The input runs first and the queue is pumped afterwards. Calls such as SetCapture send their
// messages at once, while reported mouse and key input waits for the pump, so the expected order
// can differ from the order of the statements. The list must match completely, which also proves
// that nothing else arrived.
struct InputCase {
  const char* name;
  std::function<void(HWND form, HWND panel, HWND other)> input;
  Lines expected;  // with hwnd1 the form, hwnd2 the panel (CS_DBLCLKS), hwnd3 the other child
};

TEST_F(PlatformInputTest, ReportedInputBecomesMessages) {
  const std::vector<InputCase> cases = {
      {"a click on the panel, in its client coordinates",
       [](HWND f, HWND, HWND) {
         // Activation by a click is WM_ACTIVATE with 2; activation by a call, as in the Shift case
         // below, has 1. WM_SETFOCUS names NULL because no window here had the focus before.
         Press(f, 15, 25, 1000);
         Release(f, 16, 25, 1100);
       },
       {"hwnd1 WM_ACTIVATE 2", "hwnd1 WM_SETFOCUS NULL", "hwnd2 WM_LBUTTONDOWN 1 5,5", "hwnd2 WM_LBUTTONUP 0 6,5"}},
      {"moves in a row merge into the last, which goes to the window under the pointer",
       [](HWND f, HWND, HWND) {
         // This point lies over the other child, yet hwnd3 gets nothing: the later moves replace
         // it before it is taken. The last, (21,31), is (11,11) in the panel.
         Move(f, 300, 30);
         Move(f, 20, 30);
         Move(f, 21, 31);
       },
       {"hwnd2 WM_MOUSEMOVE 0 11,11"}},
      {"the window under the pointer is found when the message is taken: a capture set in between holds",
       [](HWND f, HWND p, HWND) {
         // Without the capture this would be (50,10) in hwnd3; with it the point is (300-10,
         // 30-20) in the panel. The activation lines come before the earlier move because a press
         // activates the form when it is reported, while both mouse messages still wait.
         Move(f, 300, 30);
         Press(f, 300, 30, 10);
         SetCapture(p);
       },
       {"hwnd1 WM_ACTIVATE 2", "hwnd1 WM_SETFOCUS NULL", "hwnd2 WM_MOUSEMOVE 0 290,10",
        "hwnd2 WM_LBUTTONDOWN 1 290,10"}},
      {"a drag out of the window under capture keeps reporting, with negative coordinates",
       [](HWND f, HWND p, HWND) {
         Press(f, 15, 25, 1000);
         SetCapture(p);
         // Relative to the panel this is (-30-10, 400-20), or (-40,380). The wParam of 1 in the
         // move shows the left button as held.
         Move(f, -30, 400);
         Release(f, -30, 400, 1200);
       },
       {"hwnd1 WM_ACTIVATE 2", "hwnd1 WM_SETFOCUS NULL", "hwnd2 WM_LBUTTONDOWN 1 5,5",
        "hwnd2 WM_MOUSEMOVE 1 -40,380", "hwnd2 WM_LBUTTONUP 0 -40,380"}},
      {"the wheel: notches of 120 at the screen position; unhandled it goes to the parent",
       [](HWND f, HWND, HWND) {
         // Wheel messages carry screen coordinates: the form's client corner (104,73) plus (15,25)
         // is (119,98). The parent gets the same numbers, since the point does not depend on the
         // receiving window.
         platform::NotifyMouseWheel(f, POINT{15, 25}, -120, false, platform::kShiftDown, 0);
       },
       {"hwnd2 WM_MOUSEWHEEL -120|4 119,98", "hwnd1 WM_MOUSEWHEEL -120|4 119,98"}},
      {"a double-click just inside the time and the box: 1 px off, 1 ms early",
       [](HWND f, HWND, HWND) {
         // The time runs from press to press, here 1499 - 1000 = 499 ms against a limit of 500.
         // The release in between does not restart it.
         Press(f, 15, 25, 1000);
         Release(f, 15, 25, 1050);
         Press(f, 16, 26, 1499);
       },
       {"hwnd1 WM_ACTIVATE 2", "hwnd1 WM_SETFOCUS NULL", "hwnd2 WM_LBUTTONDOWN 1 5,5", "hwnd2 WM_LBUTTONUP 0 5,5",
        "hwnd2 WM_LBUTTONDBLCLK 1 6,6"}},
      {"a second press at the double-click time is a press",
       [](HWND f, HWND, HWND) {
         // Exactly 500 ms after the first press is already too late, so the comparison is strict.
         Press(f, 15, 25, 1000);
         Release(f, 15, 25, 1050);
         Press(f, 15, 25, 1500);
       },
       {"hwnd1 WM_ACTIVATE 2", "hwnd1 WM_SETFOCUS NULL", "hwnd2 WM_LBUTTONDOWN 1 5,5", "hwnd2 WM_LBUTTONUP 0 5,5",
        "hwnd2 WM_LBUTTONDOWN 1 5,5"}},
      {"a second press 2 px off, outside the box, is a press",
       [](HWND f, HWND, HWND) {
         // Only y differs, 27 against 25, and the 100 ms are well within the time, so the distance
         // alone decides.
         Press(f, 15, 25, 1000);
         Release(f, 15, 25, 1050);
         Press(f, 15, 27, 1100);
       },
       {"hwnd1 WM_ACTIVATE 2", "hwnd1 WM_SETFOCUS NULL", "hwnd2 WM_LBUTTONDOWN 1 5,5", "hwnd2 WM_LBUTTONUP 0 5,5",
        "hwnd2 WM_LBUTTONDOWN 1 5,7"}},
      {"no double-click for a class without CS_DBLCLKS, nor for another button",
       [](HWND f, HWND, HWND) {
         // The second press comes after 20 ms at the same point, so only the class style keeps it
         // from being a double-click. The left press on the panel at 1040 then starts a new count,
         // and the right one at 1060 fails only because the button differs.
         Press(f, 300, 30, 1000);
         Release(f, 300, 30, 1010);
         Press(f, 300, 30, 1020);
         Release(f, 300, 30, 1030);
         Press(f, 15, 25, 1040);
         Release(f, 15, 25, 1050);
         Press(f, 15, 25, 1060, MouseButton::Right);
       },
       {"hwnd1 WM_ACTIVATE 2", "hwnd1 WM_SETFOCUS NULL", "hwnd3 WM_LBUTTONDOWN 1 50,10", "hwnd3 WM_LBUTTONUP 0 50,10",
        "hwnd3 WM_LBUTTONDOWN 1 50,10", "hwnd3 WM_LBUTTONUP 0 50,10", "hwnd2 WM_LBUTTONDOWN 1 5,5",
        "hwnd2 WM_LBUTTONUP 0 5,5", "hwnd2 WM_RBUTTONDOWN 2 5,5"}},
      {"the right button's release makes WM_CONTEXTMENU, which goes up to the parent",
       [](HWND f, HWND, HWND) {
         // The parent's line still names hwnd2 in wParam, so a handler there can tell which window
         // was clicked. The position is in screen coordinates, as for the wheel.
         Press(f, 15, 25, 1000, MouseButton::Right);
         Release(f, 15, 25, 1010, MouseButton::Right);
       },
       {"hwnd1 WM_ACTIVATE 2", "hwnd1 WM_SETFOCUS NULL", "hwnd2 WM_RBUTTONDOWN 2 5,5", "hwnd2 WM_RBUTTONUP 0 5,5",
        "hwnd2 WM_CONTEXTMENU hwnd2 119,98", "hwnd1 WM_CONTEXTMENU hwnd2 119,98"}},
      {"a held key repeats with the previous-state bit; the release sets bits 30 and 31",
       [](HWND f, HWND, HWND) {
         Focused(f);
         // The low word is the repeat count 1 and 0x41 the scan code. The second press adds bit
         // 30, giving 0x40410001, and the release adds bit 31 as well, giving 0xC0410001. Each
         // WM_CHAR copies the lParam of its key.
         Key(f, 'A', true);
         Key(f, 'A', true);
         Key(f, 'A', false);
       },
       {"hwnd1 WM_KEYDOWN 65 0x00410001", "hwnd1 WM_CHAR 97 0x00410001", "hwnd1 WM_KEYDOWN 65 0x40410001",
        "hwnd1 WM_CHAR 97 0x40410001", "hwnd1 WM_KEYUP 65 0xC0410001"}},
      {"Alt+key is a system key with the context bit, and types a WM_SYSCHAR; Alt's release is then WM_KEYUP",
       [](HWND f, HWND, HWND) {
         Focused(f);
         // Bit 29 is the context bit: 0x20000000 with scan code 0x12 gives 0x20120001. Alt's
         // release is reported without the modifier, so bit 29 is clear in 0xC0120001, while X
         // released under Alt has all three top bits, 0xE0580001.
         Key(f, VK_MENU, true, platform::kAltDown);
         Key(f, 'X', true, platform::kAltDown);
         Key(f, 'X', false, platform::kAltDown);
         Key(f, VK_MENU, false);
       },
       {"hwnd1 WM_SYSKEYDOWN 18 0x20120001", "hwnd1 WM_SYSKEYDOWN 88 0x20580001", "hwnd1 WM_SYSCHAR 120 0x20580001",
        "hwnd1 WM_SYSKEYUP 88 0xE0580001", "hwnd1 WM_KEYUP 18 0xC0120001"}},
      {"Alt pressed and released alone: both system keys; with Ctrl held, neither",
       [](HWND f, HWND, HWND) {
         Focused(f);
         Key(f, VK_MENU, true, platform::kAltDown);
         Key(f, VK_MENU, false);
         // Ctrl is never released here, so it is still held at both Alt reports that follow. Alt's
         // press then becomes a plain WM_KEYDOWN but keeps the context bit, 0x20120001.
         Key(f, VK_CONTROL, true, platform::kControlDown);
         Key(f, VK_MENU, true, platform::kControlDown | platform::kAltDown);
         Key(f, VK_MENU, false, platform::kControlDown);
       },
       {"hwnd1 WM_SYSKEYDOWN 18 0x20120001", "hwnd1 WM_SYSKEYUP 18 0xC0120001", "hwnd1 WM_KEYDOWN 17 0x00110001",
        "hwnd1 WM_KEYDOWN 18 0x20120001", "hwnd1 WM_KEYUP 18 0xC0120001"}},
      {"with no focus, keys reach the window as system keys, without the Alt bit",
       [](HWND f, HWND, HWND) {
         // Focused is left out on purpose, as SetUp leaves the form inactive. The missing bit 29,
         // 0x004B0001 and not 0x204B0001, is how a program tells this from Alt+K.
         Key(f, 'K', true);
         Key(f, 'K', false);
       },
       {"hwnd1 WM_SYSKEYDOWN 75 0x004B0001", "hwnd1 WM_SYSCHAR 107 0x004B0001", "hwnd1 WM_SYSKEYUP 75 0xC04B0001"}},
      {"the scan code the driver gives, an extended key's with bit 24",
       [](HWND f, HWND, HWND) {
         Focused(f);
         platform::NotifyKey(f, 'A', 0x1E, true, 0, 0, 0);
         // Bit 8 of the driver's code marks the extended key. Shifted up by 16 it lands on bit 24:
         // 0x148 becomes 0x01480000. The arrow key makes no character.
         platform::NotifyKey(f, VK_UP, 0x148, true, 0, 0, 0);
       },
       {"hwnd1 WM_KEYDOWN 65 0x001E0001", "hwnd1 WM_CHAR 97 0x001E0001", "hwnd1 WM_KEYDOWN 38 0x01480001"}},
      {"Shift makes capitals; keys go to the focus",
       [](HWND f, HWND p, HWND) {
         // Not done with Focused, so that the messages show: the form is activated and takes the
         // focus itself before it passes to the panel.
         SetFocus(p);
         Key(f, VK_SHIFT, true, platform::kShiftDown);
         Key(f, 'B', true, platform::kShiftDown);
       },
       {"hwnd1 WM_ACTIVATE 1", "hwnd1 WM_SETFOCUS NULL", "hwnd1 WM_KILLFOCUS hwnd2", "hwnd2 WM_SETFOCUS hwnd1",
        "hwnd2 WM_KEYDOWN 16 0x00100001",
        "hwnd2 WM_KEYDOWN 66 0x00420001", "hwnd2 WM_CHAR 66 0x00420001"}},
      {"a disabled window, or the child of one, takes no mouse or key input",
       [](HWND f, HWND p, HWND) {
         EnableWindow(p, FALSE);
         // The panel is disabled, yet the press still activates the form. No button message
         // follows, and it does not fall through to the parent either.
         Press(f, 15, 25, 1000);
         EnableWindow(f, FALSE);  // takes the focus from the form
         Key(f, 'A', true);
         // The window at this point is enabled itself; the disabled form above it is what stops
         // the press.
         Press(f, 300, 30, 1100);
       },
       {"hwnd2 WM_ENABLE 0", "hwnd1 WM_ACTIVATE 2", "hwnd1 WM_SETFOCUS NULL", "hwnd1 WM_KILLFOCUS NULL",
        "hwnd1 WM_ENABLE 0"}},
      {"the capture moves: the window that had it is told, also when it takes it again",
       [](HWND, HWND p, HWND o) {
         // No window had the capture, so this first call tells nobody. For the same reason the
         // second ReleaseCapture below adds no line.
         SetCapture(p);
         SetCapture(p);
         SetCapture(o);
         ReleaseCapture();
         ReleaseCapture();
       },
       {"hwnd2 WM_CAPTURECHANGED hwnd2", "hwnd2 WM_CAPTURECHANGED hwnd3", "hwnd3 WM_CAPTURECHANGED NULL"}},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    // For the first case this runs on top of the SetUp that gtest has already done. A fresh driver
    // per case keeps held keys, capture and the last press's time from reaching the next one.
    SetUp();
    c.input(form_, panel_, other_);
    Pump();
    // A failed EXPECT lets the loop go on, so TearDown still runs and the remaining cases are
    // checked too.
    EXPECT_EQ(lines_, c.expected);
    TearDown();
  }
  SetUp();  // for the fixture's own TearDown
}

// ShowWindow activates and focuses a top-level window it shows, unless the
// command says not to.
TEST_F(PlatformInputTest, ShowWindowActivatesUnlessTheCommandSaysNot) {
  const struct {
    int command;
    bool activates;
  } cases[] = {{SW_SHOW, true},
               {SW_SHOWNORMAL, true},
               {SW_SHOWNA, false},
               {SW_SHOWNOACTIVATE, false},
               {SW_SHOWMINNOACTIVE, false}};
  for (const auto& c : cases) {
    // Created without WS_VISIBLE, so it is ShowWindow that shows it and decides about activation.
    // It is destroyed at the end of each pass and cannot be the active window of the next.
    HWND popup = CreateWindowEx(0, "Plain", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(popup, c.command);
    EXPECT_EQ(GetActiveWindow() == popup, c.activates) << "command " << c.command;
    EXPECT_EQ(GetFocus() == popup, c.activates) << "command " << c.command;
    DestroyWindow(popup);
  }
}

// Without a capture each mouse message comes after WM_SETCURSOR to its
// window (which hands it to its parent first), naming the press a
// double-click was made of; under a capture none comes.
TEST_F(PlatformInputTest, SetCursorComesBeforeEachMouseMessageWithoutACapture) {
  // SetUp turns this off again, so the other tests do not see the extra lines.
  logCursor = true;
  Move(form_, 15, 25);
  Press(form_, 15, 25, 1000);
  Release(form_, 15, 25, 1010);
  Press(form_, 15, 25, 1020);
  // The press at 1020 has not been released, so the wheel's key state is 1 for the left button.
  platform::NotifyMouseWheel(form_, POINT{15, 25}, -120, false, 0, 1030);
  // Must come before SetCapture. Whether a cursor message is sent is settled when the mouse
  // message is taken, so waiting input would otherwise be handled under the capture.
  Pump();
  SetCapture(panel_);
  Release(form_, 15, 25, 1040);
  Pump();
  // The wParam stays hwnd2 in both, because the form receives the panel's message unchanged. The 1
  // is the hit code for the client area.
  const std::string panelCursor = "hwnd2 WM_SETCURSOR hwnd2 1 ", formCursor = "hwnd1 WM_SETCURSOR hwnd2 1 ";
  EXPECT_EQ(lines_, (Lines{"hwnd1 WM_ACTIVATE 2",
                           "hwnd1 WM_SETFOCUS NULL",
                           panelCursor + "WM_MOUSEMOVE",
                           formCursor + "WM_MOUSEMOVE",
                           "hwnd2 WM_MOUSEMOVE 0 5,5",
                           panelCursor + "WM_LBUTTONDOWN",
                           formCursor + "WM_LBUTTONDOWN",
                           "hwnd2 WM_LBUTTONDOWN 1 5,5",
                           panelCursor + "WM_LBUTTONUP",
                           formCursor + "WM_LBUTTONUP",
                           "hwnd2 WM_LBUTTONUP 0 5,5",
                           panelCursor + "WM_LBUTTONDOWN",
                           formCursor + "WM_LBUTTONDOWN",
                           "hwnd2 WM_LBUTTONDBLCLK 1 5,5",
                           panelCursor + "WM_MOUSEWHEEL",
                           formCursor + "WM_MOUSEWHEEL",
                           "hwnd2 WM_MOUSEWHEEL -120|1 119,98",
                           "hwnd1 WM_MOUSEWHEEL -120|1 119,98",
                           "hwnd2 WM_LBUTTONUP 0 5,5"}));
}

// A press that types what the driver's layout made of it.
void Typed(HWND top, UINT vk, platform::KeyText::Kind kind, std::u32string text) {
  // The text travels with the press only. The driver has already applied the layout, so the core
  // passes on these characters and composes none itself.
  platform::NotifyKey(top, vk, vk, true, platform::KeyText{kind, std::move(text)}, 0, 0);
  platform::NotifyKey(top, vk, vk, false, 0, 0, 0);
}

TEST_F(PlatformInputTest, TypedTextArrivesAsUtf16CharactersAfterItsKey) {
  using platform::KeyText;
  // WM_CHAR carries one UTF-16 unit. U+03B1 fits and reads 945. U+1F596 less 0x10000 is 0xF596:
  // its upper bits 0x3D give 0xD83D, or 55357, and its lower ten bits 0x196 give 0xDD96, or 56726.
  const std::vector<InputCase> cases = {
      {"a character beyond Latin-1 is one WM_CHAR",
       [](HWND f, HWND, HWND) { Typed(f, 'A', KeyText::Characters, U"\u03B1"); },
       {"hwnd1 WM_KEYDOWN 65 0x00410001", "hwnd1 WM_CHAR 945 0x00410001", "hwnd1 WM_KEYUP 65 0xC0410001"}},
      {"a character beyond the BMP is a surrogate pair, high half first",
       [](HWND f, HWND, HWND) { Typed(f, 'P', KeyText::Characters, U"\U0001F596"); },
       {"hwnd1 WM_KEYDOWN 80 0x00500001", "hwnd1 WM_CHAR 55357 0x00500001", "hwnd1 WM_CHAR 56726 0x00500001",
        "hwnd1 WM_KEYUP 80 0xC0500001"}},
      {"a dead key is a WM_DEADCHAR; the key after it types the composed character",
       [](HWND f, HWND, HWND) {
         Typed(f, VK_OEM_7, KeyText::DeadKey, U"\u00B4");
         Typed(f, 'E', KeyText::Characters, U"\u00E9");
       },
       {"hwnd1 WM_KEYDOWN 222 0x00DE0001", "hwnd1 WM_DEADCHAR 180 0x00DE0001", "hwnd1 WM_KEYUP 222 0xC0DE0001",
        "hwnd1 WM_KEYDOWN 69 0x00450001", "hwnd1 WM_CHAR 233 0x00450001", "hwnd1 WM_KEYUP 69 0xC0450001"}},
      {"a key inside a compose sequence types nothing; one press may type several characters",
       [](HWND f, HWND, HWND) {
         Typed(f, 'L', KeyText::Characters, U"");
         // Both characters come from one press, so both carry that press's lParam, 0x00580001.
         Typed(f, 'X', KeyText::Characters, U"\u00B4x");
       },
       {"hwnd1 WM_KEYDOWN 76 0x004C0001", "hwnd1 WM_KEYUP 76 0xC04C0001", "hwnd1 WM_KEYDOWN 88 0x00580001",
        "hwnd1 WM_CHAR 180 0x00580001", "hwnd1 WM_CHAR 120 0x00580001", "hwnd1 WM_KEYUP 88 0xC0580001"}},
      {"each press of a key types its own text, though both wait before the program translates them",
       [](HWND f, HWND, HWND) {
         // Two presses with no release between them, so the second has bit 30 set. The text has to
         // stay with its own message: kept per key, the second would overwrite the first before
         // TranslateMessage ran.
         platform::NotifyKey(f, VK_OEM_7, VK_OEM_7, true, KeyText{KeyText::DeadKey, U"\u00B4"}, 0, 0);
         platform::NotifyKey(f, VK_OEM_7, VK_OEM_7, true, KeyText{KeyText::Characters, U"\u00B4"}, 0, 0);
       },
       {"hwnd1 WM_KEYDOWN 222 0x00DE0001", "hwnd1 WM_DEADCHAR 180 0x00DE0001", "hwnd1 WM_KEYDOWN 222 0x40DE0001",
        "hwnd1 WM_CHAR 180 0x40DE0001"}},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Focused(form_);  // keys with no focus would be system keys
    c.input(form_, panel_, other_);
    Pump();
    EXPECT_EQ(lines_, c.expected);
    TearDown();
  }
  SetUp();  // for the fixture's own TearDown
}

TEST_F(PlatformInputTest, ScriptedInputArrivesThroughTheMessageLoop) {
  // Queued rather than reported now: the driver delivers it when the message loop waits, which
  // tests the path through GetMessage.
  driver_->queueInput([this] { Press(form_, 15, 25, 10); });
  driver_->queueInput([this] { Release(form_, 15, 25, 20); });
  MSG msg;
  std::vector<UINT> got;
  BOOL result;
  DWORD lastTime = 0;
  // The loop ends on 0 and on a negative result alike; the check of wParam after it tells that the
  // end was the idle mark.
  while ((result = glpanel::test::GetMessageUntilIdle(&msg)) > 0) {
    got.push_back(msg.message);
    lastTime = msg.time;
    DispatchMessage(&msg);
  }
  EXPECT_EQ(msg.wParam, glpanel::test::kIdle);  // then it waits for what may still come
  // The activation messages are missing here because they are sent straight to the window
  // procedure and GetMessage never returns them.
  EXPECT_EQ(got, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  EXPECT_EQ(lastTime, 20u);
}

TEST_F(PlatformInputTest, CaptureGrabsThePointerForItsTopLevelWindow) {
  SetCapture(panel_);
  EXPECT_EQ(GetCapture(), panel_);
  // The core remembers the child, while the driver is asked to grab for the top-level form.
  // Destroying the child has to undo both.
  EXPECT_EQ(driver_->captureWindow(), form_);
  DestroyWindow(panel_);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(driver_->captureWindow(), nullptr);
}

TEST_F(PlatformInputTest, CursorFollowsTheWindowUnderThePointer) {
  // The form's class has no cursor: the arrow. A window that sets its own
  // in WM_SETCURSOR wins over it.
  Move(form_, 5, 5);
  // The cursor is chosen when the move is taken from the queue, so the shape can be checked only
  // after pumping.
  Pump();
  EXPECT_EQ(driver_->cursorShape(), 32512);
  SetCursor(LoadCursor(nullptr, IDC_CROSS));
  EXPECT_EQ(driver_->cursorShape(), 32515);
  // The system cursors are found by number, so a name finds none.
  EXPECT_EQ(LoadCursor(nullptr, "arrow"), nullptr);
}

// ---------------------------------------------------------------------------
// Timers

class PlatformTimerTest : public PlatformInputTest {
 protected:
  // The next message GetMessage gives, dispatched; its name. "none" when it
  // would wait for ever.
  std::string Next() {
    // Nothing sleeps for real: waiting moves the driver's clock on to the next timer, which lets
    // the tests compare exact times. With no timer, input or message left the helper reports idle
    // and this gives "none".
    MSG msg;
    if (glpanel::test::GetMessageUntilIdle(&msg) <= 0) return "none";
    DispatchMessage(&msg);
    return Name(msg.message) + (msg.message == WM_TIMER ? " " + std::to_string(msg.wParam) : "");
  }
};

TEST_F(PlatformTimerTest, ATimerTicksEveryIntervalOnTheDriversClock) {
  ASSERT_EQ(SetTimer(form_, 7, 16, nullptr), 7u);  // a window's timer: its id
  EXPECT_EQ(Next(), "WM_TIMER 7");  // GetMessage slept the 16 ms in the driver
  EXPECT_EQ(driver_->nowMs(), 16u);
  EXPECT_EQ(Next(), "WM_TIMER 7");
  EXPECT_EQ(driver_->nowMs(), 32u);
  KillTimer(form_, 7);
  EXPECT_EQ(Next(), "none");
}

TEST_F(PlatformTimerTest, DestroyingATopLevelWindowEndsWhatItsChildrenHad) {
  // Gives the children a timer, the capture, the focus and queued messages, so that destroying the
  // form has to clear state its children own as well as its own.
  SetTimer(panel_, 7, 16, nullptr);
  SetTimer(form_, 8, 16, nullptr);
  SetCapture(panel_);
  SetFocus(panel_);
  PostMessage(panel_, WM_USER, 0, 0);
  PostMessage(other_, WM_USER, 0, 0);
  DestroyWindow(form_);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(driver_->captureWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(Next(), "none");  // no tick and no queued message for a window that is gone
}

TEST_F(PlatformTimerTest, ATimerNeverStarvesInputAndNeverBurstsAfterAStall) {
  SetTimer(form_, 1, 16, nullptr);
  driver_->advanceClock(1000);  // a long handler: 62 ticks' time went by
  Press(form_, 15, 25, 1);
  Release(form_, 15, 25, 2);
  PostMessage(form_, WM_USER, 0, 0);
  // Posted messages come first, then input, then timers, so WM_USER overtakes the clicks reported
  // before it.
  EXPECT_EQ(Next(), "WM_USER");
  EXPECT_EQ(Next(), "WM_LBUTTONDOWN");
  EXPECT_EQ(Next(), "WM_LBUTTONUP");
  EXPECT_EQ(Next(), "WM_TIMER 1");  // one, for all the missed ticks
  const std::uint64_t after = driver_->nowMs();
  // The interval restarts at the late tick. With the clock at 1000 the next one comes at 1016, not
  // at 1008, where the old 16 ms grid would have put it.
  EXPECT_EQ(Next(), "WM_TIMER 1");  // and the next a whole interval later
  EXPECT_EQ(driver_->nowMs(), after + 16);
}

TEST_F(PlatformTimerTest, AFilteredGetMessageWaitsOnlyForTheTimersItWouldTake) {
  SetTimer(nullptr, 0, 10, nullptr);  // due, but not the form's: no busy wait on it
  SetTimer(form_, 3, 50, nullptr);
  driver_->advanceClock(20);
  MSG msg;
  // At 20 ms the thread timer has been due since 10, but the filter on the form excludes it.
  // Counting it would make the wait zero long again and again; left out, the wait is the 30 ms up
  // to 50.
  ASSERT_EQ(GetMessage(&msg, form_, 0, 0), TRUE);
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_EQ(driver_->nowMs(), 50u);  // slept straight to the form's tick
}

TEST_F(PlatformTimerTest, ThreadTimersCallTheirProcedureAndOnTimeTicksDoNotDrift) {
  // Static because the lambda must convert to a plain function pointer and so can capture nothing.
  // They outlive the test, hence the clear before use.
  static std::vector<std::uint64_t> ticks;
  static platform::record::RecordDriver* clock;
  ticks.clear();
  clock = driver_;
  // Without a window the id passed in does not matter; the call picks one, and KillTimer needs
  // that returned value.
  const UINT_PTR id = SetTimer(nullptr, 0, 25, [](HWND, UINT, UINT_PTR, DWORD) { ticks.push_back(clock->nowMs()); });
  ASSERT_NE(id, 0u);
  for (int i = 0; i < 4; ++i) {
    Next();
    // Work ends at 28, yet the next tick is at 50 and not 53: a tick taken on time counts the next
    // from when it was due. Only a late one, as in the stall test, restarts from the present.
    driver_->advanceClock(3);  // each tick's work takes 3 ms
  }
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{25, 50, 75, 100}));
  EXPECT_TRUE(KillTimer(nullptr, id));
  EXPECT_FALSE(KillTimer(nullptr, id));
}

}  // namespace
