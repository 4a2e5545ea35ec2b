// glpanel-viewer --output without a display: the picture its buffers and
// shaders draw in the core context is the one the viewer drew before with
// the fixed-function pipeline (viewer_pictures/ holds those frames, written by
// that viewer on the same views), the context it reports, and the sample
// counts it accepts and refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "no_display_fixture.h"
#include "png_reader.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class ViewerOutputTest : public integration::NoDisplayRunTest {
 protected:
  ViewerOutputTest() : NoDisplayRunTest("viewer_output") {}

  // Runs the viewer without a display.
  Result Run(const std::vector<std::string>& args) {
    std::string arguments;
    for (const std::string& arg : args) arguments += " '" + arg + "'";
    return RunWithoutDisplay(GLPANEL_VIEWER, arguments);
  }
};

// Pixels where the pictures differ by more than 2 in a channel.
int Differing(const platform::Image& a, const platform::Image& b) {
  int differing = 0;
  for (std::size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
    bool differs = false;
    for (int c = 0; c < 3; ++c) differs = differs || std::abs(int{a.rgb[i + c]} - int{b.rgb[i + c]}) > 2;
    differing += differs;
  }
  return differing;
}

TEST_F(ViewerOutputTest, BuffersAndShadersDrawTheFixedFunctionViewersPicture) {
  // The built-in torus knot shows every direction of face normal, lit from
  // both sides; the second view turns it with the trackball and zooms.
  const struct {
    std::vector<std::string> input;
    const char* picture;
  } cases[] = {
      {{}, "torus-knot.png"},
      {{"--drag", "316,226,480,120", "--wheel", "2,250,200"}, "torus-knot-turned-zoomed.png"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.picture);
    std::vector<std::string> args = {"--output", (dir_ / "out.png").string()};
    args.insert(args.end(), each.input.begin(), each.input.end());
    const Result result = Run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    platform::Image drawn, expected;
    ASSERT_TRUE(integration::ReadPng(dir_ / "out.png", &drawn));
    ASSERT_TRUE(integration::ReadPng(fs::path(VIEWER_PICTURES) / each.picture, &expected));
    ASSERT_EQ(drawn.width, expected.width);
    ASSERT_EQ(drawn.height, expected.height);
    // Mesa rounds the same arithmetic the same way here; another GL may put
    // an edge pixel or a rounding elsewhere, never a face's colour.
    EXPECT_LE(Differing(drawn, expected), 60);
  }
}

TEST_F(ViewerOutputTest, AFaceKeepsItsColourAtEveryZoom) {
  // A tilted face 7 units in front of the model's centre (a small one behind
  // stretches the model's depth) fills the panel's centre. At the deepest
  // zoom the wheel allows (10^4) a pixel spans a few millionths of a unit,
  // finer than single precision holds a position 7 units out: a normal taken
  // from screen differences of the interpolated position comes out 7 levels
  // off there on llvmpipe, and within 2 at the two lesser zooms.
  const fs::path model = dir_ / "tilted.obj";
  std::ofstream(model) << "v -4 -4 4\nv 4 -4 5\nv 0 4 3\nv 3.8 3.8 -4\nv 3.9 3.8 -4\nv 3.8 3.9 -4\n"
                          "f 1 2 3\nf 4 5 6\n";
  // Its colour as the viewer's light and material give it (MeshRenderer.h).
  const double normal[3] = {-8, 12, 64}, light[3] = {-0.35, 0.5, 0.8};
  const double cosine = (normal[0] * light[0] + normal[1] * light[1] + normal[2] * light[2]) /
                        std::sqrt((normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]) *
                                  (light[0] * light[0] + light[1] * light[1] + light[2] * light[2]));
  const double material[3] = {0.85, 0.32, 0.25};
  int expected[3];
  for (int c = 0; c < 3; ++c)
    expected[c] = static_cast<int>(std::lround(255 * std::min(1.0, material[c] * (0.18 + cosine))));

  for (const int steps : {0, 21, 42}) {  // zoom 1, about 108, and 10^4 (the wheel's limit)
    SCOPED_TRACE("wheel steps " + std::to_string(steps));
    const fs::path out = dir_ / "out.png";
    std::vector<std::string> args = {"--output", out.string(), model.string()};
    if (steps) args.insert(args.end(), {"--wheel", std::to_string(steps) + ",316,226"});
    const Result result = Run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    platform::Image drawn;
    ASSERT_TRUE(integration::ReadPng(out, &drawn));
    int worst = 0;
    for (int y = drawn.height / 2 - 8; y <= drawn.height / 2 + 8; ++y)
      for (int x = drawn.width / 2 - 8; x <= drawn.width / 2 + 8; ++x) {
        const unsigned char* pixel = &drawn.rgb[3 * (static_cast<std::size_t>(y) * drawn.width + x)];
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int{pixel[c]} - expected[c]));
      }
    EXPECT_LE(worst, 2);
  }
}

TEST_F(ViewerOutputTest, ReportsTheCoreContextItDrawsIn) {
  const Result result = Run({"--gl-info", "--output", (dir_ / "out.png").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::smatch match;
  const std::regex line(R"(glpanel-viewer: OpenGL (\d+)\.(\d+) core profile, 0 samples \(.*\)\n)");
  ASSERT_TRUE(std::regex_match(result.err, match, line)) << result.err;
  const int version = 10 * std::stoi(match[1]) + std::stoi(match[2]);
  EXPECT_GE(version, 33);
}

TEST_F(ViewerOutputTest, SamplesArePowersOfTwoUpToSixteen) {
  // The headless driver here offers 4 samples a pixel: fewer than 4 asked for
  // gets 4, more is the panel's refusal, reported with its reason.
  const struct {
    const char* samples;
    int exitCode;
    const char* says;
  } cases[] = {
      {"0", 0, "core profile, 0 samples"},
      {"1", 0, "core profile, 4 samples"},
      {"4", 0, "core profile, 4 samples"},
      {"16", 1, "glpanel-viewer: no OpenGL context to draw in: Samples = 16:"},
      {"3", 2, "glpanel-viewer: --samples needs 0 or a power of two up to 16"},
      {"32", 2, "glpanel-viewer: --samples needs 0 or a power of two up to 16"},
      {"-4", 2, "glpanel-viewer: --samples needs 0 or a power of two up to 16"},
      {"4x", 2, "glpanel-viewer: --samples needs 0 or a power of two up to 16"},
      {"", 2, "glpanel-viewer: --samples needs 0 or a power of two up to 16"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string("--samples=") + each.samples);
    const Result result =
        Run({std::string("--samples=") + each.samples, "--gl-info", "--output", (dir_ / "out.png").string()});
    EXPECT_EQ(result.exitCode, each.exitCode) << result.err;
    EXPECT_THAT(result.err, HasSubstr(each.says));
    EXPECT_EQ(fs::exists(dir_ / "out.png"), each.exitCode == 0);
    fs::remove(dir_ / "out.png");
  }
}

}  // namespace
