// The panel where the real WGL decides: the pixel format it gets for its
// flags, a window's format set once, the binding and the control word across
// nested panels, the context rebuilt when a format property changes, and
// extensions asked of the real extension string.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Controls.h"
#include "GLPanel.h"
#include "fpu_control.h"

namespace {

// Each test gets a form of its own, with neither owner nor parent, and the panels it adds belong
// to that form. The binding and the x87 control word outlive a form, so TearDown puts both back
// for the next test.
class PanelOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<vcl::TWinControl>(nullptr);
    form_->SetBounds(192, 114, 870, 500);
  }
  void TearDown() override {
    // Unbound first, so that no panel's context is still current when resetting the form destroys
    // the windows.
    wglMakeCurrent(nullptr, nullptr);
    form_.reset();
    Set8087CW(Default8087CW);
  }

  // The pointer stays good until TearDown resets the form. A test that wants particular format
  // properties sets them between this call and Show, before the window and its context are made.
  TGLPanel* AddPanel(int left = 48, int top = 40) {
    auto* panel = new TGLPanel(form_.get());
    panel->SetBounds(left, top, 320, 200);
    panel->SetParent(form_.get());
    return panel;
  }
  void Show() {
    form_->HandleNeeded();
    ShowWindow(form_->Handle(), SW_SHOW);
  }
  // UpdateWindow sends WM_PAINT straight to the window procedure instead of queueing it, so
  // OnRender has run by the time this returns. It needs the invalidation before it: with an empty
  // update region nothing is sent.
  static void Paint(TGLPanel& panel) {
    InvalidateRect(panel.Handle(), nullptr, TRUE);
    UpdateWindow(panel.Handle());
  }
  // A failed description marks the test as failed but doesn't stop it; the caller then goes on
  // with whatever the descriptor holds.
  static PIXELFORMATDESCRIPTOR Described(HDC dc, int format) {
    PIXELFORMATDESCRIPTOR descriptor{};
    EXPECT_GT(DescribePixelFormat(dc, format, sizeof descriptor, &descriptor), 0);
    return descriptor;
  }

  std::unique_ptr<vcl::TWinControl> form_;
};

struct FormatCase {
  bool doubleBuffer;
  int depthBits;
};

// A window's pixel format can't be changed once set, so every combination needs a new form and
// panel.
TEST_F(PanelOnWindows, FormatChosenForTheFlagsIsTheOneTheWindowGets) {
  for (const FormatCase c : {FormatCase{true, 32}, FormatCase{true, 16}, FormatCase{false, 32},
                             FormatCase{false, 0}}) {
    SCOPED_TRACE(::testing::Message() << "double buffer " << c.doubleBuffer << ", depth " << c.depthBits);
    // The framework has already called SetUp once; this replaces that form with a new one. After
    // the last case the framework's own TearDown runs again with no form left, which does nothing
    // more. If an ASSERT leaves the loop early, that call does the cleaning up.
    SetUp();
    TGLPanel* panel = AddPanel();
    panel->SetglDoubleBuffer(c.doubleBuffer);
    panel->SetglDepthBits(c.depthBits);
    Show();
    ASSERT_NE(panel->RenderingContext(), nullptr);
    const HDC dc = panel->DeviceContext();
    ASSERT_GT(panel->PixelFormatIndex(), 0);
    EXPECT_EQ(GetPixelFormat(dc), panel->PixelFormatIndex());
    const PIXELFORMATDESCRIPTOR got = Described(dc, GetPixelFormat(dc));
    EXPECT_EQ(got.dwFlags & (PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL), PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL);
    EXPECT_EQ((got.dwFlags & PFD_DOUBLEBUFFER) != 0, c.doubleBuffer);
    EXPECT_EQ(got.dwFlags & PFD_STEREO, 0u);
    EXPECT_EQ(got.iPixelType, PFD_TYPE_RGBA);
    EXPECT_GE(got.cColorBits, 24);
    // A depth buffer when one was asked for; the deepest offered when more was asked than there is.
    if (c.depthBits > 0) {
      // Asking for 32 accepts 24 or more, as min(32, 24) is 24; asking for 16 accepts 16 or more.
      // With 0 the depth is left unchecked.
      EXPECT_GE(got.cDepthBits, std::min(c.depthBits, 24));
    }
    TearDown();
  }
}

TEST_F(PanelOnWindows, WindowsFormatIsSetOnce) {
  TGLPanel* panel = AddPanel();
  Show();
  const HDC dc = panel->DeviceContext();
  const int first = GetPixelFormat(dc);
  ASSERT_GT(first, 0);
  // Any valid index but the one in use: 2 when the window has format 1, otherwise 1.
  const int other = first == 1 ? 2 : 1;
  PIXELFORMATDESCRIPTOR descriptor = Described(dc, other);
  EXPECT_FALSE(SetPixelFormat(dc, other, &descriptor));
  EXPECT_EQ(GetPixelFormat(dc), first);
  descriptor = Described(dc, first);
  EXPECT_TRUE(SetPixelFormat(dc, first, &descriptor));  // the same format again is no change
  EXPECT_EQ(GetPixelFormat(dc), first);
}

// What held while a panel's OnRender ran, with another panel's extension
// query nested inside it.
struct NestedProbe : vcl::TObject {
  TGLPanel* inner = nullptr;
  HGLRC contextInside = nullptr, contextAfterNested = nullptr;
  HDC dcInside = nullptr, dcAfterNested = nullptr;
  WORD recordedInside = 0, processorInside = 0, processorAfterNested = 0;
  // Samples the state before and after the inner panel's query. The asserts stay in the test,
  // which compares the values once the paint is over.
  void Render(vcl::TObject* sender) {
    contextInside = wglGetCurrentContext();
    dcInside = wglGetCurrentDC();
    recordedInside = Get8087CW();
    // Read from the processor as well as from the record, so a change that reached only one of
    // them shows up.
    processorInside = ReadProcessor8087CW();
    inner->SupportsExtension("GL_ARB_multitexture");
    contextAfterNested = wglGetCurrentContext();
    dcAfterNested = wglGetCurrentDC();
    processorAfterNested = ReadProcessor8087CW();
    static_cast<TGLPanel*>(sender)->SwapBuffers();
  }
};

TEST_F(PanelOnWindows, NestedPanelsGiveBackTheBindingAndTheControlWord) {
  TGLPanel* outer = AddPanel(10, 10);
  TGLPanel* inner = AddPanel(400, 10);
  Show();
  NestedProbe probe;
  probe.inner = inner;
  outer->OnRender = vcl::TNotifyEvent::Bind<&NestedProbe::Render>(&probe);

  // A foreign binding before the paint: the inner panel's context, bound by hand.
  ASSERT_TRUE(wglMakeCurrent(inner->DeviceContext(), inner->RenderingContext()));
  Paint(*outer);

  EXPECT_EQ(probe.contextInside, outer->RenderingContext());
  EXPECT_EQ(probe.dcInside, outer->DeviceContext());
  EXPECT_EQ(probe.recordedInside, Masked8087CW);
  EXPECT_EQ(probe.processorInside, Masked8087CW);
  EXPECT_EQ(probe.contextAfterNested, outer->RenderingContext());
  EXPECT_EQ(probe.dcAfterNested, outer->DeviceContext());
  EXPECT_EQ(probe.processorAfterNested, Masked8087CW);
  // The binding made by hand before the paint is back, rather than none or the outer panel's own.
  EXPECT_EQ(wglGetCurrentContext(), inner->RenderingContext());
  EXPECT_EQ(wglGetCurrentDC(), inner->DeviceContext());
  EXPECT_EQ(Get8087CW(), Default8087CW);
  EXPECT_EQ(ReadProcessor8087CW(), Default8087CW);
  // Zero again on both panels: each entry into a context, nested ones included, was matched by a
  // leave.
  EXPECT_EQ(outer->ContextDepth(), 0);
  EXPECT_EQ(inner->ContextDepth(), 0);
}

struct SetupCounter : vcl::TObject {
  int calls = 0;
  void Setup(vcl::TObject*) { ++calls; }
};

// OnSetup runs once for every context made, so its count tells a rebuild from a setter that did
// nothing: 1 after Show, 2 after the buffer change, 3 after the depth change, and still 3 when the
// same depth is set again.
TEST_F(PanelOnWindows, FormatPropertyChangeRebuildsTheContextOnTheWindowsFirstFormat) {
  TGLPanel* panel = AddPanel();
  SetupCounter setups;
  panel->OnSetup = vcl::TNotifyEvent::Bind<&SetupCounter::Setup>(&setups);
  Show();
  ASSERT_EQ(setups.calls, 1);
  const HDC dc = panel->DeviceContext();
  const int format = GetPixelFormat(dc);

  panel->SetglDoubleBuffer(false);
  EXPECT_EQ(setups.calls, 2);
  ASSERT_NE(panel->RenderingContext(), nullptr);
  EXPECT_EQ(GetPixelFormat(dc), format);  // the window keeps the format it got first
  // Still double-buffered although the property now says false: the new context had to take the
  // window's existing format.
  EXPECT_TRUE(Described(dc, format).dwFlags & PFD_DOUBLEBUFFER);
  // Binding succeeds only if the rebuilt context suits the window's device context; a non-null
  // handle alone wouldn't show that.
  ASSERT_TRUE(wglMakeCurrent(panel->DeviceContext(), panel->RenderingContext()));
  wglMakeCurrent(nullptr, nullptr);

  panel->SetglDepthBits(16);
  EXPECT_EQ(setups.calls, 3);
  panel->SetglDepthBits(16);  // no change, no rebuild
  EXPECT_EQ(setups.calls, 3);
}

TEST_F(PanelOnWindows, SupportsExtensionAnswersFromTheRealExtensionString) {
  TGLPanel* panel = AddPanel();
  Show();
  // glGetString answers only with a context current, so the test binds the panel's by hand to read
  // the list.
  ASSERT_TRUE(wglMakeCurrent(panel->DeviceContext(), panel->RenderingContext()));
  const auto* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  ASSERT_NE(list, nullptr);
  std::vector<std::string> names;
  std::istringstream words(list);
  for (std::string name; words >> name;) names.push_back(name);
  // Unbound before the queries, so the last check can tell that SupportsExtension left no context
  // bound behind it.
  wglMakeCurrent(nullptr, nullptr);
  ASSERT_GE(names.size(), 2u);

  EXPECT_TRUE(panel->SupportsExtension(names.front().c_str()));
  EXPECT_TRUE(panel->SupportsExtension(names.back().c_str()));
  EXPECT_TRUE(panel->SupportsExtension(names[names.size() / 2].c_str()));
  // The first name without its last letter. A plain substring search would find it in the list;
  // only a whole-name comparison turns it down.
  const std::string prefix = names.front().substr(0, names.front().size() - 1);
  EXPECT_FALSE(panel->SupportsExtension(prefix.c_str()));
  EXPECT_FALSE(panel->SupportsExtension((names.back() + "X").c_str()));
  // Two neighbouring names with a space between them can stand in the string exactly like this,
  // yet they are not one extension.
  EXPECT_FALSE(panel->SupportsExtension((names[0] + " " + names[1]).c_str()));
  EXPECT_FALSE(panel->SupportsExtension(""));
  EXPECT_FALSE(panel->SupportsExtension("GL_GLPANEL_never_offered"));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

}  // namespace
