// glpanel-demo --output as a user runs it without a display: the PNG it
// writes, a model of the user's own, and the mistakes it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "headless_fixture.h"
#include "no_display_fixture.h"
#include "png_reader.h"

namespace integration {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr Rgb kFormGrey{240, 240, 240};

class ProgramOutputTest : public NoDisplayRunTest {
 protected:
  ProgramOutputTest() : NoDisplayRunTest("program_output") {}

  // Runs the program without a display, in the test's folder.
  Result Run(const std::string& arguments) { return RunWithoutDisplay(GLPANEL_DEMO, arguments); }

  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

  // How the panel's area of the picture splits into colours.
  struct PanelColours {
    long red = 0, black = 0, other = 0;
  };
  static PanelColours CountPanel(const platform::Image& image) {
    PanelColours counts;
    for (int y = 40; y < 40 + 353; ++y)
      for (int x = 48; x < 48 + 681; ++x) {
        const Rgb c = PixelAt(image, x, y);
        c == kRed ? ++counts.red : c == kBlack ? ++counts.black : ++counts.other;
      }
    return counts;
  }
};

TEST_F(ProgramOutputTest, TheDefaultRunShowsTheMeshInThePanelInsideTheGreyForm) {
  const Result run = Run("--output shot.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  platform::Image image;
  ASSERT_TRUE(ReadPng(dir_ / "shot.png", &image));
  EXPECT_EQ(image.width, 862);  // the client area of the 870 x 500 form
  EXPECT_EQ(image.height, 473);
  const PanelColours panel = CountPanel(image);
  EXPECT_EQ(panel.other, 0) << "only red and black inside the panel";
  EXPECT_GT(panel.red, 681 * 353 / 20);
  EXPECT_GT(panel.black, 681 * 353 / 2);
  for (auto [x, y] : {std::pair{0, 0}, {47, 40}, {48, 39}, {729, 392}, {48, 393}, {861, 472}})
    EXPECT_EQ(PixelAt(image, x, y), kFormGrey) << x << "," << y;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary left";
}

TEST_F(ProgramOutputTest, AModelOfTheUsersOwnIsFittedAndDrawn) {
  // A square of side 2 in the xy plane: fitted, it spans -9..9 in x and y.
  Write("square.obj", "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nf 1 2 3 4\n");
  const Result run = Run("square.obj --output square.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  platform::Image image;
  ASSERT_TRUE(ReadPng(dir_ / "square.png", &image));
  // Default panel: x spans -19..19 over 681 px, y -10..10 over 353 px.
  auto column = [](double x) { return int(48 + (x + 19) / 38 * 681); };
  auto row = [](double y) { return int(40 + (10 - y) / 20 * 353); };
  EXPECT_EQ(PixelAt(image, column(0), row(0)), kRed);
  EXPECT_EQ(PixelAt(image, column(-9) + 2, row(9) + 2), kRed);
  EXPECT_EQ(PixelAt(image, column(9) - 2, row(-9) - 2), kRed);
  EXPECT_EQ(PixelAt(image, column(-9) - 2, row(0)), kBlack);
  EXPECT_EQ(PixelAt(image, column(9) + 2, row(0)), kBlack);
  EXPECT_EQ(PixelAt(image, column(0), row(9) - 2), kBlack);
  EXPECT_EQ(PixelAt(image, column(0), row(-9) + 2), kBlack);
}

// A model of 1.5 MB, read in several blocks: drawn as the
// small square above, and a mistake on its last line reported with that
// line's number.
TEST_F(ProgramOutputTest, ALargeModelLoadsAsASmallOneDoes) {
  constexpr int kSide = 180;  // vertices along each edge of the square
  std::string text;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      text += "v " + std::to_string(2.0 * x / (kSide - 1)) + " " + std::to_string(2.0 * y / (kSide - 1)) + " 0\n";
  int lines = kSide * kSide;
  for (int y = 0; y + 1 < kSide; ++y)
    for (int x = 0; x + 1 < kSide; ++x, ++lines) {
      const int a = y * kSide + x + 1;
      text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + kSide + 1) + " " +
              std::to_string(a + kSide) + "\n";
    }
  ASSERT_GT(text.size(), std::size_t{1} << 20);
  Write("large.obj", text);
  Write("large-bad.obj", text + "f 1 2 x\n");

  const Result run = Run("large.obj --output large.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  platform::Image image;
  ASSERT_TRUE(ReadPng(dir_ / "large.png", &image));
  auto column = [](double x) { return int(48 + (x + 19) / 38 * 681); };
  auto row = [](double y) { return int(40 + (10 - y) / 20 * 353); };
  EXPECT_EQ(PixelAt(image, column(0), row(0)), kRed);
  EXPECT_EQ(PixelAt(image, column(-9) + 2, row(9) + 2), kRed);
  EXPECT_EQ(PixelAt(image, column(9) - 2, row(-9) - 2), kRed);
  EXPECT_EQ(PixelAt(image, column(9) + 2, row(0)), kBlack);

  const Result bad = Run("large-bad.obj --output bad.png");
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_THAT(bad.err, HasSubstr("large-bad.obj:" + std::to_string(lines + 1) + ": bad face corner \"x\""));
  EXPECT_FALSE(fs::exists(dir_ / "bad.png"));
}

TEST_F(ProgramOutputTest, MistakesAreRefusedWithAMessageAndLeaveNoFile) {
  Write("bad.obj", "v 0 0 0\nv 1 0 0\nf 1 2 3\n");
  fs::create_directory(dir_ / "folder");
  struct Case {
    std::string arguments;
    std::string says;
  } cases[] = {
      {"--output missing/dir/shot.png", "missing/dir/shot.png"},
      {"--output folder", "folder"},
      {"bad.obj --output shot.png", "bad.obj:3: "},
      {"bad.obj", "bad.obj:3: "},  // the model is reported first, display or none
      {"nothing.obj --output shot.png", "nothing.obj"},
      // Bytes of a path reach the terminal escaped: one line, no escape sequences.
      {"'no\nsuch\x1b[2J.obj' --output shot.png", "no\\nsuch\\x1b[2J.obj"},
      {"'bad\nname.obj' --output shot.png", "bad\\nname.obj:3: "},
  };
  Write("bad\nname.obj", "v 0 0 0\nv 1 0 0\nf 1 2 3\n");
  for (const auto& c : cases) {
    const Result run = Run(c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.arguments;
    EXPECT_THAT(run.err, HasSubstr(c.says)) << c.arguments;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "shot.png")) << c.arguments;
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
}

// The output is never the model, by whatever name: the model stays as it was.
TEST_F(ProgramOutputTest, TheOutputIsNeverTheModel) {
  const std::string model = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  Write("m.obj", model);
  fs::create_hard_link(dir_ / "m.obj", dir_ / "hard.obj");
  fs::create_symlink("m.obj", dir_ / "soft.obj");
  for (const char* arguments : {"m.obj --output m.obj", "--output ./m.obj m.obj", "m.obj --output hard.obj",
                                "soft.obj --output m.obj", "m.obj --output soft.obj"}) {
    SCOPED_TRACE(arguments);
    const Result run = Run(arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("is the model file"));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    std::ifstream in(dir_ / "m.obj");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), model);
  }
}

// What stands at the output path keeps its kind: a device node stays one, a
// link stays a link and the private file it names gets the picture and keeps
// its mode.
TEST_F(ProgramOutputTest, TheOutputPathKeepsWhatItIs) {
  if (::mknod((dir_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    const Result run = Run("--output null");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    struct stat info;
    ASSERT_EQ(::stat((dir_ / "null").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device node was replaced by a file";
  } else {
    std::printf("  (no device nodes can be made here: that case is not tested)\n");
  }
  Write("private.png", "old");
  fs::permissions(dir_ / "private.png", fs::perms(0600));
  fs::create_symlink("private.png", dir_ / "link.png");
  const Result run = Run("--output link.png");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.png"));
  platform::Image image;
  EXPECT_TRUE(ReadPng(dir_ / "private.png", &image));
  EXPECT_EQ(fs::status(dir_ / "private.png").permissions(), fs::perms(0600));
}

}  // namespace
}  // namespace integration
