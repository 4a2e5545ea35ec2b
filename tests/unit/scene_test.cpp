// The scene's three handlers on the recording driver: the OpenGL calls they
// make, in order and with their arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ObjLoader.h"
#include "Unit1.h"
#include "call_log.h"
#include "record_driver.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Fixture that installs the recording driver, then builds a form with one panel by hand and binds
// the three handlers to it. A test sets a model if it needs one, calls Show, and compares the
// strings in the shared log. The log keeps growing, so a test that wants the calls of one step has
// to clear it just before that step.
class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::record::Install();
    // The form as its resource would build it, without the resource.
    form_ = std::make_unique<TForm1>(nullptr);
    // The form is passed as owner and the fixture does not delete the panel itself; form_ owns
    // only the form.
    form_->GLPanel1 = new TGLPanel(form_.get());
    TGLPanel& panel = *form_->GLPanel1;
    panel.SetBounds(48, 40, 681, 353);
    panel.SetParent(form_.get());
    // The handlers are bound before a test calls Show, because the setup test expects their calls
    // in the log straight after it.
    panel.OnSetup = vcl::TNotifyEvent::Bind<&TForm1::GLPanel1Setup>(form_.get());
    panel.OnRender = vcl::TNotifyEvent::Bind<&TForm1::GLPanel1Render>(form_.get());
    panel.OnResize = vcl::TNotifyEvent::Bind<&TForm1::GLPanel1Resize>(form_.get());
  }
  void TearDown() override {
    // The form goes first, while the driver is still installed, so that calls made during its
    // destruction still have a driver to reach.
    form_.reset();
    platform::StopDriver();
  }

  // Selects by prefix, so window calls in the same log don't disturb the exact sequences compared
  // below.
  static std::vector<std::string> GLCalls() { return platform::Log().entriesStartingWith({"gl", "SwapBuffers"}); }

  // Calls the render handler directly, so the log holds one frame without depending on a paint
  // message. The context has to be current around the call, and clearing the log first drops what
  // Show recorded.
  void Render() {
    TGLPanel& panel = *form_->GLPanel1;
    platform::Log().clear();
    panel.MakeCurrent(true);
    form_->GLPanel1Render(&panel);
    panel.MakeCurrent(false);
  }

  std::unique_ptr<TForm1> form_;
};

TEST_F(SceneTest, SetupFixesTheStateOnce) {
  form_->Show();
  const auto calls = GLCalls();
  // ASSERT rather than EXPECT: with fewer than six calls the iterator range below would run past
  // the end.
  ASSERT_GE(calls.size(), 6u);
  // Only the first six calls are compared, since showing the form can record more after the setup.
  const std::vector<std::string> setup(calls.begin(), calls.begin() + 6);
  EXPECT_THAT(setup, ElementsAre("glShadeModel(GL_SMOOTH)", "glClearDepth(1)", "glDepthFunc(GL_LEQUAL)",
                                 "glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST)",
                                 "glEnable(GL_DEPTH_TEST)", "glClearColor(0, 0, 0, 1)"));
}

// The shorter side spans -10 to 10 and the longer one is scaled by the ratio and cut to a whole
// number: 681 x 353 gives 10 * 681 / 353 = 19.29, so 19. A side of 0 counts as 1, which avoids a
// division by zero: 50 x 0 becomes 50 x 1 and spans 500.
TEST_F(SceneTest, TheProjectionFollowsThePanelInWholeUnits) {
  struct Case {
    int width, height;
    const char* viewport;
    const char* ortho;
  };
  const Case cases[] = {
      {681, 353, "glViewport(0, 0, 681, 353)", "glOrtho(-19, 19, -10, 10, -10, 10)"},
      {353, 681, "glViewport(0, 0, 353, 681)", "glOrtho(-10, 10, -19, 19, -10, 10)"},
      {400, 400, "glViewport(0, 0, 400, 400)", "glOrtho(-10, 10, -10, 10, -10, 10)"},
      {100, 30, "glViewport(0, 0, 100, 30)", "glOrtho(-33, 33, -10, 10, -10, 10)"},
      {1, 1000, "glViewport(0, 0, 1, 1000)", "glOrtho(-10, 10, -10000, 10000, -10, 10)"},
      {50, 0, "glViewport(0, 0, 50, 1)", "glOrtho(-500, 500, -10, 10, -10, 10)"},
      {0, 50, "glViewport(0, 0, 1, 50)", "glOrtho(-10, 10, -500, 500, -10, 10)"},
      {0, 0, "glViewport(0, 0, 1, 1)", "glOrtho(-10, 10, -10, 10, -10, 10)"},
  };
  form_->Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ortho);
    // Without this step the first case would set the size the panel already has from SetUp, and no
    // resize might follow. The log is cleared afterwards so that only the second change is
    // compared.
    form_->GLPanel1->SetBounds(0, 0, c.width + 7, c.height + 7);  // a real change first
    platform::Log().clear();
    form_->GLPanel1->SetBounds(0, 0, c.width, c.height);
    EXPECT_THAT(GLCalls(), ElementsAre(c.viewport, "glMatrixMode(GL_PROJECTION)", "glLoadIdentity()",
                                       c.ortho, "glMatrixMode(GL_MODELVIEW)", "glLoadIdentity()"));
  }
}

TEST_F(SceneTest, RenderDrawsEachGroupAsOneTrianglePrimitiveThenSwaps) {
  TMeshModel model;
  // Flat x, y, z triples: vertex 1 is (1, 0, -1) and vertex 3 is (1, 1, -2).
  model.Positions = {0, 0, -1, 1, 0, -1, 0, 1, -1, 1, 1, -2};
  model.Triangles = {{{0, 1, 2}, {0, 0, 0}, {0, 0, 0}}, {{1, 3, 2}, {0, 0, 0}, {0, 0, 0}}};
  // A group lists indices into Triangles, not vertices. Index 1 is the triangle 1, 3, 2, so this
  // group's first vertex call is (1, 0, -1).
  model.AddGroup("second first", {1});
  model.AddGroup("empty", {});
  // The count is overwritten after the group is added, so it disagrees with the list; the expected
  // result is an empty glBegin and glEnd pair.
  model.AddGroup("negative count", {0}).TriangleCount = -3;
  model.AddGroup("both", {0, 1});
  form_->SetModel(&model);
  form_->Show();

  Render();
  EXPECT_THAT(GLCalls(), ElementsAreArray(std::vector<std::string>{
                             "glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)", "glLoadIdentity()",
                             "glTranslatef(0, 0, 11)", "glColor4f(1, 0, 0, 0.5)",
                             "glBegin(GL_TRIANGLES)", "glVertex3fv(1, 0, -1)", "glVertex3fv(1, 1, -2)",
                             "glVertex3fv(0, 1, -1)", "glEnd()",
                             "glBegin(GL_TRIANGLES)", "glEnd()",  // no triangles: still a pair
                             "glBegin(GL_TRIANGLES)", "glEnd()",
                             "glBegin(GL_TRIANGLES)", "glVertex3fv(0, 0, -1)", "glVertex3fv(1, 0, -1)",
                             "glVertex3fv(0, 1, -1)", "glVertex3fv(1, 0, -1)", "glVertex3fv(1, 1, -2)",
                             "glVertex3fv(0, 1, -1)", "glEnd()", "SwapBuffers(hdc1) = TRUE"}));
}

TEST_F(SceneTest, WithoutGroupsOrModelNothingIsDrawnBetweenClearAndSwap) {
  TMeshModel empty;
  // A model without groups and no model at all must give the same frame: clear, transform, colour
  // and swap still happen.
  for (const TMeshModel* model : std::vector<const TMeshModel*>{&empty, nullptr}) {
    form_->SetModel(model);
    form_->Show();
    Render();
    EXPECT_THAT(GLCalls(), ElementsAre("glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)", "glLoadIdentity()",
                                       "glTranslatef(0, 0, 11)", "glColor4f(1, 0, 0, 0.5)",
                                       "SwapBuffers(hdc1) = TRUE"));
  }
}

// A model file of 100,000 groups of one triangle each: the loader gathers
// them into groups of at least 65,536 triangles, so that a frame issues two
// glBegin calls instead of one per triangle, and draws the same vertices in
// the same order as when every group of the file is kept.
TEST_F(SceneTest, AModelOfManySmallGroupsIsDrawnInFewPrimitives) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "v " + std::to_string(i % 17) + " " + std::to_string(i % 5) + " -" + std::to_string(i % 3) + "\n";
  // Face indices count from 1 and wrap within the 300 vertices: i = 299 gives "f 300 7 288". Some
  // faces repeat a vertex, as i = 0 gives "f 1 8 1"; they must still be drawn for the vertex count
  // below to hold.
  for (int i = 0; i < 100000; ++i)
    text += "g part" + std::to_string(i) + "\nf " + std::to_string(1 + i % 300) + " " + std::to_string(1 + (i + 7) % 300) +
            " " + std::to_string(1 + (i * 13) % 300) + "\n";
  form_->Show();
  auto drawn = [&](const TMeshModel& model) {
    form_->SetModel(&model);
    Render();
    return GLCalls();
  };
  auto count = [](const std::vector<std::string>& calls, const std::string& name) {
    return std::count_if(calls.begin(), calls.end(), [&](const std::string& call) { return call.starts_with(name); });
  };
  const TMeshModel gathered = LoadObj(text, "groups.obj");
  const std::vector<std::string> calls = drawn(gathered);
  // 100,000 triangles split into 65,536 and the remaining 34,464, hence two primitives; three
  // vertices each make 300,000.
  EXPECT_EQ(count(calls, "glBegin(GL_TRIANGLES)"), 2);
  EXPECT_EQ(count(calls, "glEnd()"), 2);
  EXPECT_EQ(count(calls, "glVertex3fv("), 300000);

  ObjLoadOptions everyGroup;
  // With a minimum of 1, each group of the file is already large enough to stand alone.
  everyGroup.MinGroupTriangles = 1;
  const TMeshModel separate = LoadObj(text, "groups.obj", everyGroup);
  std::vector<std::string> separateCalls = drawn(separate);
  EXPECT_EQ(count(separateCalls, "glBegin(GL_TRIANGLES)"), 100000);
  // With the begin and end calls removed from both lists, what remains must match call for call,
  // including the clear and the swap.
  std::erase_if(separateCalls, [](const std::string& call) { return call.starts_with("glBegin") || call.starts_with("glEnd"); });
  std::vector<std::string> vertices = calls;
  std::erase_if(vertices, [](const std::string& call) { return call.starts_with("glBegin") || call.starts_with("glEnd"); });
  // Compared as a bool so that a failure doesn't print two lists of over 300,000 strings.
  EXPECT_TRUE(vertices == separateCalls);
}

TEST(BuiltinMeshTest, FitsTheViewVolumeForEveryPanelShape) {
  const TMeshModel model = BuiltinMesh();
  EXPECT_GT(model.TriangleCount(), 5000);
  int groups = 0;
  std::int64_t drawn = 0;
  for (const TMeshGroup* g = model.Groups; g; g = g->Next, ++groups) {
    drawn += g->TriangleCount;
    for (std::int32_t i = 0; i < g->TriangleCount; ++i) {
      ASSERT_GE(g->Triangles[i], 0);
      ASSERT_LT(g->Triangles[i], model.TriangleCount());
    }
  }
  EXPECT_GE(groups, 3);
  // A triangle listed in two groups, with no other left out, would make this sum too large.
  EXPECT_EQ(drawn, model.TriangleCount());
  for (const TMeshTriangle& t : model.Triangles)
    for (std::int32_t v : t.Vertices) ASSERT_LT(v, model.VertexCount());
  // The shorter axis always spans -10..10 and model z from -21 to -1 is drawn.
  for (std::size_t i = 0; i < model.Positions.size(); i += 3) {
    // The distance from the axis is tested, not x and y separately: a circle of radius 10 fits
    // whichever side of the panel is shorter.
    EXPECT_LE(std::hypot(model.Positions[i], model.Positions[i + 1]), 10.0f);
    // Rendering moves the model by 11 along z and the projection shows -10 to 10, so model z from
    // -21 to -1 is visible. The strict comparisons keep vertices off both clipping planes.
    EXPECT_GT(model.Positions[i + 2], -21.0f);
    EXPECT_LT(model.Positions[i + 2], -1.0f);
  }
}

}  // namespace

namespace {

TEST_F(SceneTest, ResizingTheFormLeavesThePanelAndItsProjectionAlone) {
  form_->SetBounds(192, 114, 870, 500);
  form_->Show();
  // Show may itself record a viewport and projection, so the log is cleared before the form is
  // resized.
  platform::Log().clear();
  SetWindowPos(form_->Handle(), nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
  MoveWindow(form_->Handle(), 10, 10, 1200, 900, TRUE);

  const TGLPanel& panel = *form_->GLPanel1;
  EXPECT_EQ((std::vector<int>{panel.GetLeft(), panel.GetTop(), panel.GetWidth(), panel.GetHeight()}),
            (std::vector<int>{48, 40, 681, 353}));
  EXPECT_THAT(platform::Log().entriesStartingWith({"glViewport", "glOrtho"}), ::testing::IsEmpty());
  // Shows that the form did take the new size, so the panel's unchanged bounds don't come from
  // ignored calls.
  EXPECT_EQ(form_->GetWidth(), 1200);
}

}  // namespace

namespace {

// Panels in forms of the users' own: aligned and anchored panels follow the
// form's client area.
TEST(PanelLayoutTest, AlignedAndAnchoredPanelsFollowTheForm) {
  platform::record::Install();
  // The client area grows by 100 x 60. Anchored to both opposite edges, the panel grows with it,
  // 100 x 80 to 200 x 140; anchored only right and bottom, it moves instead, 48, 40 to 148, 100.
  struct Case {
    std::string align;
    vcl::TSetValue anchors;
    std::vector<int> before, after;  // left, top, width, height in a 400 x 300 and then a 500 x 360 client area
  } cases[] = {
      {"alNone", {"akLeft", "akTop"}, {48, 40, 100, 80}, {48, 40, 100, 80}},
      {"alNone", {"akLeft", "akTop", "akRight", "akBottom"}, {48, 40, 100, 80}, {48, 40, 200, 140}},
      {"alNone", {"akRight", "akBottom"}, {48, 40, 100, 80}, {148, 100, 100, 80}},
      {"alClient", {"akLeft", "akTop", "akRight", "akBottom"}, {0, 0, 400, 300}, {0, 0, 500, 360}},
      {"alTop", {"akLeft", "akTop", "akRight"}, {0, 0, 400, 80}, {0, 0, 500, 80}},
      {"alRight", {"akTop", "akRight", "akBottom"}, {300, 0, 100, 300}, {400, 0, 100, 360}},
  };
  for (const auto& c : cases) {
    vcl::TWinControl form(nullptr);
    form.SetBounds(0, 0, 408, 327);  // a 400 x 300 client area inside the standard frame
    auto* panel = new TGLPanel(&form);
    panel->SetBounds(48, 40, 100, 80);
    panel->SetAlign(c.align);
    panel->SetAnchors(c.anchors);
    panel->SetParent(&form);
    // Creates the windows, so the first expectation checks the layout before any resize.
    form.HandleNeeded();
    EXPECT_EQ((std::vector<int>{panel->GetLeft(), panel->GetTop(), panel->GetWidth(), panel->GetHeight()}),
              c.before) << c.align;
    platform::Log().clear();
    // The frame takes 8 x 27, so 508 x 387 outside leaves a client area of 500 x 360.
    SetWindowPos(form.Handle(), nullptr, 0, 0, 508, 387, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ((std::vector<int>{panel->GetLeft(), panel->GetTop(), panel->GetWidth(), panel->GetHeight()}),
              c.after) << c.align;
  }
  platform::StopDriver();
}

}  // namespace
