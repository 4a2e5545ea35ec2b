// The real program under an Xvfb of the test's own: the window it opens, the
// picture in it, and the ways it ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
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
using ::testing::HasSubstr;

// The program as a child process, its standard error kept.
class Program : public glpanel::test::ChildProcess {
 public:
  explicit Program(std::vector<std::string> args, std::vector<std::string> extraEnv = {})
      : ChildProcess(GLPANEL_DEMO, std::move(args), std::move(extraEnv)) {}
};

struct Geometry {
  int x, y, width, height;
  bool operator==(const Geometry&) const = default;
};

class ProgramTest : public glpanel::test::X11ClientTest {
 protected:
  // The top-level window titled "Form1", once the program has mapped it.
  Window WaitForMainWindow(std::chrono::seconds timeout = 60s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (const Window found = glpanel::test::FindViewableTopLevel(display_, "Form1")) return found;
      std::this_thread::sleep_for(50ms);
    }
    return 0;
  }

  Geometry GeometryOf(Window window) {
    XWindowAttributes a;
    XGetWindowAttributes(display_, window, &a);
    int x = a.x, y = a.y;
    Window child;
    Window parent = 0, root, *children = nullptr;
    unsigned count;
    XQueryTree(display_, window, &root, &parent, &children, &count);
    if (children) XFree(children);
    if (parent == root) XTranslateCoordinates(display_, window, root, 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }

  // Counts pixels of a colour in a rectangle of the window.
  struct Counts {
    long red = 0, black = 0, other = 0;
  };
  Counts CountColours(Window window, int x, int y, int width, int height) {
    Counts counts;
    XImage* image = XGetImage(display_, window, x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return counts;
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) {
        const unsigned long pixel = XGetPixel(image, i, j);
        if (pixel == 0xFF0000) ++counts.red;
        else if (pixel == 0) ++counts.black;
        else ++counts.other;
      }
    XDestroyImage(image);
    return counts;
  }
  unsigned long PixelAt(Window window, int x, int y) { return glpanel::test::PixelAt(display_, window, x, y); }

  // Waits until the program has presented a frame after the `after`th and
  // the panel shows the mesh: red on black, nothing else.
  bool WaitForPicture(Window form, long after = 0) {
    return frames_.WaitUntil(after, [&] {
      const Counts c = CountColours(form, 48, 40, 681, 353);
      return c.red > 1000 && c.black > 1000 && c.other == 0;
    });
  }

  glpanel::test::FrameLog frames_;
};

TEST_F(ProgramTest, OpensTheMainWindowWithThePanelAndClosesOnRequest) {
  Program program({}, {frames_.Variable()});
  const Window form = WaitForMainWindow();
  ASSERT_NE(form, 0u) << program.Stderr();

  // 870 x 500 at 192, 114 with a standard frame: the client area, which is
  // the X window, starts 4 px right and 23 px down and is 862 x 473.
  EXPECT_EQ(GeometryOf(form), (Geometry{196, 137, 862, 473}));
  const auto children = glpanel::test::ChildrenOf(display_, form);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(GeometryOf(children[0]), (Geometry{48, 40, 681, 353}));

  EXPECT_TRUE(WaitForPicture(form)) << "the panel shows the red mesh on black";
  EXPECT_EQ(PixelAt(form, 10, 10), 0xF0F0F0u) << "the form's colour around the panel";
  EXPECT_EQ(PixelAt(form, 47, 39), 0xF0F0F0u);

  // The user resizes the main window: the panel stays where it is. The
  // program has handled the resize once it has painted the exposure the
  // test asks for after it (a client gets its events in order).
  XResizeWindow(display_, form, 600, 300);
  XSync(display_, False);
  EXPECT_EQ(GeometryOf(form).width, 600);
  const long before = frames_.Count();
  XClearArea(display_, children[0], 0, 0, 1, 1, True);
  XSync(display_, False);
  EXPECT_TRUE(frames_.WaitForFrameAfter(before)) << "no frame for the exposure after the resize";
  EXPECT_EQ(GeometryOf(children[0]), (Geometry{48, 40, 681, 353}));

  glpanel::test::SendCloseRequest(display_, form);
  EXPECT_EQ(program.Wait(), 0) << program.Stderr();
  EXPECT_EQ(program.Stderr(), "");
}

// --frames N ends after N presented frames, each reported with the panel's
// size and name.
TEST_F(ProgramTest, FramesCloseThroughTheNormalPath) {
  Program program({"--frames", "5"}, {frames_.Variable()});
  EXPECT_EQ(program.Wait(), 0) << program.Stderr();
  EXPECT_EQ(program.Stderr(), "");
  const auto frames = frames_.Frames();
  ASSERT_EQ(frames.size(), 5u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].number, static_cast<long>(i) + 1);
    EXPECT_EQ(frames[i].width, 681);
    EXPECT_EQ(frames[i].height, 353);
    EXPECT_EQ(frames[i].panel, "GLPanel1");
  }
}

// A frame report the program cannot write: one line on stderr, and the
// program runs as without it.
TEST_F(ProgramTest, AnUnwritableFrameReportIsSaidOnceAndTheProgramGoesOn) {
  Program program({"--frames", "3"}, {"GLPANEL_FRAME_LOG=/nonexistent-folder/frames.log"});
  EXPECT_EQ(program.Wait(), 0) << program.Stderr();
  const std::string err = program.Stderr();
  EXPECT_THAT(err, HasSubstr("GLPANEL_FRAME_LOG: cannot open /nonexistent-folder/frames.log"));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(ProgramTest, CommandLineMistakesAndAMissingDisplayGetOneLineAndExit2) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string says;
  } cases[] = {
      {{"--bogus"}, {}, "unknown option '--bogus'; usage: glpanel-demo"},
      {{"--frames", "zero"}, {}, "--frames needs a whole number of at least 1, not 'zero'"},
      {{"--frames"}, {}, "--frames needs a number"},
      {{"a.obj", "b.obj"}, {}, "only one model file"},
      {{"--frames", "1"}, {"DISPLAY=:4242"}, "no display reachable"},
      {{"--frames", "1"}, {"DISPLAY="}, "use --output FILE.png"},
  };
  for (const auto& c : cases) {
    Program program(c.args, c.env);
    EXPECT_EQ(program.Wait(), 2) << c.says;
    const std::string err = program.Stderr();
    EXPECT_THAT(err, HasSubstr(c.says));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// The display goes away under the running program, idle after its first
// frame or drawing frame after frame: it ends at once with one line and exit
// code 1 (the wait is a guard against a program that never ends, not a speed
// requirement).
TEST(ProgramLostDisplay, EndsAtOnceWithOneLineAndExit1) {
  for (const bool drawing : {false, true}) {
    SCOPED_TRACE(drawing ? "drawing" : "idle");
    glpanel::test::XvfbServer server;
    ASSERT_TRUE(server.running()) << server.error();
    std::vector<std::string> args;
    if (drawing) args = {"--frames", "100000000"};
    glpanel::test::FrameLog frames;
    Program program(args, {"DISPLAY=" + server.display(), frames.Variable()});
    Display* display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    Window form = 0;
    for (int i = 0; i < 1200 && !form; ++i) {
      form = glpanel::test::FindViewableTopLevel(display, "Form1");
      if (!form) std::this_thread::sleep_for(50ms);
    }
    XCloseDisplay(display);
    ASSERT_NE(form, 0u) << program.Stderr();
    // Idle after its first frame, or well into its frames.
    ASSERT_TRUE(frames.WaitForFrameAfter(drawing ? 10 : 0)) << program.Stderr();

    const std::string name = server.display();
    server.stop();
    EXPECT_EQ(program.Wait(60s), 1) << program.Stderr();
    const std::string err = program.Stderr();
    EXPECT_THAT(err, HasSubstr("lost the connection to display " + name));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST_F(ProgramTest, HelpAndVersion) {
  Program help({"--help"});
  EXPECT_EQ(help.Wait(), 0);
  Program version({"--version"});
  EXPECT_EQ(version.Wait(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new glpanel::test::XvfbEnvironment);
  return RUN_ALL_TESTS();
}
