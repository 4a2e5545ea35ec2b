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
// - glpanel-formconv.exe converts byte for byte as this build's converter,
//   and refuses to replace a read-only file;
// - the input probe gets the events and leaves the picture that this build's
//   does, from the same input, and its timer ticks; both report the frames
//   they present (GLPANEL_FRAME_LOG) in the same words.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FormStream.h"
#include "FormWriter.h"
#include "Mesh.h"
#include "Unit1.h"
#include "platform_startup.h"
#include "png_reader.h"
#include "xvfb_server.h"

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
  if (!platform::StartHeadlessDriver(&error)) return "no headless driver: " + error;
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

    Image expected, got;
    ASSERT_TRUE(ReadPng(work / "linux.png", &expected));
    ASSERT_TRUE(ReadPng(work / "wine.png", &got));
    ASSERT_EQ(got.width, expected.width);
    ASSERT_EQ(got.height, expected.height);
    int differing = 0, offEdge = 0, red = 0;
    std::string firstOffEdge;
    for (int y = 40; y < 40 + 353; ++y)
      for (int x = 48; x < 48 + 681; ++x) {
        if (At(got, x, y)[0] == 255 && At(got, x, y)[1] == 0) ++red;
        if (Same(At(got, x, y), At(expected, x, y))) continue;
        ++differing;
        if (!OnEdge(expected, x, y) && !OnEdge(got, x, y) && offEdge++ == 0)
          firstOffEdge = std::to_string(x) + "," + std::to_string(y);
      }
    EXPECT_GT(red, 681 * 353 / 20) << "the model is drawn";
    EXPECT_EQ(offEdge, 0) << "pixels that differ away from any edge, the first at " << firstOffEdge;
    EXPECT_LT(differing, 681 * 353 / 100) << "pixels that differ in the panel";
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
