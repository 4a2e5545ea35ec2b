// The README's example as built outside the project against the installed
// package (install_and_build.cmake), run as its user would run it: on an
// Xvfb of the test's own it opens its window, draws its triangle and ends
// when the window is closed; without a display it says so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "child_process.h"
#include "x11_inspect.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;

TEST(ReadmeProgramBuiltOutside, DrawsItsTriangleAndEndsWhenClosed) {
  glpanel::test::XvfbServer server;
  ASSERT_TRUE(server.running()) << server.error();
  glpanel::test::ChildProcess program(OUTSIDE_README_PROGRAM, {}, {"DISPLAY=" + server.display()});
  ASSERT_TRUE(program.Started());
  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_NE(display, nullptr);

  const Window form = glpanel::test::WaitForViewableTopLevel(display, "Hello");
  ASSERT_NE(form, 0u) << program.Stderr();
  // 400 x 300 outside leaves 392 x 273 inside, all of it the panel's
  // (alClient): the white triangle covers the middle, the corners stay black.
  XWindowAttributes attributes;
  XGetWindowAttributes(display, form, &attributes);
  EXPECT_EQ(attributes.width, 392);
  EXPECT_EQ(attributes.height, 273);
  bool drawn = false;
  for (const auto until = std::chrono::steady_clock::now() + 60s;
       !drawn && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
    drawn = glpanel::test::PixelAt(display, form, 196, 136) == 0xFFFFFF && glpanel::test::PixelAt(display, form, 4, 4) == 0 &&
            glpanel::test::PixelAt(display, form, 387, 268) == 0;
  }
  EXPECT_TRUE(drawn) << "the middle " << std::hex << glpanel::test::PixelAt(display, form, 196, 136) << ", a corner "
                     << glpanel::test::PixelAt(display, form, 4, 4);

  glpanel::test::SendCloseRequest(display, form);
  EXPECT_EQ(program.Wait(), 0) << program.Stderr();
  EXPECT_EQ(program.Stderr(), "");
  XCloseDisplay(display);
}

TEST(ReadmeProgramBuiltOutside, WithoutADisplaySaysSoAndExits2) {
  glpanel::test::ChildProcess program(OUTSIDE_README_PROGRAM, {}, {"DISPLAY="});
  EXPECT_EQ(program.Wait(), 2);
  EXPECT_THAT(program.Stderr(), ::testing::StartsWith("hello: no display reachable ("));
}

}  // namespace
