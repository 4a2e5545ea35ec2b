// The Wayland driver under a Weston the test program starts inside its own
// Xvfb: what GetMessage waits for and what a program gets through the WGL
// extension functions (the tables every driver's tests run), a GL frame read
// back with the window's picture, and the formats and contexts it offers.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>

#include "message_wait_cases.h"
#include "platform_driver.h"
#include "wayland_driver.h"
#include "weston_server.h"
#include "wgl_program_cases.h"
#include "winapi.h"
#include "xvfb_server.h"

namespace {

constexpr char kGlClass[] = "WaylandGl";

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, message, wParam, lParam);
}

class WaylandDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    std::unique_ptr<platform::Driver> driver = platform::wayland::Open(&error);
    ASSERT_TRUE(driver) << error;
    platform::InstallDriver(std::move(driver));
    WNDCLASS windowClass{};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = Procedure;
    windowClass.lpszClassName = kGlClass;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    ASSERT_NE(RegisterClass(&windowClass), 0);
  }
  void TearDown() override { platform::StopDriver(); }

  static platform::Driver& driver() { return *platform::CurrentDriver(); }

  // The first double-buffered format without samples.
  static int plainFormat() {
    const auto& formats = driver().pixelFormats();
    for (int n = 1; n <= static_cast<int>(formats.size()); ++n) {
      if (driver().pixelFormatExtras(n).samples == 0 && (formats[n - 1].dwFlags & PFD_DOUBLEBUFFER)) return n;
    }
    return 0;
  }

  static HWND withFormat(HWND hwnd, int format) {
    HDC dc = GetDC(hwnd);
    PIXELFORMATDESCRIPTOR descriptor{};
    DescribePixelFormat(dc, format, sizeof descriptor, &descriptor);
    EXPECT_TRUE(SetPixelFormat(dc, format, &descriptor));
    return hwnd;
  }
};

TEST_F(WaylandDriverTest, OffersDoubleBufferedFormatsAndEveryContextCapability) {
  const auto& formats = driver().pixelFormats();
  ASSERT_FALSE(formats.empty());
  for (const PIXELFORMATDESCRIPTOR& each : formats) {
    EXPECT_TRUE(each.dwFlags & PFD_DOUBLEBUFFER) << "a window surface has no front buffer to draw to";
    EXPECT_EQ(each.cColorBits, 24);
  }
  const platform::GLCapabilities offered = driver().glCapabilities();
  EXPECT_TRUE(offered.contextAttributes && offered.profiles && offered.swapControl);
}

// The panel's way: a top-level window with a child that has the pixel
// format; a frame presented there is read back with the parent's background
// around it, once a capture asked for the child's frames.
TEST_F(WaylandDriverTest, CaptureShowsTheChildsFrameInItsParentsPicture) {
  HWND form = CreateWindowEx(0, kGlClass, "Form", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 208, 127, nullptr,
                             nullptr, nullptr, nullptr);
  ASSERT_TRUE(form);
  HWND panel = withFormat(CreateWindowEx(0, kGlClass, "", WS_CHILD | WS_VISIBLE, 20, 10, 100, 50, form, nullptr,
                                         nullptr, nullptr),
                          plainFormat());
  HDC dc = GetDC(panel);
  HGLRC context = wglCreateContext(dc);
  ASSERT_TRUE(context);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  platform::Image image;
  ASSERT_TRUE(driver().captureClientArea(form, &image));  // asks for the frames from now on
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(SwapBuffers(dc));
  // The form's background is erased when the compositor first shows it.
  const auto erased = [&] {
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&message);
    return driver().captureClientArea(form, &image) && image.rgb[0] == 0xF0;
  };
  // A timer keeps the wait short; the count is a watchdog, not a speed check.
  SetTimer(form, 1, 10, nullptr);
  for (int tries = 0; tries < 6000 && !erased(); ++tries) WaitMessage();
  KillTimer(form, 1);
  ASSERT_EQ(image.width, 200);
  ASSERT_EQ(image.height, 100);
  auto pixel = [&](int x, int y) {
    const unsigned char* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  EXPECT_EQ(pixel(5, 5), 0xF0F0F0);
  EXPECT_EQ(pixel(20, 10), 0x00FF00) << "the panel's frame at its place";
  EXPECT_EQ(pixel(119, 59), 0x00FF00);
  EXPECT_EQ(pixel(120, 60), 0xF0F0F0);
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context);
}

class WaylandMessageWaitTest : public WaylandDriverTest,
                               public ::testing::WithParamInterface<glpanel::test::MessageWaitCase> {};

TEST_P(WaylandMessageWaitTest, GetMessageWaitsForWhatCanStillCome) { glpanel::test::RunMessageWaitCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, WaylandMessageWaitTest, ::testing::ValuesIn(glpanel::test::MessageWaitCases()),
                         glpanel::test::MessageWaitCaseName);

class WaylandWglProgramTest : public WaylandDriverTest,
                              public ::testing::WithParamInterface<glpanel::test::WglProgramCase> {};

TEST_P(WaylandWglProgramTest, ProgramGetsWhatItAsksForThroughTheWglExtensionFunctions) {
  glpanel::test::RunWglProgramCase(GetParam(), plainFormat(), [](int format) {
    return withFormat(CreateWindowEx(0, kGlClass, "WGL program", WS_OVERLAPPEDWINDOW, 0, 0, 108, 127, nullptr,
                                     nullptr, nullptr, nullptr),
                      format);
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, WaylandWglProgramTest, ::testing::ValuesIn(glpanel::test::WglProgramCases()),
                         glpanel::test::WglProgramCaseName);

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new glpanel::test::XvfbEnvironment);
  ::testing::AddGlobalTestEnvironment(new glpanel::test::WestonEnvironment);
  return RUN_ALL_TESTS();
}
