// The program's form and scene handlers on the headless driver: where a
// triangle at known model coordinates lands for different panel shapes, and
// which depths the view volume keeps.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Forms.h"
#include "Unit1.h"
#include "headless_driver.h"
#include "headless_fixture.h"
#include "platform_driver.h"

namespace integration {
namespace {

// A model of one axis-aligned square (two triangles) at depth z.
TMeshModel Square(float x0, float y0, float x1, float y1, float z) {
  TMeshModel model;
  model.Positions = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
  model.Triangles = {TMeshTriangle{{0, 1, 2}, {}, {}}, TMeshTriangle{{0, 2, 3}, {}, {}}};
  model.AddGroup("square", {0, 1});
  return model;
}

class SceneOnHeadlessTest : public ::testing::Test {
 protected:
  void TearDown() override {
    application_.reset();
    platform::StopDriver();
  }

  // Starts afresh, shows the program's form with this model and panel size,
  // and returns what its client area shows once everything is painted.
  platform::Image Render(const TMeshModel& model, int panelWidth, int panelHeight) {
    application_.reset();
    std::string error;
    auto driver = platform::headless::Open(&error);
    EXPECT_TRUE(driver) << error;
    if (!driver) return {};
    platform::InstallDriver(std::move(driver));
    application_ = std::make_unique<vcl::TApplication>(nullptr);
    vcl::Application = application_.get();
    TForm1* form = nullptr;
    application_->CreateForm(form);
    form->SetModel(&model);
    form->GLPanel1->SetBounds(48, 40, panelWidth, panelHeight);
    form->Show();
    MSG msg;  // all painted once GetMessage would wait for another thread
    while (glpanel::test::GetMessageUntilIdle(&msg) > 0) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    platform::Image image;
    EXPECT_TRUE(platform::CurrentDriver()->captureClientArea(form->Handle(), &image));
    return image;
  }

  std::unique_ptr<vcl::TApplication> application_;
};

struct Shape {
  int width, height;
  double halfWidth, halfHeight;  // the projection's extents, in model units
};

TEST_F(SceneOnHeadlessTest, ASquareLandsWhereTheProjectionPutsItForEveryPanelShape) {
  const Shape shapes[] = {{681, 353, 19, 10}, {300, 300, 10, 10}, {200, 400, 10, 20}};
  const TMeshModel model = Square(1, 2, 6, 5, -11);
  for (const Shape& shape : shapes) {
    const platform::Image image = Render(model, shape.width, shape.height);
    // Model x, y to a pixel of the form's client area (rows from the top).
    auto column = [&](double x) { return 48 + (x + shape.halfWidth) / (2 * shape.halfWidth) * shape.width; };
    auto row = [&](double y) { return 40 + (shape.halfHeight - y) / (2 * shape.halfHeight) * shape.height; };
    const double left = column(1), right = column(6), top = row(5), bottom = row(2);
    const std::string where = std::to_string(shape.width) + "x" + std::to_string(shape.height);
    ASSERT_EQ(image.width, 862);
    // Two pixels inside each corner red, two outside black.
    const int in = 2;
    EXPECT_EQ(PixelAt(image, int(left) + in, int(top) + in), kRed) << where;
    EXPECT_EQ(PixelAt(image, int(right) - in, int(bottom) - in), kRed) << where;
    EXPECT_EQ(PixelAt(image, int(left) - in, int(top) + in), kBlack) << where;
    EXPECT_EQ(PixelAt(image, int(right) + in, int(bottom) - in), kBlack) << where;
    EXPECT_EQ(PixelAt(image, int(left) + in, int(top) - in), kBlack) << where;
    EXPECT_EQ(PixelAt(image, int(right) - in, int(bottom) + in), kBlack) << where;
    // The panel's corners are black, the form around it has the form's colour.
    EXPECT_EQ(PixelAt(image, 48, 40), kBlack) << where;
    EXPECT_EQ(PixelAt(image, 47, 39), (Rgb{240, 240, 240})) << where;
  }
}

TEST_F(SceneOnHeadlessTest, TheViewVolumeKeepsModelDepthsFromMinus21ToMinus1) {
  struct Case {
    float z;
    bool drawn;
  };
  // The near and far planes themselves (z = -1 and -21) are at the mercy of
  // rounding; the cases stay a quarter unit inside or outside them.
  const Case cases[] = {{0, false}, {-0.75f, false}, {-1.25f, true}, {-11, true}, {-20.75f, true}, {-21.25f, false}};
  for (const auto& c : cases) {
    const platform::Image image = Render(Square(-5, -5, 5, 5, c.z), 681, 353);
    ASSERT_EQ(image.width, 862);
    EXPECT_EQ(PixelAt(image, 48 + 340, 40 + 176), c.drawn ? kRed : kBlack) << "z = " << c.z;
  }
}

}  // namespace
}  // namespace integration
