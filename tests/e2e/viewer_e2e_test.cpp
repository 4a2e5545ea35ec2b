// glpanel-viewer end to end: the program under an Xvfb of the test's own,
// driven by real X input (XTest) as a person would: its title, a drag that
// turns the model, a double-click back to the first picture, the wheel, the
// spin on Space and Escape. The test follows the frames the viewer reports
// (GLPANEL_FRAME_LOG): each picture it compares is one shown in a frame
// presented after the input that caused it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "frame_log.h"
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
    viewer_ = std::make_unique<glpanel::test::ChildProcess>(GLPANEL_VIEWER, std::move(args),
                                                             std::vector<std::string>{frames_.Variable()});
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
  // What the window shows once the viewer has presented a frame after the
  // `after`th and the picture is no longer `than` (the frame may reach the
  // test's connection a moment after its line); empty if that never came.
  std::vector<unsigned long> ChangedAfter(Window window, long after, const std::vector<unsigned long>& than) {
    std::vector<unsigned long> now;
    if (!frames_.WaitUntil(after, [&] { return !(now = Picture(window)).empty() && now != than; })) return {};
    return now;
  }
  // Whether the window comes to show `picture` in a frame after the `after`th.
  bool Shows(Window window, long after, const std::vector<unsigned long>& picture) {
    return frames_.WaitUntil(after, [&] { return Picture(window) == picture; });
  }
  // Whether the picture shows the model: lit, it is reddish, which neither
  // the window's background nor the screen's pattern under it is.
  static bool ShowsTheModel(const std::vector<unsigned long>& picture) {
    return std::any_of(picture.begin(), picture.end(),
                       [](unsigned long p) { return ((p >> 16) & 0xFF) > ((p >> 8) & 0xFF) + 0x20; });
  }

  glpanel::test::FrameLog frames_;
  fs::path model_;
  std::unique_ptr<glpanel::test::ChildProcess> viewer_;
};

TEST_F(ViewerEndToEndTest, RealMouseAndKeysMoveTheView) {
  Start({model_.string()});
  const std::string title = model_.filename().string() + " - 14 triangles - glpanel-viewer";
  const Window form = WaitForWindow(title);
  ASSERT_NE(form, 0u) << "no window titled '" << title << "'";
  // The first picture is the first frame's: the model on black.
  std::vector<unsigned long> first;
  ASSERT_TRUE(frames_.WaitUntil(0, [&] { return ShowsTheModel(first = Picture(form)); })) << viewer_->Stderr();

  // A left drag turns the model.
  long before = frames_.Count();
  MoveTo(form, 316, 226);
  Button(1, true);
  for (int x = 340; x <= 520; x += 60) MoveTo(form, x, 226);
  Button(1, false);
  EXPECT_FALSE(ChangedAfter(form, before, first).empty()) << "the drag turned nothing";

  // A double-click brings the first picture back exactly.
  before = frames_.Count();
  MoveTo(form, 100, 100);
  DoubleClick(1);
  EXPECT_TRUE(Shows(form, before, first));

  // A wheel step toward the user zooms out: one frame, another picture.
  before = frames_.Count();
  Button(5, true);
  Button(5, false);
  const auto zoomed = ChangedAfter(form, before, first);
  EXPECT_FALSE(zoomed.empty()) << "the wheel zoomed nothing";

  // Space spins: frames come without input, each turned further.
  before = frames_.Count();
  Key(XK_space);
  EXPECT_FALSE(ChangedAfter(form, before, zoomed).empty()) << "Space did not spin";
  EXPECT_TRUE(frames_.WaitForFrameAfter(frames_.Count() + 2)) << "the spin stopped by itself";

  // Space again stops it; the double-click after it, handled after it,
  // brings the first picture back, and no frame follows that one. (The
  // spin's frames come every 20 ms, so an observation of half a second
  // would see them; it can only miss a fault, never fail a sound program.)
  before = frames_.Count();
  Key(XK_space);
  DoubleClick(1);
  ASSERT_TRUE(Shows(form, before, first)) << "the double-click after the second Space";
  const long shown = frames_.Count();
  std::this_thread::sleep_for(500ms);
  EXPECT_LE(frames_.Count(), shown + 1) << "the spin went on after the second Space";  // + the frame shown, if its line came late
  EXPECT_EQ(Picture(form), first) << "the spin went on after the second Space";

  Key(XK_Escape);
  EXPECT_EQ(Wait(), 0);
  for (const auto& frame : frames_.Frames()) {
    EXPECT_EQ(frame.width, 633);
    EXPECT_EQ(frame.height, 453);
    EXPECT_EQ(frame.panel, "Panel");
  }
}

// The viewer reports each context it sets up (--gl-info): under Xvfb the
// form's request gives a core context of 3.3 or later, with the samples
// --samples asks for, and the picture shows the model drawn in it.
TEST_F(ViewerEndToEndTest, DrawsInACoreContextOfThreePointThreeOrLater) {
  for (const char* samples : {"0", "4"}) {
    SCOPED_TRACE(std::string("--samples ") + samples);
    // A file of its own for each run: the title tells this run's window from the last one's.
    const fs::path model = model_.string() + "-" + samples + ".obj";
    fs::copy_file(model_, model, fs::copy_options::overwrite_existing);
    // Counted before the start: this run's first frame may come before its window is found.
    const long before = frames_.Count();
    Start({"--gl-info", "--samples", samples, model.string()});
    const std::string title = model.filename().string() + " - 14 triangles - glpanel-viewer";
    const Window form = WaitForWindow(title);
    ASSERT_NE(form, 0u) << "no window titled '" << title << "'";
    ASSERT_TRUE(frames_.WaitUntil(before, [&] { return ShowsTheModel(Picture(form)); })) << viewer_->Stderr();
    // The line is written in OnSetup, before the first frame.
    std::smatch match;
    const std::string err = viewer_->Stderr();
    ASSERT_TRUE(std::regex_search(err, match, std::regex(R"(glpanel-viewer: OpenGL (\d+)\.(\d+) core profile, (\d+) sample)")))
        << err;
    EXPECT_GE(10 * std::stoi(match[1]) + std::stoi(match[2]), 33) << err;
    EXPECT_EQ(match[3], samples) << err;
    MoveTo(form, 316, 226);  // the keys go to the window under the pointer
    Key(XK_Escape);
    EXPECT_EQ(Wait(), 0);
    fs::remove(model);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new glpanel::test::XvfbEnvironment);
  return RUN_ALL_TESTS();
}
