// The 64-bit Windows build under Wine, on an Xvfb of the test's own and in a
// Wine prefix made once for the run in a temporary folder (no dialogs: Mono
// and Gecko are never offered), thrown away afterwards.
//
//   GLPANEL_WINDOWS_BIN=build-win64/bin build/bin/wine_tests
//
// - the Windows suite (tests/windows) passes;
// - the program's form, loaded from its embedded TFORM1, shown and written
//   back as text, is the same as this build makes of it;
// - glpanel-demo.exe --output shows the same panel as this build's
//   glpanel-demo --output (only rasterised edges may differ), and reports an
//   unwritable output path as on Linux;
// - glpanel-viewer.exe --output shows what this build's viewer shows, and its
//   window, driven by real input through the Xvfb, turns and zooms the model;
// - a TGLContextPanel (context-probe.exe) gets through the real WGL the
//   context, stencil, samples and swap interval its form asks for, and a
//   request the system cannot meet is refused and named;
// - glpanel-formconv.exe converts byte for byte as this build's converter,
//   and refuses to replace a read-only file;
// - the input probe gets the events and leaves the picture that this build's
//   does, from the same input, and its timer ticks; both report the frames
//   they present (GLPANEL_FRAME_LOG) in the same words.
// - the agreement cases give the real USER's recorded message sequences,
//   and this build's core agrees with them where no mark says otherwise.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FormStream.h"
#include "FormWriter.h"
#include "Mesh.h"
#include "Unit1.h"
#include "child_process.h"
#include "frame_log.h"
#include "host_startup.h"
#include "png_reader.h"
#include "xvfb_server.h"

// Last: Xlib's macros (None, Bool, Status) would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "x11_client_test.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// Runs a shell command in a folder, stopped after a time limit: a Windows
// program waiting on a message box nobody sees must not hang the run.
Result RunIn(const fs::path& folder, const std::string& command, int seconds = 300) {
  const fs::path output = folder / ".output.txt";
  // The command's own redirections, if any, apply inside the braces.
  const std::string line = "cd '" + folder.string() + "' && { timeout -k 10 " + std::to_string(seconds) + " " +
                           command + "; } >'" + output.string() + "' 2>&1";
  const int status = std::system(line.c_str());
  std::ifstream in(output);
  Result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(std::istreambuf_iterator<char>(in), {})};
  fs::remove(output);
  return result;
}

fs::path WindowsBin() {
  const char* bin = std::getenv("GLPANEL_WINDOWS_BIN");
  return bin ? fs::path(bin) : fs::path();
}

// The command that runs one of the Windows build's programs under Wine, to
// be followed by its arguments. It runs through cmd, which exits with the
// program's own exit code: run directly, `wine` exits as the Unix process
// ended, and Wine kills a process with SIGKILL when it is still unloading
// its Unix libraries (the GL driver's among them) a second after its last
// thread ended, so on a busy machine a program that returned 0 would be
// seen to die of a signal.
std::string WindowsProgram(const char* name) {
  std::string path = "Z:" + (fs::absolute(WindowsBin()) / name).string();
  std::replace(path.begin(), path.end(), '/', '\\');
  return "wine cmd /c '" + path + "'";
}

constexpr const char* kX11DriverKey = "HKCU\\Software\\Wine\\X11 Driver";

// The Wine prefix and a scratch folder, for the whole run.
class WineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_FALSE(WindowsBin().empty()) << "GLPANEL_WINDOWS_BIN names no Windows build";
    std::string pattern = (fs::temp_directory_path() / "glpanel-wine.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "prefix");
    fs::create_directories(root_ / "work");
    ::setenv("WINEPREFIX", (root_ / "prefix").c_str(), 1);
    ::setenv("WINEARCH", "win64", 1);
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);  // no offer to install Mono or Gecko
    ::setenv("WINEDEBUG", "-all", 1);
    const Result boot = RunIn(root_, "wineboot -i");
    ASSERT_EQ(boot.exitCode, 0) << boot.output;
    // The Xvfb has no window manager. Wine would wait for one, up to two
    // seconds, each time it hides a top-level window it leaves to a window
    // manager; it keeps them to itself instead.
    const Result unmanaged = RunIn(root_, std::string("wine reg add '") + kX11DriverKey + "' /v Managed /d N /f");
    ASSERT_EQ(unmanaged.exitCode, 0) << unmanaged.output;
  }
  void TearDown() override {
    if (root_.empty()) return;
    RunIn(root_, "wineserver -k", 30);
    RunIn(root_, "wineserver -w", 30);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  static fs::path Work() { return root_ / "work"; }

 private:
  static inline fs::path root_;
};

using platform::Image;
using integration::ReadPng;

// The pixel's three bytes.
const unsigned char* At(const Image& image, int x, int y) {
  return image.rgb.data() + (static_cast<std::size_t>(y) * image.width + x) * 3;
}

bool Same(const unsigned char* a, const unsigned char* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Whether the pixel lies on an edge of what was drawn: a neighbour differs.
bool OnEdge(const Image& image, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= image.width || ny >= image.height) continue;
      if (!Same(At(image, x, y), At(image, nx, ny))) return true;
    }
  return false;
}

struct PanelArea {
  int left, top, width, height;
};

bool IsDemoRed(const unsigned char* rgb) { return rgb[0] == 255 && rgb[1] == 0; }
// The viewer's lit model: reddish, which its black background is not.
bool IsLitModel(const unsigned char* rgb) { return rgb[0] > rgb[1] + 0x20; }

// Two PNGs of a program's window, the Linux build's and the Windows
// build's: the same size, the model drawn, and in the panel's area only
// pixels on rasterised edges may differ.
void ExpectSamePanel(const fs::path& linuxPng, const fs::path& windowsPng, PanelArea panel,
                     bool (*model)(const unsigned char*)) {
  Image expected, got;
  ASSERT_TRUE(ReadPng(linuxPng, &expected));
  ASSERT_TRUE(ReadPng(windowsPng, &got));
  ASSERT_EQ(got.width, expected.width);
  ASSERT_EQ(got.height, expected.height);
  ASSERT_LE(panel.left + panel.width, got.width);
  ASSERT_LE(panel.top + panel.height, got.height);
  int differing = 0, offEdge = 0, drawn = 0;
  std::string firstOffEdge;
  for (int y = panel.top; y < panel.top + panel.height; ++y)
    for (int x = panel.left; x < panel.left + panel.width; ++x) {
      if (model(At(got, x, y))) ++drawn;
      if (Same(At(got, x, y), At(expected, x, y))) continue;
      ++differing;
      if (!OnEdge(expected, x, y) && !OnEdge(got, x, y) && offEdge++ == 0)
        firstOffEdge = std::to_string(x) + "," + std::to_string(y);
    }
  const int area = panel.width * panel.height;
  EXPECT_GT(drawn, area / 20) << "the model is drawn";
  EXPECT_EQ(offEdge, 0) << "pixels that differ away from any edge, the first at " << firstOffEdge;
  EXPECT_LT(differing, area / 100) << "pixels that differ in the panel";
}

// The suite's run, once: two tests read it.
const Result& WindowsSuite() {
  static const Result result = [] {
    ::setenv("GLPANEL_FORM_DUMP", "form-windows.txt", 1);
    Result run = RunIn(WineEnvironment::Work(), WindowsProgram("windows_tests.exe"));
    ::unsetenv("GLPANEL_FORM_DUMP");
    return run;
  }();
  return result;
}

TEST(WindowsSuite, PassesUnderWine) {
  const Result& run = WindowsSuite();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ]"), std::string::npos) << run.output;
}

// What tests/windows writes of the program's form, made here the same way.
std::string LinuxFormText() {
  std::string error;
  if (!host::StartHeadlessDriver(&error)) return "no headless driver: " + error;
  const TMeshModel model = BuiltinMesh();
  std::string form;
  {
    vcl::TApplication application(nullptr);
    vcl::Application = &application;
    application.Initialize();
    application.CreateForm(Form1);
    Form1->SetModel(&model);
    Form1->Show();
    UpdateWindow(Form1->Handle());
    for (MSG msg; PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);) DispatchMessage(&msg);
    form = vcl::PrintTextForm(vcl::WriteForm(*Form1));
    Form1 = nullptr;
  }
  vcl::Application = nullptr;
  return form;
}

TEST(WindowsSuite, EmbeddedFormLoadsAsOnLinux) {
  WindowsSuite();
  std::ifstream in(WineEnvironment::Work() / "form-windows.txt", std::ios::binary);
  ASSERT_TRUE(in.good()) << "the Windows suite wrote no form";
  const std::string windows(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(windows, LinuxFormText());
}

void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

std::string WindowsDemo() { return WindowsProgram("glpanel-demo.exe"); }
std::string LinuxDemo() { return std::string("env -u DISPLAY '") + GLPANEL_DEMO + "'"; }

// A flat grid of quads over -5..5 with CR LF line ends, large enough (about
// 1 MB) for the loader to read it in parts on several threads.
std::string GridObj() {
  constexpr int kSide = 150;
  std::string text;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      text += "v " + std::to_string(-5 + 10.0 * x / (kSide - 1)) + " " + std::to_string(-5 + 10.0 * y / (kSide - 1)) +
              " 0\r\n";
  for (int y = 0; y + 1 < kSide; ++y)
    for (int x = 0; x + 1 < kSide; ++x) {
      const int corner = y * kSide + x + 1;
      text += "f " + std::to_string(corner) + " " + std::to_string(corner + 1) + " " +
              std::to_string(corner + kSide + 1) + " " + std::to_string(corner + kSide) + "\r\n";
    }
  return text;
}

// The built-in mesh, and model files with CR LF line ends (as written on Windows).
TEST(WindowsProgram, OutputShowsThePanelAsTheLinuxBuildDoes) {
  const fs::path work = WineEnvironment::Work();
  Write(work / "square.obj", "v -5 -5 0\r\nv 5 -5 0\r\nv 5 5 0\r\nv -5 5 0\r\nf 1 2 3 4\r\n");
  Write(work / "grid.obj", GridObj());
  for (const char* model : {"", "square.obj ", "grid.obj "}) {
    SCOPED_TRACE(*model ? model : "the built-in mesh");
    const Result onLinux = RunIn(work, LinuxDemo() + " " + model + "--output linux.png");
    ASSERT_EQ(onLinux.exitCode, 0) << onLinux.output;
    const Result onWine = RunIn(work, WindowsDemo() + " " + model + "--output wine.png");
    ASSERT_EQ(onWine.exitCode, 0) << onWine.output;
    EXPECT_EQ(onWine.output, "");

    ExpectSamePanel(work / "linux.png", work / "wine.png", {48, 40, 681, 353}, IsDemoRed);
  }
}

// Mistakes users can make: one line and exit 1, nothing written. The reason an
// output cannot be written is the system's own, so only what precedes it is
// compared there; a bad model is reported in the same words as on Linux.
TEST(WindowsProgram, UserMistakesGetOneLineAndExit1AsOnLinux) {
  const fs::path work = WineEnvironment::Work();
  Write(work / "bad.obj", "v 0 0 0\nv 1 0 0\nf 1 2 7\n");
  struct Case {
    const char* arguments;
    const char* notWritten;
    bool sameWords;
  };
  for (const Case c : {Case{"--output missing/dir/shot.png", "missing", false},
                       Case{"bad.obj --output shot.png", "shot.png", true},
                       Case{"none.obj --output shot.png", "shot.png", true}}) {
    SCOPED_TRACE(c.arguments);
    const Result onLinux = RunIn(work, LinuxDemo() + " " + c.arguments);
    const Result onWine = RunIn(work, WindowsDemo() + " " + c.arguments);
    EXPECT_EQ(onWine.exitCode, 1) << onWine.output;
    EXPECT_EQ(onWine.exitCode, onLinux.exitCode);
    EXPECT_EQ(onWine.output.find('\n'), onWine.output.size() - 1) << onWine.output;
    EXPECT_FALSE(fs::exists(work / c.notWritten));
    if (c.sameWords) {
      EXPECT_EQ(WithoutCarriageReturns(onWine.output), onLinux.output);  // Windows ends lines with CR LF
    } else {
      const std::string before = onLinux.output.substr(0, onLinux.output.find("': ") + 3);
      EXPECT_EQ(onWine.output.rfind(before, 0), 0u) << onWine.output << onLinux.output;
    }
  }
}

// Input and time on the real USER: the input probe gets the same script as
// pointer and key input through the Windows input functions, a step at a
// time, then its timer ends it at the third tick. The events its form binds
// and the picture it leaves must be the Linux build's (headless driver).
TEST(WindowsInput, ScriptedInputAndTheTimerGiveTheEventsAndPictureOfTheLinuxBuild) {
  const fs::path work = WineEnvironment::Work();
  const std::string script =
      "'move 100 80; down; move 400 300; up; move 50 60; down; up; rdown; rup; wheel -120; key 71'";
  fs::remove(work / "linux-frames.log");
  fs::remove(work / "wine-frames.log");
  const Result onLinux = RunIn(work, std::string("env -u DISPLAY GLPANEL_FRAME_LOG=linux-frames.log '") +
                                         INPUT_PROBE + "' --headless --input " + script + " --output linux.png");
  ASSERT_EQ(onLinux.exitCode, 0) << onLinux.output;
  const Result onWine = RunIn(work, "env GLPANEL_FRAME_LOG=wine-frames.log " + WindowsProgram("input-probe.exe") +
                                        " --input " + script + " --output wine.png");
  ASSERT_EQ(onWine.exitCode, 0) << onWine.output;

  // Each build reports the frames its panel presented, one line each,
  // numbered from 1, with the panel's size and name: as many as the probe
  // itself says it drew.
  for (const auto& [log, output] : {std::pair{"linux-frames.log", onLinux.output}, {"wine-frames.log", onWine.output}}) {
    SCOPED_TRACE(log);
    std::ifstream in(work / log, std::ios::binary);
    std::vector<std::string> reported;
    for (std::string line; std::getline(in, line);) reported.push_back(line);
    std::istringstream said(WithoutCarriageReturns(output));
    std::size_t drawn = 0;
    for (std::string line; std::getline(said, line);) drawn += line == "frame";
    ASSERT_GT(drawn, 0u);
    ASSERT_EQ(reported.size(), drawn) << output;
    for (std::size_t i = 0; i < reported.size(); ++i)
      EXPECT_EQ(reported[i], "frame " + std::to_string(i + 1) + " 320x240 Panel");
  }

  // What each said, frames aside. Windows may report the pointer again where
  // it already was (a move that does not move, such as the window system's
  // echo of a SetCursorPos): such a line is dropped.
  auto events = [](const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(WithoutCarriageReturns(output));
    std::pair<int, int> pointerAt{-1, -1};  // of the last button or drag line
    for (std::string line; std::getline(in, line);) {
      if (line == "frame") continue;
      std::istringstream words(line);
      std::string verb, button;
      std::pair<int, int> at;
      words >> verb;
      if (verb == "down" || verb == "up") words >> button;
      const bool pointer = verb == "drag" || verb == "down" || verb == "up";
      if (pointer && words >> at.first >> at.second) {
        if (verb == "drag" && at == pointerAt) continue;
        pointerAt = at;
      }
      lines.push_back(line);
    }
    return lines;
  };
  const std::vector<std::string> expected = events(onLinux.output);
  ASSERT_EQ(std::count(expected.begin(), expected.end(), "tick"), 3) << onLinux.output;
  EXPECT_EQ(events(onWine.output), expected) << onWine.output;

  Image linuxPicture, windowsPicture;
  ASSERT_TRUE(ReadPng(work / "linux.png", &linuxPicture));
  ASSERT_TRUE(ReadPng(work / "wine.png", &windowsPicture));
  ASSERT_EQ(windowsPicture.width, linuxPicture.width);
  ASSERT_EQ(windowsPicture.height, linuxPicture.height);
  EXPECT_TRUE(windowsPicture.rgb == linuxPicture.rgb) << "the squares where the buttons went, on green";
}

// A cube with a pyramid on its right side: 14 triangles, CR LF line ends.
constexpr const char* kCubeObj =
    "v -5 -5 -5\r\nv 5 -5 -5\r\nv 5 5 -5\r\nv -5 5 -5\r\nv -5 -5 5\r\nv 5 -5 5\r\nv 5 5 5\r\nv -5 5 5\r\n"
    "v 9 0 0\r\nf 1 4 3 2\r\nf 5 6 7 8\r\nf 1 2 6 5\r\nf 3 4 8 7\r\nf 1 5 8 4\r\nf 2 3 9\r\nf 3 7 9\r\n"
    "f 7 6 9\r\nf 6 2 9\r\n";

// The path as a Windows program is given it: on drive Z:, with backslashes.
std::string WindowsPath(const fs::path& path) {
  std::string windows = "Z:" + fs::absolute(path).string();
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

// The agreement cases (tests/agreement) on the real USER: agreement.exe
// gives, case by case, the sequences recorded in user_sequences.log (which
// the ctest stage compares the core with), and this build's core, on the
// headless driver, agrees line by line with the log this run of USER wrote,
// except in the cases marked as known differences.
TEST(WindowsAgreement, TheRealUserGivesTheRecordedSequencesAndTheCoreAgreesWithIt) {
  const fs::path work = WineEnvironment::Work();
  fs::remove(work / "agreement-user.log");
  const Result onWine = RunIn(work, WindowsProgram("agreement.exe") + " --expect '" +
                                        WindowsPath(GLPANEL_AGREEMENT_SEQUENCES) + "' --log agreement-user.log");
  EXPECT_EQ(onWine.exitCode, 0) << onWine.output;
  ASSERT_TRUE(fs::exists(work / "agreement-user.log")) << onWine.output;
  const Result onLinux =
      RunIn(work, std::string("env -u DISPLAY '") + GLPANEL_AGREEMENT + "' --expect agreement-user.log");
  EXPECT_EQ(onLinux.exitCode, 0) << onLinux.output;
}

// glpanel-viewer.exe --output, first frame and after scripted input, shows
// what this build's viewer shows (only rasterised edges may differ).
TEST(WindowsViewer, OutputShowsTheModelAsTheLinuxBuildDoes) {
  const fs::path work = WineEnvironment::Work();
  Write(work / "cube.obj", kCubeObj);
  const std::string linuxViewer = std::string("env -u DISPLAY '") + GLPANEL_VIEWER + "'";
  const std::string windowsViewer = WindowsProgram("glpanel-viewer.exe");
  for (const char* arguments : {"", "cube.obj --drag 200,150,420,260 --wheel 2", "--pan 300,200,360,240 --wheel -1"}) {
    SCOPED_TRACE(*arguments ? arguments : "the built-in torus knot");
    const Result onLinux = RunIn(work, linuxViewer + " " + arguments + " --output linux.png");
    ASSERT_EQ(onLinux.exitCode, 0) << onLinux.output;
    const Result onWine = RunIn(work, windowsViewer + " " + arguments + " --output wine.png");
    ASSERT_EQ(onWine.exitCode, 0) << onWine.output;
    EXPECT_EQ(onWine.output, "");
    ExpectSamePanel(work / "linux.png", work / "wine.png", {0, 0, 633, 453}, IsLitModel);
  }
}

// A context the panel cannot make, in a program rendering to a file: the
// panel's message and the program's come as lines on stderr, in the Linux
// build's words, and the program ends with 1. (A message box there would wait
// for someone to press OK, and the program would never end.)
TEST(WindowsViewer, AContextThePanelCannotMakeEndsAnOutputRunAsOnLinux) {
  const fs::path work = WineEnvironment::Work();
  const std::string arguments = " --samples 16 --output refused.png";
  const Result onLinux = RunIn(work, std::string("env -u DISPLAY '") + GLPANEL_VIEWER + "'" + arguments);
  ASSERT_EQ(onLinux.exitCode, 1) << onLinux.output;
  const Result onWine = RunIn(work, WindowsProgram("glpanel-viewer.exe") + arguments, 120);
  EXPECT_EQ(onWine.exitCode, 1) << onWine.output;
  EXPECT_EQ(WithoutCarriageReturns(onWine.output), onLinux.output);
  EXPECT_FALSE(fs::exists(work / "refused.png"));
}

// The viewer's window under Wine, driven by real input through the Xvfb
// (XTest) as a person would: a drag turns the model, a double-click brings
// the first picture back, a wheel step toward the user zooms out, Escape
// ends it. Each picture is looked at once the viewer has reported a frame
// after the input (GLPANEL_FRAME_LOG). The model is named by a Windows path,
// and the title shows its file name alone.
//
// The picture is read from the panel's own X window: Wine draws an OpenGL
// child window into an X window of its own, redirected off the screen
// (Composite), and on this Xvfb the form's X window never shows those pixels.
// Without the Composite library Wine draws into a pixmap instead, and nothing
// on the screen ever shows the model; Wine says so on stderr (its "winediag"
// messages, let through for the viewer alone), and the test stops there with
// that reason instead of waiting out its watchdog.
class WindowsViewerWindow : public glpanel::test::X11ClientTest {
 protected:
  WindowsViewerWindow() : X11ClientTest(/*sendsInput=*/true) {}

  // The viewable window of this size under `window`, searched depth first; 0 if none.
  Window ViewableOfSize(Window window, int width, int height) {
    for (const Window child : glpanel::test::ChildrenOf(display_, window)) {
      XWindowAttributes attributes{};
      if (!XGetWindowAttributes(display_, child, &attributes) || attributes.map_state != IsViewable) continue;
      if (attributes.width == width && attributes.height == height) return child;
      if (const Window found = ViewableOfSize(child, width, height)) return found;
    }
    return 0;
  }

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
  static long ModelPixels(const std::vector<unsigned long>& picture) {
    return std::count_if(picture.begin(), picture.end(),
                         [](unsigned long p) { return ((p >> 16) & 0xFF) > ((p >> 8) & 0xFF) + 0x20; });
  }
  // What the window shows once a frame after the `after`th was reported and
  // the picture is no longer `than`; empty if that never came.
  std::vector<unsigned long> ChangedAfter(Window window, long after, const std::vector<unsigned long>& than) {
    std::vector<unsigned long> now;
    if (!frames_.WaitUntil(after, [&] { return !(now = Picture(window)).empty() && now != than; })) return {};
    return now;
  }

  glpanel::test::FrameLog frames_;
};

TEST_F(WindowsViewerWindow, RealMouseAndKeysMoveTheView) {
  const fs::path work = WineEnvironment::Work();
  Write(work / "cube.obj", kCubeObj);
  std::string exe = WindowsPath(WindowsBin() / "glpanel-viewer.exe");
  glpanel::test::ChildProcess viewer(
      "/usr/bin/wine", {"cmd", "/c", exe, WindowsPath(work / "cube.obj")},
      {"GLPANEL_FRAME_LOG=" + WindowsPath(frames_.path()), "WINEDEBUG=-all,err+winediag"});
  ASSERT_TRUE(viewer.Started());
  const std::string title = "cube.obj - 14 triangles - glpanel-viewer";
  const Window form = WaitForWindow(title);
  ASSERT_NE(form, 0u) << "no window titled '" << title << "'\n" << viewer.Stderr();
  constexpr const char* kNoComposite = "XComposite is not available";
  Window panel = 0;
  std::vector<unsigned long> first;
  const bool shown = frames_.WaitUntil(0, [&] {
    if (viewer.Stderr().find(kNoComposite) != std::string::npos) return true;
    panel = ViewableOfSize(DefaultRootWindow(display_), 633, 453);
    return panel && ModelPixels(first = Picture(panel)) > 633 * 453 / 20;
  });
  ASSERT_TRUE(viewer.Stderr().find(kNoComposite) == std::string::npos)
      << "Wine found no Composite library (libxcomposite1), so its OpenGL child windows never reach the screen\n"
      << viewer.Stderr();
  ASSERT_TRUE(shown) << "the panel never showed the model\n" << viewer.Stderr();

  // The window's centre lies in the panel, which fills the client area.
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, form, &attributes);
  const int cx = attributes.width / 2, cy = attributes.height / 2;

  long before = frames_.Count();
  MoveTo(form, cx - 100, cy);
  Button(1, true);
  for (int x = cx - 60; x <= cx + 120; x += 60) MoveTo(form, x, cy);
  Button(1, false);
  EXPECT_FALSE(ChangedAfter(panel, before, first).empty()) << "the drag turned nothing";

  before = frames_.Count();
  MoveTo(form, cx, cy);
  DoubleClick(1);
  EXPECT_TRUE(frames_.WaitUntil(before, [&] { return Picture(panel) == first; })) << "the double-click";

  before = frames_.Count();
  Button(5, true);
  Button(5, false);
  const auto zoomed = ChangedAfter(panel, before, first);
  ASSERT_FALSE(zoomed.empty()) << "the wheel zoomed nothing";
  EXPECT_LT(ModelPixels(zoomed), ModelPixels(first)) << "a step toward the user zooms out";

  Key(XK_Escape);
  EXPECT_EQ(viewer.Wait(), 0) << viewer.Stderr();
  const auto reported = frames_.Frames();
  EXPECT_GE(reported.size(), 3u);
  for (const auto& frame : reported) {
    EXPECT_EQ(frame.width, 633);
    EXPECT_EQ(frame.height, 453);
    EXPECT_EQ(frame.panel, "Panel");
  }
}

// What context-probe.exe (tests/windows) printed: each line's first words
// as the key ("GL_VERSION", "version", "swap interval", ...), the rest as the value.
std::map<std::string, std::string> ProbeLines(const std::string& output) {
  std::map<std::string, std::string> lines;
  std::istringstream in(WithoutCarriageReturns(output));
  for (std::string line; std::getline(in, line);) {
    const bool twoWords = line.rfind("swap interval ", 0) == 0;
    const auto space = twoWords ? line.find(' ', 5) : line.find(' ');
    if (space != std::string::npos) lines[line.substr(0, space)] = line.substr(space + 1);
  }
  return lines;
}

// A panel's context through the real WGL of Wine's opengl32, asked for in a
// form file (TGLContextPanel), read back from the GL itself and from the
// panel. This Xvfb's GLX gives Wine formats of up to 4 samples, so a request
// for more is refused, and with AcceptLesserContext gets 4.
TEST(WindowsContext, ThePanelGetsTheContextItsFormAsksFor) {
  const std::string probe = WindowsProgram("context-probe.exe");
  const std::string core33 = " ContextMajorVersion=3 ContextMinorVersion=3 ContextProfile=cpCore StencilBits=8";
  struct Case {
    const char* options;
    const char* profile;
    int stencil, samples, swapInterval;  // swapInterval -1: whatever the system has
  };
  for (const Case c : {Case{"", "compatibility", 0, 0, -1},
                       Case{" SwapInterval=0", "core", 8, 0, 0},
                       Case{" SwapInterval=2", "core", 8, 0, 2},
                       Case{" Samples=4", "core", 8, 4, -1},
                       Case{" Samples=64 AcceptLesserContext=True", "core", 8, 4, -1}}) {
    const std::string options = *c.options ? core33 + c.options : "";
    SCOPED_TRACE(options.empty() ? "no options" : options);
    const Result run = RunIn(WineEnvironment::Work(), probe + options);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto got = ProbeLines(run.output);
    int major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(got["version"].c_str(), "%d.%d", &major, &minor), 2) << run.output;
    if (*c.options) {
      EXPECT_GE(major * 10 + minor, 33) << got["GL_VERSION"];
    }
    EXPECT_EQ(got["profile"], c.profile) << got["GL_VERSION"];
    EXPECT_EQ(got["stencil"], std::to_string(c.stencil));
    EXPECT_EQ(got["samples"], std::to_string(c.samples));
    if (c.swapInterval >= 0) {
      EXPECT_EQ(got["swap interval"], std::to_string(c.swapInterval));
    }
    // The panel says what the GL says.
    EXPECT_EQ(got["obtained"], got["version"] + " " + c.profile + " stencil " + got["stencil"] + " samples " +
                                   got["samples"] + " swap interval " + got["swap interval"]);
  }
}

// A request the system cannot meet: the panel's message box (which the
// probe reads and closes) and ContextRefusal name it; no context, no frame.
// Wine's WGL refuses a version it cannot give without an error code; the
// panel still names the version.
TEST(WindowsContext, ARequestTheSystemCannotMeetIsRefusedAndNamed) {
  const struct {
    const char* options;
    std::string refused;
  } cases[] = {
      {" ContextMajorVersion=3 ContextMinorVersion=3 StencilBits=8 Samples=64",
       "Samples 64: no pixel format has 64 samples"},
      {" ContextMajorVersion=9 ContextMinorVersion=9",
       "ContextMajorVersion 9.9: the system gave no OpenGL 9.9 core context and did not say why"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const Result run = RunIn(WineEnvironment::Work(), WindowsProgram("context-probe.exe") + c.options);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    auto got = ProbeLines(run.output);
    EXPECT_EQ(got.count("GL_VERSION"), 0u) << run.output;
    std::string message = c.refused;
    message.insert(message.find(' '), " =");
    EXPECT_EQ(got["message"], "Could not create GL context (" + message + ")");
    EXPECT_EQ(got["refused"], c.refused);
  }
}

// The converter as users run it on Windows: through files (an existing one
// replaced) and through the standard streams, byte for byte what this
// build's converter makes.
TEST(WindowsConverter, ConvertsByteForByteAsOnLinux) {
  const fs::path work = WineEnvironment::Work();
  const std::string onLinux = std::string("'") + GLPANEL_FORMCONV + "'";
  const std::string windows = WindowsProgram("glpanel-formconv.exe");
  const std::string form = std::string("'") + GLPANEL_FORM_TEXT + "'";
  ASSERT_EQ(RunIn(work, onLinux + " to-binary " + form + " linux.bin").exitCode, 0);
  ASSERT_EQ(RunIn(work, onLinux + " to-text linux.bin linux.txt").exitCode, 0);
  auto bytes = [&](const char* name) {
    std::ifstream in(work / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  struct Case {
    const char* command;  // run with the Windows converter in the work folder
    const char* written;
    const char* expected;
  };
  const Case cases[] = {
      {" to-binary linux.txt windows.bin", "windows.bin", "linux.bin"},
      {" to-binary linux.txt windows.bin", "windows.bin", "linux.bin"},  // over the file made just before
      {" to-text linux.bin windows.txt", "windows.txt", "linux.txt"},
      {" to-binary - - <linux.txt >stdout.bin", "stdout.bin", "linux.bin"},
      {" to-text - - <linux.bin >stdout.txt", "stdout.txt", "linux.txt"},
  };
  for (const Case& c : cases) {
    const Result run = RunIn(work, windows + c.command);
    EXPECT_EQ(run.exitCode, 0) << c.command << "\n" << run.output;
    EXPECT_EQ(bytes(c.written), bytes(c.expected)) << c.command;
  }
  // A read-only file is refused, as a redirection refuses it, and kept.
  Write(work / "read-only.txt", "old");
  fs::permissions(work / "read-only.txt", fs::perms(0444));
  const Result refused = RunIn(work, windows + " to-text linux.bin read-only.txt");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(WithoutCarriageReturns(refused.output), "glpanel-formconv: read-only.txt: Permission denied\n");
  EXPECT_EQ(bytes("read-only.txt"), "old");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new glpanel::test::XvfbEnvironment);
  ::testing::AddGlobalTestEnvironment(new WineEnvironment);
  return RUN_ALL_TESTS();
}
