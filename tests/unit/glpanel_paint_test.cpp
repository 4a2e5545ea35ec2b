// Painting, resizing and the buffer swap: the owner's handlers run with the
// panel's context current and everything the panel changed comes back after.
#include "panel_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An owner's handlers that note what held while they ran, and may throw.
struct Handlers : vcl::TObject {
  int renders = 0;
  int resizes = 0;
  HGLRC context = nullptr;
  WORD word = 0;
  int width = 0;
  bool fail = false;
  // Resize reads the width through this pointer, so Attach has to run before Show: creating the
  // window already sends a size notification.
  TGLPanel* panel = nullptr;

  // Both values are read while the handler runs, since the panel puts the caller's state back
  // before the test could look. The wglGetCurrentContext here is itself recorded and appears in
  // the expected call lists.
  void Note() {
    context = wglGetCurrentContext();
    word = Get8087CW();
  }
  void Render(vcl::TObject*) {
    ++renders;
    Note();
    // A standard exception here and a vcl::Exception in Resize, so both kinds are shown to reach
    // the application's handler.
    if (fail) throw std::runtime_error("render failed");
  }
  void Resize(vcl::TObject*) {
    ++resizes;
    Note();
    width = panel->GetWidth();
    if (fail) throw vcl::Exception("resize failed");
  }
  void Attach(TGLPanel& p) {
    panel = &p;
    p.OnRender = vcl::TNotifyEvent::Bind<&Handlers::Render>(this);
    p.OnResize = vcl::TNotifyEvent::Bind<&Handlers::Resize>(this);
  }
};

class PaintTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    // Replaces the application's handler, so exceptions escaping a message are collected as text
    // for the tests to compare.
    vcl::SetApplicationHandleException([this](const std::exception& e) { reported_.push_back(e.what()); });
  }
  void TearDown() override {
    // The installed lambda holds this fixture's address, so it is removed before the base teardown
    // and before reported_ is destroyed.
    vcl::SetApplicationHandleException(nullptr);
    PanelTest::TearDown();
  }
  std::vector<std::string> reported_;
};

TEST_F(PaintTest, OnRenderRunsAfterAnEmptyLinePrimitiveWithTheContextCurrent) {
  TGLPanel* panel = AddPanel();
  Handlers handlers;
  handlers.Attach(*panel);
  Show();
  Set8087CW(0x027F);
  ClearLog();
  Paint(*panel);

  // A line needs two vertices, so the single glVertex2f draws nothing. The palette calls are in
  // the filter to show that none is made on a display without a palette. The word is masked after
  // the bind and restored after the unbind, and 0x27F is the caller's 0x027F as the log prints it.
  EXPECT_THAT(Calls({"wgl", "Set8087CW", "gl", "SelectPalette", "RealizePalette"}),
              ElementsAre("wglGetCurrentContext() = NULL", "wglGetCurrentDC() = NULL",
                          "wglMakeCurrent(hdc1, hglrc1) = TRUE", "Set8087CW(0x133F)",
                          "glBegin(GL_LINES)", "glVertex2f(0, 0)", "glEnd()",
                          "wglGetCurrentContext() = hglrc1",  // the handler's own look
                          "wglMakeCurrent(NULL, NULL) = TRUE", "Set8087CW(0x27F)"));
  EXPECT_EQ(handlers.renders, 1);
  EXPECT_EQ(handlers.context, panel->RenderingContext());
  EXPECT_EQ(handlers.word, Masked8087CW);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_EQ(Get8087CW(), 0x027F);
}

TEST_F(PaintTest, WithoutOnRenderAPaintOnlyClearsTheColourBuffer) {
  TGLPanel* panel = AddPanel();
  Show();
  ClearLog();
  Paint(*panel);
  // SwapBuffers is in the filter to show that a paint doesn't present the frame; that takes a call
  // to the panel's own SwapBuffers.
  EXPECT_THAT(Calls({"gl", "SwapBuffers"}), ElementsAre("glClear(GL_COLOR_BUFFER_BIT)"));
}

TEST_F(PaintTest, APanelWithoutAContextPaintsNothing) {
  struct Case {
    const char* name;
    bool designing;
    bool failCreateContext;
  };
  // Two different routes to a panel without a context: design state never tries to make one, while
  // the failed creation tries and leaves a device context behind. Painting and resizing must check
  // the context, not the device context.
  for (const Case& c : {Case{"designed", true, false}, Case{"context creation failed", false, true}}) {
    SCOPED_TRACE(c.name);
    platform::record::Script script;
    script.failCreateContext = c.failCreateContext;
    Install(script);
    TGLPanel* panel = AddPanel();
    Handlers handlers;
    handlers.Attach(*panel);
    form_->SetDesigning(c.designing);
    Show();
    ClearLog();
    Paint(*panel);
    // A real size change, so the zero resizes below come from the missing context.
    panel->SetBounds(0, 0, 100, 100);
    EXPECT_EQ(handlers.renders, 0);
    EXPECT_EQ(handlers.resizes, 0);
    EXPECT_THAT(Calls({"gl", "wglMakeCurrent", "SwapBuffers", "SelectPalette"}), IsEmpty());
    // Erasing shows the brush: black for a designed panel, the panel's colour otherwise.
    EXPECT_EQ(CountContaining("FillRect(hdc"), 1);
  }
}

TEST_F(PaintTest, APaletteIsSelectedAndRealizedAroundTheFrameOnly) {
  platform::record::Script script;
  script.needPalette = true;
  script.realizedEntries = 5;
  Install(script);
  TGLPanel* panel = AddPanel();
  Handlers handlers;
  handlers.Attach(*panel);
  Show();
  ClearLog();
  Paint(*panel);
  // The palette is realized before the context is bound and put back after it is unbound.
  // SelectPalette returns the palette it replaced, hpal0, and that handle is what the last call
  // restores; leaving hpal1 selected would get in the way of deleting it with the context.
  EXPECT_THAT(Calls({"SelectPalette", "RealizePalette", "wglMakeCurrent", "glBegin"}),
              ElementsAre("SelectPalette(hdc1, hpal1, FALSE) = hpal0", "RealizePalette(hdc1) = 5",
                          "wglMakeCurrent(hdc1, hglrc1) = TRUE", "glBegin(GL_LINES)",
                          "wglMakeCurrent(NULL, NULL) = TRUE",
                          "SelectPalette(hdc1, hpal0, TRUE) = hpal1"));
}

TEST_F(PaintTest, ASizeChangeWhileLiveReachesOnResizeOnceWithTheContextCurrent) {
  TGLPanel* panel = AddPanel();
  Handlers handlers;
  handlers.Attach(*panel);
  Show();
  // The window's first size notification came with its creation, after the context.
  EXPECT_EQ(handlers.resizes, 1);
  EXPECT_EQ(handlers.width, 681);

  // The last two arguments are width and height, so the default 681x353 becomes 353x681, and the
  // handler must already see the new width when it runs.
  panel->SetBounds(48, 40, 353, 681);
  EXPECT_EQ(handlers.resizes, 2);
  EXPECT_EQ(handlers.width, 353);
  EXPECT_EQ(handlers.context, panel->RenderingContext());
  EXPECT_EQ(handlers.word, Masked8087CW);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_EQ(panel->ContextDepth(), 0);

  // Moving without resizing is no size change.
  panel->SetBounds(10, 10, 353, 681);
  EXPECT_EQ(handlers.resizes, 2);
}

TEST_F(PaintTest, AThrowingHandlerLeavesTheCallersStateAndEndsThePaintCycle) {
  platform::record::Script script;
  script.needPalette = true;
  Install(script);
  TGLPanel* panel = AddPanel();
  TGLPanel* other = AddPanel();
  Handlers handlers;
  handlers.Attach(*panel);
  Show();
  ASSERT_TRUE(wglMakeCurrent(other->DeviceContext(), other->RenderingContext()));
  // The caller's state is set up with another panel's context and an unusual word, so neither NULL
  // nor a default can pass as restored.
  Set8087CW(0x027F);
  // Turned on only after Show, since the size notification during creation would otherwise throw
  // as well and add a third report.
  handlers.fail = true;

  ClearLog();
  Paint(*panel);
  // The window was validated all the same: no repaint is waiting.
  MSG msg;
  // PM_NOREMOVE only looks. Had the exception skipped the end of the paint cycle, the window would
  // still be invalid and WM_PAINT would come back again and again.
  EXPECT_FALSE(PeekMessage(&msg, panel->Handle(), WM_PAINT, WM_PAINT, PM_NOREMOVE));
  panel->SetBounds(0, 0, 200, 100);

  EXPECT_THAT(reported_, ElementsAre("render failed", "resize failed"));
  EXPECT_EQ(wglGetCurrentContext(), other->RenderingContext());
  EXPECT_EQ(Get8087CW(), 0x027F);
  EXPECT_EQ(panel->ContextDepth(), 0);
  EXPECT_EQ(CountContaining("SelectPalette(hdc1, hpal0, TRUE)"), 1);  // deselected
}

TEST_F(PaintTest, SwapBuffersPresentsThePanelsDeviceContext) {
  TGLPanel* panel = AddPanel();
  Show();
  ClearLog();
  panel->SwapBuffers();
  // The whole log is a single call: presenting uses the recorded device context and neither binds
  // the rendering context nor changes the control word.
  EXPECT_THAT(AllCalls(), ElementsAre("SwapBuffers(hdc1) = TRUE"));
}

// With GLPANEL_FRAME_LOG set, each presented frame appends a line with the
// process's frame number, the panel's size and its name; a swap that fails
// (no window yet) presents nothing and says nothing. The report makes no
// platform calls of its own.
TEST_F(PaintTest, EachPresentedFrameIsReportedWhenAskedFor) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("glpanel-frame-report-" + std::to_string(::getpid()) + ".log")).string();
  // The report appends, so lines left by an earlier run would break the count of two below.
  std::filesystem::remove(path);
  ::setenv("GLPANEL_FRAME_LOG", path.c_str(), 1);
  TGLPanel* unnamed = AddPanel();
  TGLPanel* named = AddPanel();
  named->SetName("Left");
  named->SetBounds(0, 0, 200, 100);
  unnamed->SwapBuffers();  // before the window: not presented
  Show();
  ClearLog();
  unnamed->SwapBuffers();
  named->SwapBuffers();
  ::unsetenv("GLPANEL_FRAME_LOG");
  // The variable is looked up again at this swap: the frame is still presented, as the third
  // SwapBuffers shows, but no third line is written.
  named->SwapBuffers();  // not asked for any more
  EXPECT_THAT(Calls({"SwapBuffers"}), ElementsAre("SwapBuffers(hdc1) = TRUE", "SwapBuffers(hdc2) = TRUE",
                                                  "SwapBuffers(hdc2) = TRUE"));
  EXPECT_EQ(AllCalls().size(), 3u);

  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::filesystem::remove(path);
  ASSERT_EQ(lines.size(), 2u);
  long first = 0;
  // The frame number counts for the whole process, so its start depends on the tests that ran
  // before and is read instead of assumed. sscanf returns 1 once the number is converted, even if
  // the size after it differs, so the next check compares the entire line.
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "frame %ld 681x353", &first), 1) << lines[0];
  EXPECT_EQ(lines[0], "frame " + std::to_string(first) + " 681x353");
  // Two panels share one counter, so the second line carries first + 1. The name comes last, and
  // the unnamed panel's line ends right after its size.
  EXPECT_EQ(lines[1], "frame " + std::to_string(first + 1) + " 200x100 Left");
}

}  // namespace
