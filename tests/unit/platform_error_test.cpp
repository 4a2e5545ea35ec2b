// Error codes on the recording driver: each failing call of the platform API
// returns its failure value and sets the code USER gives for that failure;
// a call that succeeds, whatever it returns, leaves the code alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform_driver.h"
#include "record_driver.h"
#include "winapi.h"

namespace {

// Runs tables of platform calls against a recording driver and compares both the result of each
// call and the error code it leaves. Check plants kUntouched as the last error before each row, so
// a code left alone can be told from one that was set, even to zero. The fixture supplies a
// visible window, a hidden one, a destroyed one, an open DC and a released DC for the rows to use.
// Rows run in table order on shared state, so some depend on what earlier rows did. The last test
// covers the opposite case, calls whose zero result is a success.
constexpr DWORD kUntouched = 0xDEADu;

// RegisterClass refuses a class with no procedure, so the plain class needs this one even though
// it only hands every message on to the default handling.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// A call, whether it returned what the case expects (its failure value,
// unless the code expected is kUntouched), and the code it leaves.
struct ErrorCase {
  // Printed with a failing row, since all rows share the same two checks in Check.
  const char* name;
  // True means the result was the expected one, not that the call succeeded: a row that expects
  // failure negates the call or compares it with 0 or -1. The call has to happen inside the
  // lambda, because the sentinel is planted just before it runs. Captures by reference are fine,
  // as Check finishes before the test's locals go away.
  std::function<bool()> returnedAsExpected;
  // The code expected after the call; kUntouched marks a row whose call must succeed without
  // setting one.
  DWORD error;
};

// Holds the live and dead handles that the rows use. GoogleTest builds a new fixture for each
// test, so a format set or a driver stopped by one test does not reach the next.
class PlatformErrorTest : public ::testing::Test {
 protected:
  // The driver goes in first because everything after it is a platform call. A failed ASSERT here
  // makes GoogleTest skip the test body, so no row runs on a handle that was not made properly.
  void SetUp() override {
    platform::record::Install();
    WNDCLASS wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "Plain";
    ASSERT_NE(RegisterClass(&wc), 0);
    // Stays alive for the whole test, which also keeps the class "Plain" in use for the row that
    // tries to unregister it.
    top_ = CreateWindowEx(0, "Plain", "top", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr, nullptr, nullptr,
                          nullptr);
    // Made without WS_VISIBLE, so that hiding it later reports that it was already hidden.
    hidden_ = CreateWindowEx(0, "Plain", "hidden", WS_POPUP, 10, 10, 200, 100, nullptr, nullptr, nullptr, nullptr);
    // Made and then destroyed, so the handle is one that used to be valid and not an invented
    // number.
    gone_ = CreateWindowEx(0, "Plain", "gone", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(DestroyWindow(gone_));
    // No pixel format is set on this DC here; the pixel-format rows rely on starting from a window
    // that has none.
    dc_ = GetDC(top_);
    // Taken from a window that stays alive, so a row that uses this DC after its release fails
    // because of the DC and not because of its window.
    goneDC_ = GetDC(hidden_);
    ASSERT_EQ(ReleaseDC(hidden_, goneDC_), 1);
  }
  // When the row that stops the driver has run, this is a second stop.
  void TearDown() override { platform::StopDriver(); }

  // Uses EXPECT and not ASSERT, so one wrong row does not hide the results of those after it.
  static void Check(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
      SCOPED_TRACE(c.name);
      // Planted anew for each row; otherwise a call that forgot to set its code could pass on the
      // one left by the row before.
      SetLastError(kUntouched);
      // The call under test happens here, so the code has to be read after this line and before
      // any other platform call.
      EXPECT_TRUE(c.returnedAsExpected());
      EXPECT_EQ(GetLastError(), c.error);
    }
  }

  HWND top_ = nullptr;
  HWND hidden_ = nullptr;
  // A window handle whose window has been destroyed.
  HWND gone_ = nullptr;
  HDC dc_ = nullptr;
  // A DC handle that was released in SetUp; some rows also cast it to other handle types to get a
  // value of the wrong kind.
  HDC goneDC_ = nullptr;
};

// The expected failure value differs by call: FALSE, NULL or 0 for most, but -1 for GetMessage,
// where 0 would mean WM_QUIT.
TEST_F(PlatformErrorTest, WindowCallsOnAWindowThatIsNotThereSayInvalidWindowHandle) {
  HWND gone = gone_;
  // These are valid places to write to, so the dead window is the only thing wrong with the calls
  // that take them.
  RECT rect{};
  POINT point{};
  PAINTSTRUCT paint{};
  MSG msg{};
  Check({
      {"ShowWindow", [&] { return !ShowWindow(gone, SW_SHOW); }, ERROR_INVALID_WINDOW_HANDLE},
      {"DestroyWindow", [&] { return !DestroyWindow(gone); }, ERROR_INVALID_WINDOW_HANDLE},
      {"SetWindowPos", [&] { return !SetWindowPos(gone, nullptr, 1, 1, 5, 5, SWP_NOZORDER); },
       ERROR_INVALID_WINDOW_HANDLE},
      {"MoveWindow", [&] { return !MoveWindow(gone, 1, 1, 5, 5, TRUE); }, ERROR_INVALID_WINDOW_HANDLE},
      {"SetWindowText", [&] { return !SetWindowText(gone, "x"); }, ERROR_INVALID_WINDOW_HANDLE},
      {"IsWindow", [&] { return !IsWindow(gone); }, ERROR_INVALID_WINDOW_HANDLE},
      {"IsWindowVisible", [&] { return !IsWindowVisible(gone); }, ERROR_INVALID_WINDOW_HANDLE},
      {"IsWindowEnabled", [&] { return !IsWindowEnabled(gone); }, ERROR_INVALID_WINDOW_HANDLE},
      {"GetParent", [&] { return !GetParent(gone); }, ERROR_INVALID_WINDOW_HANDLE},
      {"GetWindowRect", [&] { return !GetWindowRect(gone, &rect); }, ERROR_INVALID_WINDOW_HANDLE},
      {"GetClientRect", [&] { return !GetClientRect(gone, &rect); }, ERROR_INVALID_WINDOW_HANDLE},
      {"MapWindowPoints", [&] { return MapWindowPoints(gone, nullptr, &point, 1) == 0; },
       ERROR_INVALID_WINDOW_HANDLE},
      {"ClientToScreen", [&] { return !ClientToScreen(gone, &point); }, ERROR_INVALID_WINDOW_HANDLE},
      {"ScreenToClient", [&] { return !ScreenToClient(gone, &point); }, ERROR_INVALID_WINDOW_HANDLE},
      {"SetWindowLongPtr", [&] { return SetWindowLongPtr(gone, GWLP_USERDATA, 5) == 0; },
       ERROR_INVALID_WINDOW_HANDLE},
      {"GetWindowLongPtr", [&] { return GetWindowLongPtr(gone, GWLP_USERDATA) == 0; }, ERROR_INVALID_WINDOW_HANDLE},
      {"SendMessage", [&] { return SendMessage(gone, WM_USER, 0, 0) == 0; }, ERROR_INVALID_WINDOW_HANDLE},
      {"PostMessage", [&] { return !PostMessage(gone, WM_USER, 0, 0); }, ERROR_INVALID_WINDOW_HANDLE},
      // A filter on a window that is not there would wait for ever.
      {"GetMessage", [&] { return GetMessage(&msg, gone, 0, 0) == -1; }, ERROR_INVALID_WINDOW_HANDLE},
      {"PeekMessage", [&] { return !PeekMessage(&msg, gone, 0, 0, PM_REMOVE); }, ERROR_INVALID_WINDOW_HANDLE},
      {"DispatchMessage", [&] {
         // Built by hand, since no message for a dead window could be fetched from the queue.
         const MSG stale{gone, WM_USER, 0, 0, 0, {}};
         // Zero is also an ordinary result of a window procedure, so here the error code is what
         // shows the failure.
         return DispatchMessage(&stale) == 0;
       },
       ERROR_INVALID_WINDOW_HANDLE},
      {"InvalidateRect", [&] { return !InvalidateRect(gone, nullptr, TRUE); }, ERROR_INVALID_WINDOW_HANDLE},
      {"ValidateRect", [&] { return !ValidateRect(gone, nullptr); }, ERROR_INVALID_WINDOW_HANDLE},
      {"UpdateWindow", [&] { return !UpdateWindow(gone); }, ERROR_INVALID_WINDOW_HANDLE},
      {"BeginPaint", [&] { return !BeginPaint(gone, &paint); }, ERROR_INVALID_WINDOW_HANDLE},
      {"EndPaint", [&] { return !EndPaint(gone, &paint); }, ERROR_INVALID_WINDOW_HANDLE},
      {"GetDC", [&] { return !GetDC(gone); }, ERROR_INVALID_WINDOW_HANDLE},
      {"SetFocus", [&] { return !SetFocus(gone); }, ERROR_INVALID_WINDOW_HANDLE},
      {"SetCapture", [&] { return !SetCapture(gone); }, ERROR_INVALID_WINDOW_HANDLE},
      {"EnableWindow", [&] { return !EnableWindow(gone, FALSE); }, ERROR_INVALID_WINDOW_HANDLE},
      {"SetTimer", [&] { return SetTimer(gone, 1, 10, nullptr) == 0; }, ERROR_INVALID_WINDOW_HANDLE},
      {"KillTimer", [&] { return !KillTimer(gone, 1); }, ERROR_INVALID_WINDOW_HANDLE},
      {"CreateWindowEx with it as the parent", [&] {
         // The class exists and the parent is not null, which leaves the dead parent as the only
         // reason to refuse.
         return !CreateWindowEx(0, "Plain", "", WS_CHILD, 0, 0, 5, 5, gone, nullptr, nullptr, nullptr);
       },
       ERROR_INVALID_WINDOW_HANDLE},
  });
}

// Here the window handles are good and an argument, a class or the driver is at fault. The last
// row stops the driver, so new rows belong above it.
TEST_F(PlatformErrorTest, ClassesWindowsAndValuesOutOfRangeSayWhatWasWrong) {
  // Repeats the name registered in SetUp, to provoke the clash.
  WNDCLASS wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "Plain";
  // Zero initialization leaves the procedure null, and the name is otherwise unused, so the
  // missing procedure is the only fault.
  WNDCLASS noProcedure{};
  noProcedure.lpszClassName = "NoProcedure";
  WNDCLASS info{};
  MSG msg{};
  Check({
      {"RegisterClass, the name taken", [&] { return RegisterClass(&wc) == 0; }, ERROR_CLASS_ALREADY_EXISTS},
      {"RegisterClass without a procedure", [&] { return RegisterClass(&noProcedure) == 0; },
       ERROR_INVALID_PARAMETER},
      {"RegisterClass of nothing", [&] { return RegisterClass(nullptr) == 0; }, ERROR_INVALID_PARAMETER},
      {"UnregisterClass, windows of it live", [&] { return !UnregisterClass("Plain", nullptr); },
       ERROR_CLASS_HAS_WINDOWS},
      {"UnregisterClass of no class", [&] { return !UnregisterClass("Nowhere", nullptr); },
       ERROR_CLASS_DOES_NOT_EXIST},
      {"GetClassInfo of no class", [&] { return !GetClassInfo(nullptr, "Nowhere", &info); },
       ERROR_CLASS_DOES_NOT_EXIST},
      {"GetClassInfo into nothing", [&] { return !GetClassInfo(nullptr, "Plain", nullptr); },
       ERROR_INVALID_PARAMETER},
      {"CreateWindowEx of no class", [&] {
         return !CreateWindowEx(0, "Nowhere", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
       },
       ERROR_CLASS_DOES_NOT_EXIST},
      {"CreateWindowEx, a child without a parent", [&] {
         return !CreateWindowEx(0, "Plain", "", WS_CHILD, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
       },
       ERROR_TLW_WITH_WSCHILD},
      {"GetWindowLongPtr of no such value", [&] { return GetWindowLongPtr(top_, 12345) == 0; },
       ERROR_INVALID_INDEX},
      {"SetWindowLongPtr of no such value", [&] { return SetWindowLongPtr(top_, 12345, 1) == 0; },
       ERROR_INVALID_INDEX},
      {"GetClientRect into nothing", [&] { return !GetClientRect(top_, nullptr); }, ERROR_INVALID_PARAMETER},
      {"GetWindowRect into nothing", [&] { return !GetWindowRect(top_, nullptr); }, ERROR_INVALID_PARAMETER},
      {"ClientToScreen of nothing", [&] { return !ClientToScreen(top_, nullptr); }, ERROR_INVALID_PARAMETER},
      {"GetCursorPos into nothing", [&] { return !GetCursorPos(nullptr); }, ERROR_INVALID_PARAMETER},
      {"GetMessage into nothing", [&] { return GetMessage(nullptr, nullptr, 0, 0) == -1; }, ERROR_INVALID_PARAMETER},
      {"PeekMessage into nothing", [&] { return !PeekMessage(nullptr, nullptr, 0, 0, PM_REMOVE); },
       ERROR_INVALID_PARAMETER},
      {"BeginPaint into nothing", [&] { return !BeginPaint(top_, nullptr); }, ERROR_INVALID_PARAMETER},
      {"KillTimer of no timer", [&] { return !KillTimer(top_, 99); }, ERROR_INVALID_PARAMETER},
      {"LoadCursor of no standard shape", [&] { return !LoadCursor(nullptr, "arrow"); },
       ERROR_RESOURCE_NAME_NOT_FOUND},
      {"SetCursorPos where the driver cannot move the pointer", [&] { return !SetCursorPos(5, 5); },
       ERROR_ACCESS_DENIED},
      {"GetMessage without a driver", [&] {
         // Stopping inside the lambda keeps the driver running for the rows above. With no driver
         // the call must return -1 at once.
         platform::StopDriver();
         return GetMessage(&msg, nullptr, 0, 0) == -1;
       },
       ERROR_INVALID_HANDLE},
  });
}

// Row order matters. The rows that need a window without a pixel format come first, then one sets
// format 1, after which format 2 is refused and wglCreateContext(dc) can succeed as an argument of
// the wglMakeCurrent row.
TEST_F(PlatformErrorTest, DeviceContextsObjectsPixelFormatsAndContextsSayWhatWasWrong) {
  HDC dc = dc_, goneDC = goneDC_;
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  // Differs from pfd only in its pixel type, so that alone explains why no format fits.
  PIXELFORMATDESCRIPTOR colourIndex = pfd;
  colourIndex.iPixelType = PFD_TYPE_COLORINDEX;
  const RECT rect{0, 0, 5, 5};
  PALETTEENTRY entries[4] = {};
  // FillRect accepts a system colour index plus one in place of a brush; COLOR_WINDOW is 5, so the
  // value is 6. Going through uintptr_t gives the integer the width of a pointer.
  const HBRUSH kWindowColour = reinterpret_cast<HBRUSH>(std::uintptr_t{COLOR_WINDOW + 1});
  Check({
      {"ReleaseDC of a DC released", [&] { return ReleaseDC(hidden_, goneDC) == 0; }, ERROR_DC_NOT_FOUND},
      {"WindowFromDC of a DC released", [&] { return !WindowFromDC(goneDC); }, ERROR_INVALID_HANDLE},
      {"FillRect on a DC released", [&] { return FillRect(goneDC, &rect, kWindowColour) == 0; },
       ERROR_INVALID_HANDLE},
      {"FillRect of no rectangle", [&] { return FillRect(dc, nullptr, kWindowColour) == 0; },
       ERROR_INVALID_PARAMETER},
      {"DeleteObject of no object", [&] { return !DeleteObject(goneDC); }, ERROR_INVALID_HANDLE},
      {"ChoosePixelFormat on a DC released", [&] { return ChoosePixelFormat(goneDC, &pfd) == 0; },
       ERROR_INVALID_HANDLE},
      {"ChoosePixelFormat of nothing", [&] { return ChoosePixelFormat(dc, nullptr) == 0; }, ERROR_INVALID_PARAMETER},
      {"ChoosePixelFormat, no format fits", [&] { return ChoosePixelFormat(dc, &colourIndex) == 0; },
       ERROR_INVALID_PIXEL_FORMAT},
      {"DescribePixelFormat of format 0", [&] { return DescribePixelFormat(dc, 0, sizeof pfd, &pfd) == 0; },
       ERROR_INVALID_PARAMETER},
      {"GetPixelFormat before one is set", [&] { return GetPixelFormat(dc) == 0; }, ERROR_INVALID_PIXEL_FORMAT},
      {"wglCreateContext before a pixel format", [&] { return !wglCreateContext(dc); }, ERROR_INVALID_PIXEL_FORMAT},
      {"SwapBuffers before a pixel format", [&] { return !SwapBuffers(dc); }, ERROR_INVALID_PIXEL_FORMAT},
      {"SetPixelFormat of no format", [&] { return !SetPixelFormat(dc, 0, &pfd); }, ERROR_INVALID_PIXEL_FORMAT},
      {"SetPixelFormat, the window's first", [&] { return SetPixelFormat(dc, 1, &pfd) != FALSE; }, kUntouched},
      {"SetPixelFormat, another than the window's", [&] { return !SetPixelFormat(dc, 2, &pfd); },
       ERROR_INVALID_PIXEL_FORMAT},
      {"wglCreateContext on a DC released", [&] { return !wglCreateContext(goneDC); }, ERROR_INVALID_HANDLE},
      {"wglMakeCurrent on a DC released", [&] { return !wglMakeCurrent(goneDC, wglCreateContext(dc)); },
       ERROR_INVALID_HANDLE},
      {"wglDeleteContext of no context", [&] { return !wglDeleteContext(reinterpret_cast<HGLRC>(goneDC)); }, ERROR_INVALID_HANDLE},
      {"CreatePalette of no entries", [&] { return !CreatePalette(nullptr); }, ERROR_INVALID_PARAMETER},
      {"SelectPalette of no palette", [&] { return !SelectPalette(dc, reinterpret_cast<HPALETTE>(goneDC), FALSE); },
       ERROR_INVALID_HANDLE},
      {"RealizePalette on a DC released", [&] { return RealizePalette(goneDC) == 0; }, ERROR_INVALID_HANDLE},
      {"GetPaletteEntries of no palette", [&] { return GetPaletteEntries(reinterpret_cast<HPALETTE>(goneDC), 0, 4, entries) == 0; },
       ERROR_INVALID_HANDLE},
  });
}

// Each of these returns what could be taken for a failure (FALSE, 0, NULL)
// and succeeded: the code stays.
TEST_F(PlatformErrorTest, CallsThatSucceedLeaveTheCodeAlone) {
  HWND top = top_, hidden = hidden_;
  POINT point{};
  HDC dc = dc_;
  // Planted once for the whole test and read once at the end, so a single call that sets a code
  // anywhere between fails it.
  SetLastError(kUntouched);
  EXPECT_FALSE(ShowWindow(hidden, SW_HIDE));  // it was hidden
  EXPECT_FALSE(IsWindowVisible(hidden));
  EXPECT_EQ(GetParent(top), nullptr);  // a top-level window
  EXPECT_EQ(MapWindowPoints(top, top, &point, 1), 0);  // no offset
  EXPECT_EQ(SetWindowLongPtr(top, GWLP_USERDATA, 7), 0);  // nothing stored before
  // Read beforehand because SetFocus returns the previous holder, and the test does not assume
  // which window that is.
  const HWND focused = GetFocus();
  EXPECT_EQ(SetFocus(nullptr), focused);  // the window that had it, or none
  EXPECT_EQ(SetCapture(top), nullptr);  // nobody had it
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(RealizePalette(dc), 0u);  // the stock palette changes nothing
  EXPECT_FALSE(EnableWindow(top, TRUE));  // it was enabled
  EXPECT_NE(SetTimer(top, 3, 10, nullptr), 0u);
  EXPECT_TRUE(KillTimer(top, 3));
  MSG msg;
  // The filter admits only WM_USER, which nobody posted, so other pending messages for the window
  // cannot make this return TRUE.
  EXPECT_FALSE(PeekMessage(&msg, top, WM_USER, WM_USER, PM_REMOVE));  // nothing there
  EXPECT_EQ(GetLastError(), kUntouched);
}

}  // namespace
