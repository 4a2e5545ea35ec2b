// Where the real Windows API (run under Wine by tests/wine) showed our core
// doing otherwise, the core was mended; each row here keeps the real
// behaviour on the recording driver, so that the Linux build holds it too.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Controls.h"
#include "call_log.h"
#include "record_driver.h"

namespace {

std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}
std::string Text(const POINT& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

LRESULT CALLBACK RememberMoves(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOVE)
    platform::Log().append("WM_MOVE " + std::to_string(static_cast<std::int16_t>(LOWORD(lParam))) + "," +
                           std::to_string(static_cast<std::int16_t>(HIWORD(lParam))));
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// The program's form and panel as plain windows: the form at 192, 114, 870 x
// 500 with the standard frame, the panel at 48, 40, 681 x 353 in its client
// area, and a window inside the panel at 10, 10.
struct Windows {
  HWND form = nullptr, panel = nullptr, inner = nullptr;
  Windows() {
    WNDCLASS wc{};
    wc.lpfnWndProc = RememberMoves;
    wc.lpszClassName = "Agreement";
    RegisterClass(&wc);
    form = CreateWindowEx(0, "Agreement", "form", WS_OVERLAPPEDWINDOW, 192, 114, 870, 500, nullptr, nullptr,
                          nullptr, nullptr);
    panel = CreateWindowEx(0, "Agreement", "", WS_CHILD | WS_VISIBLE, 48, 40, 681, 353, form, nullptr, nullptr,
                           nullptr);
    inner = CreateWindowEx(0, "Agreement", "", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, panel, nullptr, nullptr,
                           nullptr);
  }
  static std::string WindowRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return Text(r);
  }
};

std::string MovesSent(HWND hwnd) {
  platform::Log().clear();
  platform::Log().enable(true);
  SetWindowPos(hwnd, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  platform::Log().enable(false);
  std::string moves;
  for (const std::string& entry : platform::Log().entriesStartingWith({"WM_MOVE"})) moves += entry + ";";
  return moves;
}

struct Row {
  const char* what;
  std::function<std::string(Windows&)> actual;
  const char* real;  // what the real API does
};

TEST(WindowsAgreement, CoreDoesWhatTheRealApiDoes) {
  const Row rows[] = {
      {"GetWindowRect of a top-level window: on the screen",
       [](Windows& w) { return Windows::WindowRect(w.form); }, "192,114,1062,614"},
      {"GetWindowRect of a child: on the screen too, not in its parent's client area",
       [](Windows& w) { return Windows::WindowRect(w.panel); }, "244,177,925,530"},
      {"GetWindowRect of a grandchild: on the screen",
       [](Windows& w) { return Windows::WindowRect(w.inner); }, "254,187,274,207"},
      {"MapWindowPoints from the screen to a child's client area, and the offset it returns",
       [](Windows& w) {
         POINT p{244, 177};
         const int offset = MapWindowPoints(nullptr, w.panel, &p, 1);
         return Text(p) + " " + std::to_string(static_cast<std::int16_t>(LOWORD(offset))) + "," +
                std::to_string(static_cast<std::int16_t>(HIWORD(offset)));
       },
       "0,0 -244,-177"},
      {"MapWindowPoints between siblings' descendants and their parent",
       [](Windows& w) {
         POINT p{0, 0};
         MapWindowPoints(w.inner, w.form, &p, 1);
         return Text(p);
       },
       "58,50"},
      {"WM_MOVE of a top-level window: its client area's origin on the screen",
       [](Windows& w) { return MovesSent(w.form); }, "WM_MOVE 304,223;"},
      {"WM_MOVE of a child: its client area's origin in its parent's",
       [](Windows& w) { return MovesSent(w.panel); }, "WM_MOVE 300,200;"},
  };
  for (const Row& row : rows) {
    platform::record::Install();
    Windows windows;
    EXPECT_EQ(row.actual(windows), row.real) << row.what;
    platform::StopDriver();
  }
}

// Window sizes as USER holds them, measured under Wine 8 (with a 1280 x 1024
// screen its maximum tracking size is 1292 x 1036; the recording driver's
// screen is 1920 x 1080): a window the user could size is held to the
// maximum tracking size, negative sizes become 0, CreateWindowEx keeps any
// other size (its right edge stopping at the largest coordinate), and
// SetWindowPos and MoveWindow hold every size to 32767.
TEST(WindowsAgreement, WindowSizesAreHeldAsUserHoldsThem) {
  constexpr int kMax = 2147483647;
  enum class Call { Create, SetWindowPos, MoveWindow };
  struct Case {
    const char* what;
    DWORD style;
    Call call;
    int width, height;
    const char* size;  // the window's size afterwards
  } cases[] = {
      {"overlapped", WS_OVERLAPPEDWINDOW, Call::Create, 16000, 16000, "1932x1092"},
      {"overlapped", WS_OVERLAPPEDWINDOW, Call::Create, kMax, kMax, "1932x1092"},
      {"overlapped", WS_OVERLAPPEDWINDOW, Call::SetWindowPos, 16000, 16000, "1932x1092"},
      {"overlapped", WS_OVERLAPPEDWINDOW, Call::MoveWindow, kMax, kMax, "1932x1092"},
      {"overlapped", WS_OVERLAPPEDWINDOW, Call::Create, -5, -7, "0x0"},
      {"overlapped", WS_OVERLAPPEDWINDOW, Call::Create, 870, 500, "870x500"},
      {"caption, no thick frame", WS_OVERLAPPED | WS_CAPTION, Call::Create, 16000, 16000, "1932x1092"},
      {"popup", WS_POPUP, Call::Create, 16000, 16000, "16000x16000"},
      {"popup", WS_POPUP, Call::Create, kMax, kMax, "2147483637x2147483627"},
      {"popup", WS_POPUP, Call::SetWindowPos, kMax, kMax, "32767x32767"},
      {"popup", WS_POPUP, Call::MoveWindow, -kMax - 1, 5, "0x5"},
      {"popup with a thick frame", WS_POPUP | WS_THICKFRAME, Call::SetWindowPos, kMax, kMax, "1932x1092"},
      {"child", WS_CHILD, Call::Create, 16000, 16000, "16000x16000"},
      {"child", WS_CHILD, Call::Create, kMax, kMax, "2147483637x2147483627"},
      {"child", WS_CHILD, Call::SetWindowPos, kMax, kMax, "32767x32767"},
      {"child", WS_CHILD, Call::MoveWindow, -5, -7, "0x0"},
      {"child with a thick frame", WS_CHILD | WS_THICKFRAME, Call::Create, 16000, 16000, "1932x1092"},
  };
  for (const Case& c : cases) {
    platform::record::Install();
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "Sizes";
    RegisterClass(&wc);
    const HWND parent = CreateWindowEx(0, "Sizes", "", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, nullptr, nullptr,
                                       nullptr, nullptr);
    const bool child = (c.style & WS_CHILD) != 0;
    const bool create = c.call == Call::Create;
    const HWND hwnd = CreateWindowEx(0, "Sizes", "", c.style, 10, 20, create ? c.width : 100,
                                     create ? c.height : 100, child ? parent : nullptr, nullptr, nullptr, nullptr);
    if (c.call == Call::SetWindowPos) SetWindowPos(hwnd, nullptr, 10, 20, c.width, c.height, SWP_NOZORDER);
    if (c.call == Call::MoveWindow) MoveWindow(hwnd, 10, 20, c.width, c.height, FALSE);
    RECT r{};
    // A child has no frame; its client rectangle is its size without its place on the screen.
    child ? GetClientRect(hwnd, &r) : GetWindowRect(hwnd, &r);
    const std::string size = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
    const char* calls[] = {"CreateWindowEx", "SetWindowPos", "MoveWindow"};
    EXPECT_EQ(size, c.size) << c.what << ", " << calls[static_cast<int>(c.call)] << " " << c.width << " x "
                            << c.height;
    platform::StopDriver();
  }
}

// The fault the real API showed in the class library: a child control read
// its window's rectangle as if it were in its parent's client area, and so
// took the screen position of its window for its own Left and Top.
TEST(WindowsAgreement, ChildControlKeepsItsBoundsInItsParentsClientArea) {
  platform::record::Install();
  {
    vcl::TWinControl form(nullptr);
    form.SetBounds(192, 114, 870, 500);
    auto* panel = new vcl::TWinControl(&form);
    panel->SetBounds(48, 40, 681, 353);
    panel->SetParent(&form);
    form.HandleNeeded();
    ShowWindow(form.Handle(), SW_SHOW);
    SetWindowPos(panel->Handle(), nullptr, 50, 42, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(panel->GetLeft(), 50);
    EXPECT_EQ(panel->GetTop(), 42);
    EXPECT_EQ(form.GetLeft(), 192);
    EXPECT_EQ(form.GetTop(), 114);
  }
  platform::StopDriver();
}

}  // namespace
