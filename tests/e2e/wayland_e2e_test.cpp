// The programs on the Wayland driver, under a Weston of the test's own
// inside its Xvfb: Weston's X11 back end shows what it composes in an X
// window there, and XTest input sent to Xvfb reaches the programs through
// Weston's seat. Wayland lets no client know where its window is (Weston
// places it), so the tests find the panel in the picture: the longest runs
// of black the panel's background leaves around the model.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "frame_log.h"
#include "weston_server.h"
#include "x11_client_test.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& rect) {
  return out << rect.width << " x " << rect.height << " at " << rect.x << ", " << rect.y;
}

// What Weston's output window in Xvfb shows: what Weston composed, in the
// output's coordinates (beyond it, Xvfb's root window is black too).
class Screen {
 public:
  static constexpr int kOutputWidth = 1024, kOutputHeight = 768;
  explicit Screen(Display* display) {
    width_ = kOutputWidth;
    height_ = kOutputHeight;
    XImage* image = XGetImage(display, OutputWindow(display), 0, 0, width_, height_, AllPlanes, ZPixmap);
    if (!image) return;
    pixels_.reserve(static_cast<std::size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) pixels_.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
  }
  // The first window of the output's size shown on the X screen.
  static ::Window OutputWindow(Display* display) {
    ::Window root, parent, *children = nullptr, found = 0;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.width == kOutputWidth && attributes.height == kOutputHeight)
          found = children[i];
      }
    }
    if (children) XFree(children);
    return found;
  }
  unsigned long at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }

  // The smallest rectangle holding every run of at least MIN_RUN pixels of
  // COLOUR in a row (short runs, as in icons and text, do not count).
  std::optional<Rect> BoxOfRuns(unsigned long colour, int minRun) const {
    int left = width_, top = height_, right = -1, bottom = -1;
    for (int y = 0; y < height_ && !pixels_.empty(); ++y) {
      for (int x = 0; x < width_;) {
        int end = x;
        while (end < width_ && at(end, y) == colour) ++end;
        if (end - x >= minRun) {
          left = std::min(left, x), right = std::max(right, end - 1);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
        x = end == x ? x + 1 : end;
      }
    }
    if (right < 0) return std::nullopt;
    return Rect{left, top, right - left + 1, bottom - top + 1};
  }
  std::vector<unsigned long> Region(const Rect& rect) const {
    std::vector<unsigned long> out;
    for (int y = rect.y; y < rect.y + rect.height; ++y)
      for (int x = rect.x; x < rect.x + rect.width; ++x) out.push_back(at(x, y));
    return out;
  }

 private:
  int width_ = 0, height_ = 0;
  std::vector<unsigned long> pixels_;
};

class WaylandTest : public glpanel::test::X11ClientTest {
 protected:
  WaylandTest() : X11ClientTest(/*sendsInput=*/true) {}

  void SetUp() override {
    X11ClientTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(glpanel::test::WestonEnvironment::server(), nullptr);
    Park();
  }

  // Weston draws the pointer into what it composes: between inputs it waits
  // on Weston's own bar along the top, where no window is placed, so that
  // it is in no picture of a window.
  void Park() { MoveTo(512, 4); }

  // The panel (black, the mesh on it) once a frame was presented after the
  // `after`th and the screen shows a black area of the size given.
  std::optional<Rect> WaitForPanel(long after, int width, int height) {
    std::optional<Rect> panel;
    frames_.WaitUntil(after, [&] {
      panel = Screen(display_).BoxOfRuns(0x000000, 100);
      return panel && panel->width == width && panel->height == height;
    });
    return panel;
  }
  // Moves the pointer to a point of Weston's output.
  void MoveTo(int x, int y) { glpanel::test::MovePointerTo(display_, Screen::OutputWindow(display_), x, y); }

  glpanel::test::FrameLog frames_;
};

// The demo's main form: its client area (862 x 473, the form's colour) with
// the panel at 48, 40 showing the red mesh on black; Weston draws no frame
// around it.
TEST_F(WaylandTest, TheProgramShowsThePanelAtItsPlaceInTheForm) {
  glpanel::test::ChildProcess program(GLPANEL_DEMO, {}, {frames_.Variable()});
  const std::optional<Rect> panel = WaitForPanel(0, 681, 353);
  ASSERT_TRUE(panel) << program.Stderr();
  const Screen screen(display_);
  long red = 0, black = 0, other = 0;
  for (unsigned long pixel : screen.Region(*panel)) (pixel == 0xFF0000 ? red : pixel == 0 ? black : other)++;
  EXPECT_GT(red, 1000);
  EXPECT_GT(black, 1000);
  EXPECT_EQ(other, 0) << "the panel shows only the red mesh on black";

  const std::optional<Rect> form = screen.BoxOfRuns(0xF0F0F0, 40);
  ASSERT_TRUE(form);
  EXPECT_EQ(*form, (Rect{panel->x - 48, panel->y - 40, 862, 473})) << "the form's client area around the panel";
  EXPECT_EQ(frames_.Frames().front().width, 681);
  EXPECT_EQ(frames_.Frames().front().height, 353);
  EXPECT_EQ(program.Stderr(), "");
}

// --frames ends the program through its normal path, on this driver too.
TEST_F(WaylandTest, TheProgramEndsAfterItsFrames) {
  glpanel::test::ChildProcess program(GLPANEL_DEMO, {"--frames", "1"}, {frames_.Variable()});
  EXPECT_EQ(program.Wait(), 0) << program.Stderr();
  EXPECT_EQ(program.Stderr(), "");
  EXPECT_EQ(frames_.Count(), 1);
}

// A compositor that goes away while the program runs ends it as a lost X
// display does: one line, status 1.
TEST_F(WaylandTest, ALostCompositorEndsTheProgramWithOneLine) {
  glpanel::test::WestonServer own(glpanel::test::XvfbEnvironment::server()->display(), "lost");
  ASSERT_TRUE(own.running()) << own.error();
  glpanel::test::ChildProcess program(GLPANEL_DEMO, {},
                                      {frames_.Variable(), "WAYLAND_DISPLAY=" + own.socketName(),
                                       "XDG_RUNTIME_DIR=" + own.runtimeDir()});
  ASSERT_TRUE(frames_.WaitForFrameAfter(0)) << program.Stderr();
  own.stop(SIGKILL);
  EXPECT_EQ(program.Wait(), 1);
  EXPECT_EQ(program.Stderr(), "Wayland: lost the connection to the compositor (" + own.socketName() + ")\n");
}

// Which driver a program gets: the Wayland one in a Wayland session, X11 when
// GLPANEL_DRIVER says so; a message naming what was tried when none answers.
TEST_F(WaylandTest, TheDriverIsChosenByTheEnvironment) {
  {
    SCOPED_TRACE("forced to X11 in a Wayland session: an X window");
    glpanel::test::ChildProcess program(GLPANEL_DEMO, {}, {frames_.Variable(), "GLPANEL_DRIVER=x11"});
    EXPECT_NE(WaitForWindow("Form1"), 0u) << program.Stderr();
  }
  struct Case {
    std::vector<std::string> env;
    std::string message;
  } cases[] = {
      {{"WAYLAND_DISPLAY=glpanel-none", "DISPLAY="},
       "glpanel-demo: no display reachable (Wayland: cannot connect to the compositor \"glpanel-none\""},
      {{"WAYLAND_DISPLAY=", "DISPLAY="}, "(Wayland: WAYLAND_DISPLAY is not set; X11: no display: DISPLAY is not set)"},
      {{"GLPANEL_DRIVER=mir"}, "GLPANEL_DRIVER is \"mir\"; it may be wayland, x11 or headless"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.message);
    glpanel::test::ChildProcess program(GLPANEL_DEMO, {"--frames", "1"}, each.env);
    EXPECT_EQ(program.Wait(), 2);
    EXPECT_THAT(program.Stderr(), HasSubstr(each.message));
  }
}

// The viewer driven by real input through Weston's seat: a drag turns the
// model, a double-click brings the first picture back, the wheel zooms,
// Space spins and Escape closes.
TEST_F(WaylandTest, TheViewerTakesRealMouseAndKeys) {
  const fs::path model = fs::temp_directory_path() / ("wayland-e2e-" + std::to_string(::getpid()) + "-cube.obj");
  std::ofstream(model) << "v -5 -5 -5\nv 5 -5 -5\nv 5 5 -5\nv -5 5 -5\n"
                          "v -5 -5 5\nv 5 -5 5\nv 5 5 5\nv -5 5 5\nv 9 0 0\n"
                          "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 3 4 8 7\nf 1 5 8 4\nf 2 3 9\nf 3 7 9\nf 7 6 9\nf 6 2 9\n";
  struct Remove {
    fs::path path;
    ~Remove() { fs::remove(path); }
  } removal{model};
  glpanel::test::ChildProcess viewer(GLPANEL_VIEWER, {model.string()}, {frames_.Variable()});
  const std::optional<Rect> found = WaitForPanel(0, 633, 453);
  ASSERT_TRUE(found) << viewer.Stderr();
  const Rect panel = *found;
  auto picture = [&] { return Screen(display_).Region(panel); };
  auto changedAfter = [&](long after, const std::vector<unsigned long>& than) {
    std::vector<unsigned long> now;
    if (!frames_.WaitUntil(after, [&] { return (now = picture()) != than; })) return std::vector<unsigned long>{};
    return now;
  };
  auto shows = [&](long after, const std::vector<unsigned long>& wanted) {
    return frames_.WaitUntil(after, [&] { return picture() == wanted; });
  };
  const std::vector<unsigned long> first = picture();

  // A left drag turns the model.
  long before = frames_.Count();
  MoveTo(panel.x + 316, panel.y + 226);
  Button(1, true);
  for (int x = 340; x <= 520; x += 60) MoveTo(panel.x + x, panel.y + 226);
  Button(1, false);
  Park();
  EXPECT_FALSE(changedAfter(before, first).empty()) << "the drag turned nothing";

  // A double-click brings the first picture back exactly.
  before = frames_.Count();
  MoveTo(panel.x + 100, panel.y + 100);
  DoubleClick(1);
  Park();
  EXPECT_TRUE(shows(before, first)) << "the double-click";

  // A wheel step toward the user zooms out.
  before = frames_.Count();
  MoveTo(panel.x + 100, panel.y + 100);
  Button(5, true);
  Button(5, false);
  Park();
  const auto zoomed = changedAfter(before, first);
  EXPECT_FALSE(zoomed.empty()) << "the wheel zoomed nothing";

  // Space spins: frames come without input.
  before = frames_.Count();
  Key(XK_space);
  EXPECT_FALSE(changedAfter(before, zoomed).empty()) << "Space did not spin";
  EXPECT_TRUE(frames_.WaitForFrameAfter(frames_.Count() + 2)) << "the spin stopped by itself";

  // Space again stops it; the double-click after it brings the first
  // picture back, and it stays.
  before = frames_.Count();
  Key(XK_space);
  MoveTo(panel.x + 100, panel.y + 100);
  DoubleClick(1);
  Park();
  ASSERT_TRUE(shows(before, first)) << "the double-click after the second Space";

  Key(XK_Escape);
  EXPECT_EQ(viewer.Wait(60s), 0) << viewer.Stderr();
  for (const auto& frame : frames_.Frames()) {
    EXPECT_EQ(frame.width, 633);
    EXPECT_EQ(frame.height, 453);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new glpanel::test::XvfbEnvironment);
  ::testing::AddGlobalTestEnvironment(new glpanel::test::WestonEnvironment);
  return RUN_ALL_TESTS();
}
