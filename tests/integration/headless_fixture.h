// A headless driver per test, a form with a solid background and GL child
// windows that draw whatever the test gives them.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "headless_driver.h"
#include "message_wait_cases.h"
#include "pixel_format_request.h"
#include "platform_driver.h"
#include "winapi.h"

namespace integration {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

inline Rgb PixelAt(const platform::Image& image, int x, int y) {
  const unsigned char* p = image.rgb.data() + (static_cast<std::size_t>(y) * image.width + x) * 3;
  return Rgb{p[0], p[1], p[2]};
}

constexpr Rgb kFormColour{30, 90, 200};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};

// A GL child window: its DC, context, and what it draws on WM_PAINT (then
// SwapBuffers). The drawing gets the client size.
struct GLView {
  HWND hwnd = nullptr;
  HDC dc = nullptr;
  HGLRC context = nullptr;
  int format = 0;
  std::function<void(int width, int height)> draw;
  int paints = 0;
};

inline LRESULT GLViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProc(hwnd, message, wParam, lParam);
  PAINTSTRUCT paint;
  BeginPaint(hwnd, &paint);
  auto* view = reinterpret_cast<GLView*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (view && view->draw) {
    RECT client;
    GetClientRect(hwnd, &client);
    wglMakeCurrent(view->dc, view->context);
    glViewport(0, 0, client.right, client.bottom);
    view->draw(client.right, client.bottom);
    SwapBuffers(view->dc);
    ++view->paints;
  }
  EndPaint(hwnd, &paint);
  return 0;
}

// Pixel coordinates with the origin at the bottom left, one unit a pixel.
inline void PixelProjection(int width, int height) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width, 0, height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

inline void Clear(const Rgb& colour) {
  glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

class HeadlessTest : public ::testing::Test {
 protected:
  static constexpr const char* kFormClass = "TestForm";
  static constexpr const char* kViewClass = "TestGLView";

  void SetUp() override {
    std::string error;
    std::unique_ptr<platform::Driver> driver = platform::headless::Open(&error);
    ASSERT_TRUE(driver) << error;
    platform::InstallDriver(std::move(driver));

    WNDCLASS form{};
    form.lpfnWndProc = DefWindowProc;
    form.hbrBackground = CreateSolidBrush(RGB(kFormColour.r, kFormColour.g, kFormColour.b));
    form.lpszClassName = kFormClass;
    ASSERT_NE(RegisterClass(&form), 0);
    WNDCLASS view{};
    view.style = CS_OWNDC;
    view.lpfnWndProc = GLViewProc;
    view.lpszClassName = kViewClass;
    ASSERT_NE(RegisterClass(&view), 0);
  }

  void TearDown() override { platform::StopDriver(); }

  // A hidden form whose client area is width x height (the driver adds the
  // frame of a captioned window: 4 px left, right and bottom, 23 px on top).
  HWND createForm(int width, int height) {
    return CreateWindowEx(0, kFormClass, "Form", WS_OVERLAPPEDWINDOW, 100, 100, width + 8,
                          height + 27, nullptr, nullptr, nullptr, nullptr);
  }

  // A visible GL child at x, y with the first format ChoosePixelFormat gives
  // for double or single buffering; its context is left current.
  std::unique_ptr<GLView> createView(HWND parent, int x, int y, int width, int height,
                                     bool doubleBuffered = true) {
    auto view = std::make_unique<GLView>();
    view->hwnd = CreateWindowEx(0, kViewClass, "", WS_CHILD | WS_VISIBLE, x, y, width, height,
                                parent, nullptr, nullptr, nullptr);
    EXPECT_TRUE(view->hwnd);
    view->dc = GetDC(view->hwnd);
    const PIXELFORMATDESCRIPTOR wanted = glpanel::test::PixelFormatRequest(
        PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (doubleBuffered ? PFD_DOUBLEBUFFER : 0), 24, 16);
    view->format = ChoosePixelFormat(view->dc, &wanted);
    EXPECT_NE(view->format, 0);
    EXPECT_TRUE(SetPixelFormat(view->dc, view->format, &wanted));
    view->context = wglCreateContext(view->dc);
    EXPECT_TRUE(view->context);
    EXPECT_TRUE(wglMakeCurrent(view->dc, view->context));
    SetWindowLongPtr(view->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view.get()));
    return view;
  }

  // Dispatches what is pending (waiting for timers) until GetMessage begins
  // a wait that only another thread could end; true when it got that far.
  static bool runUntilIdle() {
    MSG msg;
    while (glpanel::test::GetMessageUntilIdle(&msg) > 0) DispatchMessage(&msg);
    return msg.message == WM_QUIT && msg.wParam == glpanel::test::kIdle;
  }

  static platform::Image capture(HWND hwnd) {
    platform::Image image;
    EXPECT_TRUE(platform::CurrentDriver()->captureClientArea(hwnd, &image));
    return image;
  }
};

}  // namespace integration
