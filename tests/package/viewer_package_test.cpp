// glpanel-viewer as built outside the project against the installed package
// (install_and_build.cmake), run headless with scripted input: the pictures
// the mouse makes must be the ones the geometry says.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "png_reader.h"

namespace {

namespace fs = std::filesystem;

struct Point3 {
  double x, y, z;
};

// An L of two boxes and a post: no turn of it looks like another.
std::string LShapeObj(const std::function<Point3(Point3)>& place) {
  struct Box {
    Point3 low, high;
  };
  const Box boxes[] = {{{-6, -6, -2}, {6, -2, 2}}, {{-6, -2, -2}, {-2, 6, 2}}, {{2, -2, -1}, {4, 1, 6}}};
  std::ostringstream obj;
  int base = 1;
  for (const Box& box : boxes) {
    for (int corner = 0; corner < 8; ++corner) {
      const Point3 p = place({corner & 1 ? box.high.x : box.low.x, corner & 2 ? box.high.y : box.low.y,
                              corner & 4 ? box.high.z : box.low.z});
      obj << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
    }
    // The six faces as quads, by corner number (bit 0: x, bit 1: y, bit 2: z).
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& face : faces)
      obj << "f " << base + face[0] << ' ' << base + face[1] << ' ' << base + face[2] << ' ' << base + face[3]
          << '\n';
    base += 8;
  }
  return obj.str();
}

class ViewerBuiltOutside : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(OUTSIDE_VIEWER)) << "the package test's build of the viewer is missing";
    dir_ = fs::temp_directory_path() / ("viewer-package-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }

  // Runs the viewer; its exit code, and its standard error in *errors.
  int Run(const std::vector<std::string>& args, std::string* errors = nullptr) {
    std::string command = OUTSIDE_VIEWER;
    for (const std::string& arg : args) command += " '" + arg + "'";
    const fs::path err = dir_ / "stderr";
    command += " 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    if (errors) {
      std::ifstream in(err);
      *errors = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  platform::Image Picture(const fs::path& model, std::vector<std::string> input) {
    const fs::path png = dir_ / ("picture" + std::to_string(pictures_++) + ".png");
    input.insert(input.begin(), {"--output", png.string(), model.string()});
    std::string errors;
    EXPECT_EQ(Run(input, &errors), 0) << errors;
    platform::Image image;
    EXPECT_TRUE(integration::ReadPng(png, &image)) << png;
    return image;
  }

  fs::path dir_;
  int pictures_ = 0;
};

using Rgb = std::array<int, 3>;
Rgb At(const platform::Image& image, int x, int y) {
  const unsigned char* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}
bool Close(const Rgb& a, const Rgb& b) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > 6) return false;
  return true;
}

// Pixels of `a` that no pixel within one of the same place in `b` matches:
// the pictures may differ along edges by a pixel, nowhere else.
int Unmatched(const platform::Image& a, const platform::Image& b) {
  int unmatched = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      bool matched = false;
      for (int dy = -1; dy <= 1 && !matched; ++dy)
        for (int dx = -1; dx <= 1 && !matched; ++dx) {
          const int bx = x + dx, by = y + dy;
          matched = bx >= 0 && by >= 0 && bx < b.width && by < b.height && Close(At(a, x, y), At(b, bx, by));
        }
      unmatched += !matched;
    }
  return unmatched;
}

struct Box2 {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
// The bounds of what is not background.
Box2 Bounds(const platform::Image& image) {
  Box2 box;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (At(image, x, y) != Rgb{0, 0, 0}) {
        box.left = std::min(box.left, x), box.right = std::max(box.right, x);
        box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
      }
  return box;
}

// The panel fills the client area: 633 x 453, the centre of pixel (316, 226) is its centre.
constexpr int kCentreX = 316, kCentreY = 226;

TEST_F(ViewerBuiltOutside, AQuarterTurnByDragShowsTheModelTurnedInTheFile) {
  // The L tilted, so that its faces take different light.
  const auto tilted = [](Point3 p) {
    const double c = std::cos(0.5), s = std::sin(0.5);
    p = {p.x, c * p.y - s * p.z, s * p.y + c * p.z};  // about x
    return Point3{c * p.x + s * p.z, p.y, -s * p.x + c * p.z};  // about y
  };
  const fs::path model = Write("l.obj", LShapeObj(tilted));
  // A quarter turn about the vertical axis, the front going right: x' = z, z' = -x.
  const fs::path turned = Write("turned.obj", LShapeObj([&](Point3 p) {
    p = tilted(p);
    return Point3{p.z, p.y, -p.x};
  }));

  const platform::Image first = Picture(model, {});
  // From the model's centre to beyond the trackball's rim on the right.
  const platform::Image dragged =
      Picture(model, {"--drag", std::to_string(kCentreX) + "," + std::to_string(kCentreY) + ",620," +
                                    std::to_string(kCentreY)});
  const platform::Image expected = Picture(turned, {});
  ASSERT_EQ(dragged.width, 633);
  ASSERT_EQ(dragged.height, 453);
  EXPECT_LE(Unmatched(dragged, expected), 20);
  EXPECT_LE(Unmatched(expected, dragged), 20);
  EXPECT_GT(Unmatched(first, expected), 5000) << "the turn must show: the model is not symmetric";
}

TEST_F(ViewerBuiltOutside, ADoubleClickReturnsTheFirstPictureExactly) {
  const fs::path model = Write("l.obj", LShapeObj([](Point3 p) { return p; }));
  const platform::Image first = Picture(model, {});
  const platform::Image moved = Picture(model, {"--drag", "300,200,420,260", "--pan", "100,100,160,140",
                                                "--wheel", "2,200,150"});
  const platform::Image reset = Picture(model, {"--drag", "300,200,420,260", "--pan", "100,100,160,140",
                                                "--wheel", "2,200,150", "--dblclick", "500,400"});
  EXPECT_NE(moved.rgb, first.rgb);
  EXPECT_EQ(reset.rgb, first.rgb);
}

TEST_F(ViewerBuiltOutside, AWheelStepScalesAboutThePointer) {
  const fs::path model = Write("l.obj", LShapeObj([](Point3 p) { return p; }));
  const Box2 before = Bounds(Picture(model, {}));
  // A step away from the user zooms out by 1.25, about the pointer.
  const int px = 200, py = 150;
  const Box2 after = Bounds(Picture(model, {"--wheel", "-1," + std::to_string(px) + "," + std::to_string(py)}));
  auto scaled = [](int edge, int about) { return about + (edge - about) / 1.25; };
  EXPECT_NEAR(after.left, scaled(before.left, px), 2);
  EXPECT_NEAR(after.right, scaled(before.right, px), 2);
  EXPECT_NEAR(after.top, scaled(before.top, py), 2);
  EXPECT_NEAR(after.bottom, scaled(before.bottom, py), 2);
}

TEST_F(ViewerBuiltOutside, ProblemsAreOneLineAndAnExitCode) {
  const fs::path bad = Write("bad.obj", "v 1 2\n");
  const struct {
    std::vector<std::string> args;
    int code;
    std::string says;
  } cases[] = {
      {{"--output", (dir_ / "x.png").string(), bad.string()}, 1, "bad.obj:1:"},
      {{"--output", (dir_ / "none" / "x.png").string()}, 1, "x.png"},
      {{"--output", bad.string(), bad.string()}, 1, "not overwriting it"},
      {{"--drag", "1,2,3,4"}, 2, "need --output"},
      {{"--output", (dir_ / "x.png").string(), "--drag", "1,2"}, 2, "--drag needs X0,Y0,X1,Y1"},
      {{"--wheel", "1,2", "--output", (dir_ / "x.png").string()}, 2, "--wheel needs N or N,X,Y"},
      // A spin left on would never end a headless run.
      {{"--output", (dir_ / "x.png").string(), "--key", "space"}, 2, "give --frames N too"},
  };
  for (const auto& each : cases) {
    std::string errors;
    EXPECT_EQ(Run(each.args, &errors), each.code) << each.args[0];
    EXPECT_NE(errors.find(each.says), std::string::npos) << errors;
    EXPECT_EQ(errors.rfind("glpanel-viewer: ", 0), 0u) << errors;
  }
}

}  // namespace
