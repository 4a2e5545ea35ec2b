// glpanel-viewer end to end: the program under an Xvfb of the test's own,
// driven by real X input (XTest) as a person would: its title, a drag that
// turns the model, a double-click back to the first picture, the wheel, the
// spin on Space and Escape.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "x11_client_test.h"
#include "x11_inspect.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ViewerEndToEndTest : public glpanel::test::X11ClientTest {
 protected:
  ViewerEndToEndTest() : X11ClientTest(/*sendsInput=*/true) {}

  void SetUp() override {
    X11ClientTest::SetUp();
    if (HasFatalFailure()) return;
    model_ = fs::temp_directory_path() / ("viewer-e2e-" + std::to_string(::getpid()) + "-cube.obj");
    // A cube with a pyramid on its right side: 5 quads and 4 triangles, 14 triangles.
    std::ofstream(model_) << "v -5 -5 -5\nv 5 -5 -5\nv 5 5 -5\nv -5 5 -5\n"
                             "v -5 -5 5\nv 5 -5 5\nv 5 5 5\nv -5 5 5\nv 9 0 0\n"
                             "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 3 4 8 7\nf 1 5 8 4\nf 2 3 9\nf 3 7 9\nf 7 6 9\nf 6 2 9\n";
  }
  void TearDown() override {
    viewer_.reset();  // killed if still running
    fs::remove(model_);
    X11ClientTest::TearDown();
  }

  void Start(std::vector<std::string> args) {
    viewer_ = std::make_unique<glpanel::test::ChildProcess>(GLPANEL_VIEWER, std::move(args));
    ASSERT_TRUE(viewer_->Started());
  }
  std::optional<int> Wait(std::chrono::seconds timeout = 60s) { return viewer_->Wait(timeout); }

  std::vector<unsigned long> Picture(Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    std::vector<unsigned long> pixels;
    if (!image) return pixels;
    for (int y = 0; y < attributes.height; ++y)
      for (int x = 0; x < attributes.width; ++x) pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
  }
  // Waits (a guard against hangs, not a speed requirement) until the window
  // shows something other than `than`, and that has stayed for a moment.
  std::vector<unsigned long> ChangedFrom(Window window, const std::vector<unsigned long>& than) {
    std::vector<unsigned long> last = than;
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(100ms);
      auto now = Picture(window);
      if (now != than && now == last) return now;
      last = std::move(now);
    }
    return last;
  }
  bool Shows(Window window, const std::vector<unsigned long>& picture) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      if (Picture(window) == picture) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  fs::path model_;
  std::unique_ptr<glpanel::test::ChildProcess> viewer_;
};

TEST_F(ViewerEndToEndTest, RealMouseAndKeysMoveTheView) {
  Start({model_.string()});
  const std::string title = model_.filename().string() + " - 14 triangles - glpanel-viewer";
  const Window form = WaitForWindow(title);
  ASSERT_NE(form, 0u) << "no window titled '" << title << "'";
  const auto first = ChangedFrom(form, {});
  ASSERT_FALSE(first.empty());

  // A left drag turns the model.
  MoveTo(form, 316, 226);
  Button(1, true);
  for (int x = 340; x <= 520; x += 60) MoveTo(form, x, 226);
  Button(1, false);
  const auto turned = ChangedFrom(form, first);
  EXPECT_NE(turned, first);

  // A double-click brings the first picture back exactly.
  MoveTo(form, 100, 100);
  for (int i = 0; i < 2; ++i) Button(1, true), Button(1, false);
  EXPECT_TRUE(Shows(form, first));

  // A wheel step toward the user zooms out.
  Button(5, true);
  Button(5, false);
  const auto zoomed = ChangedFrom(form, first);
  EXPECT_NE(zoomed, first);

  // Space spins until Space again; the picture then stays.
  Key(XK_space);
  const auto spinning = ChangedFrom(form, zoomed);
  EXPECT_NE(spinning, zoomed);
  Key(XK_space);
  const auto stopped = ChangedFrom(form, spinning);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Picture(form), stopped) << "the spin went on after the second Space";

  Key(XK_Escape);
  EXPECT_EQ(Wait(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new glpanel::test::XvfbEnvironment);
  return RUN_ALL_TESTS();
}
