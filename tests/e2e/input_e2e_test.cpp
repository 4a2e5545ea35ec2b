// Input end to end: input-probe, whose panel draws a red square where the
// left button went down, driven under an Xvfb of the test's own by real X
// input (XTest), and headless by input injected through the platform. The
// events its form binds must arrive with the right arguments, and the
// pixels must show them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "png_reader.h"
#include "x11_client_test.h"
#include "x11_inspect.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Lines = std::vector<std::string>;
using Rgb = std::array<int, 3>;

// input-probe as a child process; what it says on standard output is read
// back line by line.
class Probe : public glpanel::test::ChildProcess {
 public:
  explicit Probe(std::vector<std::string> args) : ChildProcess(INPUT_PROBE, std::move(args), {}, true) {}

  // The events it received, without its frames and its timer's ticks.
  Lines Said() const {
    std::istringstream in(Stdout());
    Lines lines;
    for (std::string line; std::getline(in, line);)
      if (line != "frame" && line != "tick") lines.push_back(line);
    return lines;
  }
  int Count(const std::string& what) const {
    std::istringstream in(Stdout());
    int count = 0;
    for (std::string line; std::getline(in, line);) count += line == what;
    return count;
  }
  int Frames() const { return Count("frame"); }
  // Waits (a guard against hangs, not a speed requirement) until the probe
  // said this line, and for a frame after it.
  bool WaitFor(const std::string& line, std::chrono::seconds timeout = 60s) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      std::istringstream in(Stdout());
      bool seen = false;
      for (std::string each; std::getline(in, each);) {
        if (each == line) seen = true;
        else if (seen && each == "frame") return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Waits until the probe said this line at all.
  bool WaitForLine(const std::string& line, std::chrono::seconds timeout = 60s) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      const Lines said = Said();
      if (std::find(said.begin(), said.end(), line) != said.end()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

bool Near(const Rgb& a, const Rgb& b) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > 2) return false;
  return true;
}

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kGreen{0, 128, 0};

class InputEndToEndTest : public glpanel::test::X11ClientTest {
 protected:
  InputEndToEndTest() : X11ClientTest(/*sendsInput=*/true) {}

  Rgb PixelAt(Window window, int x, int y) {
    const unsigned long pixel = glpanel::test::PixelAt(display_, window, x, y);
    if (pixel == glpanel::test::kUnreadablePixel) return {-1, -1, -1};
    return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
            static_cast<int>(pixel & 0xFF)};
  }

  // Whether the window shows this colour there, allowing a frame the probe
  // said it drew time to travel from its GL connection to the screen (a
  // watchdog, not a speed requirement).
  bool Shows(Window window, int x, int y, const Rgb& colour) {
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
      if (Near(PixelAt(window, x, y), colour)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

};

TEST_F(InputEndToEndTest, RealXInputReachesTheBoundEventsAndThePicture) {
  Probe probe({});
  const Window form = WaitForWindow("Probe");
  ASSERT_NE(form, 0u) << probe.Stderr();
  const auto children = glpanel::test::ChildrenOf(display_, form);
  ASSERT_EQ(children.size(), 1u);
  const Window panel = children[0];
  for (auto until = std::chrono::steady_clock::now() + 60s; probe.Frames() == 0;) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "no first frame: " << probe.Stderr();
    std::this_thread::sleep_for(20ms);
  }

  // A drag that leaves the window: the capture keeps it reporting, and
  // there is no click.
  MoveTo(panel, 100, 80);
  Button(1, true);
  MoveTo(panel, 400, 300);
  Button(1, false);
  ASSERT_TRUE(probe.WaitFor("up left 400 300")) << ::testing::PrintToString(probe.Said()) << probe.Stderr();
  EXPECT_THAT(probe.Said(), ElementsAre("down left 100 80", "drag 400 300", "up left 400 300"));
  EXPECT_TRUE(Shows(panel, 100, 80, kRed));
  EXPECT_TRUE(Shows(panel, 200, 200, kBlack));

  // A click inside, the wheel and a key (the form previews the panel's keys).
  MoveTo(panel, 50, 60);
  Button(1, true);
  Button(1, false);
  Button(4, true);
  Button(4, false);
  Key(XK_g);
  ASSERT_TRUE(probe.WaitFor("key 71")) << ::testing::PrintToString(probe.Said()) << probe.Stderr();
  const Lines said = probe.Said();
  EXPECT_THAT(Lines(said.begin() + 3, said.end()),
              ElementsAre("down left 50 60", "click", "up left 50 60", "wheel 120", "key 71"));
  EXPECT_TRUE(Shows(panel, 50, 60, kRed));
  EXPECT_TRUE(Shows(panel, 100, 80, kGreen)) << "the first square is gone, the background green";

  Key(XK_Escape);
  EXPECT_EQ(probe.Wait(), 0) << probe.Stderr();
}

// The characters the probe was typed, as UTF-16 code units, and the keys
// around them.
Lines KeysAndCharacters(const Lines& said) {
  Lines kept;
  for (const std::string& line : said)
    if (line.rfind("key ", 0) == 0 || line.rfind("char ", 0) == 0) kept.push_back(line);
  return kept;
}

// A key by its place (its key code), pressed and released, as a person
// types whatever the layout makes of it.
void TypeAt(Display* display, unsigned keycode) {
  XTestFakeKeyEvent(display, keycode, True, CurrentTime);
  XTestFakeKeyEvent(display, keycode, False, CurrentTime);
  XSync(display, False);
}

TEST_F(InputEndToEndTest, TextTypedOnALayoutWithDeadKeysAndComposeArrivesAsUtf16) {
  // US first and Greek second, Caps Lock switching between them, and the
  // right Alt key as the compose key.
  const std::string display = glpanel::test::XvfbEnvironment::server()->display();
  ASSERT_EQ(std::system(("setxkbmap -display " + display +
                         " -layout us,gr -option -option grp:caps_toggle -option compose:ralt")
                            .c_str()),
            0);
  Probe probe({"--typed"});
  const Window form = WaitForWindow("Probe");
  ASSERT_NE(form, 0u) << probe.Stderr();
  for (auto until = std::chrono::steady_clock::now() + 60s; probe.Frames() == 0;) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "no first frame: " << probe.Stderr();
    std::this_thread::sleep_for(20ms);
  }
  // The user clicks into the window before typing: with no window manager
  // the keyboard follows the pointer.
  MoveTo(form, 10, 10);
  Button(1, true);
  Button(1, false);
  // Key codes by place on the keyboard (evdev): what they type depends on the layout.
  enum : unsigned { kA = 38, kB = 56, kL = 46, kP = 33, kX = 53, kSemicolon = 47, kComma = 59,
                    kShift = 50, kCapsLock = 66, kRightAlt = 108 };
  // On the US group: a letter, a punctuation key, and the compose sequence
  // for U+1F596, beyond the BMP.
  TypeAt(display_, kX);
  TypeAt(display_, kComma);
  TypeAt(display_, kRightAlt);
  XTestFakeKeyEvent(display_, kShift, True, CurrentTime);
  for (unsigned key : {kL, kL, kA, kP}) TypeAt(display_, key);
  XTestFakeKeyEvent(display_, kShift, False, CurrentTime);
  // On the Greek group: the dead acute (the semicolon's place), then alpha
  // (alpha with tonos, U+03AC), then beta alone.
  TypeAt(display_, kCapsLock);
  TypeAt(display_, kSemicolon);
  TypeAt(display_, kA);
  TypeAt(display_, kB);
  ASSERT_TRUE(probe.WaitForLine("char 03B2")) << ::testing::PrintToString(probe.Said()) << probe.Stderr();
  EXPECT_THAT(KeysAndCharacters(probe.Said()),
              ElementsAre("key 88", "char 0078", "key 188", "char 002C",  //
                          "key 16", "key 76", "key 76", "key 65", "key 80", "char D83D", "char DD96",
                          "key 186", "key 65", "char 03AC", "key 66", "char 03B2"));

  TypeAt(display_, kCapsLock);
  Key(XK_Escape);
  EXPECT_EQ(probe.Wait(), 0) << probe.Stderr();
  std::system(("setxkbmap -display " + display + " -layout us -option").c_str());
}

TEST_F(InputEndToEndTest, InjectedInputDrivesTheProgramHeadless) {
  const std::filesystem::path png =
      std::filesystem::temp_directory_path() / ("input-probe-" + std::to_string(::getpid()) + ".png");
  Probe probe({"--headless", "--output", png.string(), "--input",
               "move 100 80; down; move 400 300; up; move 50 60; down; up; rdown; rup; wheel -120; key 71"});
  ASSERT_EQ(probe.Wait(), 0) << probe.Stderr();
  EXPECT_THAT(probe.Said(), ElementsAre("down left 100 80", "drag 400 300", "up left 400 300", "down left 50 60",
                                        "click", "up left 50 60", "down right 50 60", "up right 50 60",
                                        "wheel -120", "key 71"));
  EXPECT_EQ(probe.Count("tick"), 3) << "the timer ends the probe at its third tick";
  platform::Image image;
  ASSERT_TRUE(integration::ReadPng(png, &image));
  std::filesystem::remove(png);
  ASSERT_EQ(image.width, 320);
  ASSERT_EQ(image.height, 240);
  auto at = [&](int x, int y) {
    const unsigned char* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
  };
  EXPECT_TRUE(Near(at(50, 60), kRed));
  EXPECT_TRUE(Near(at(100, 80), kGreen));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new glpanel::test::XvfbEnvironment);
  return RUN_ALL_TESTS();
}
