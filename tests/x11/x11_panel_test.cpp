// The context panel on the X11 driver under an Xvfb of the test's own: a 3.3
// core context with stencil 8 and 4 samples reports what it asked for, as
// OpenGL itself reads it; with AcceptLesserContext, more samples than Xvfb
// has are lowered. The swap interval asked for is had, though Xvfb's GLX has
// no swap control of its own (the driver paces presenting). (A refusal shows
// a modal message box on a display, so refusals are tested on the recording
// and headless drivers.)
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Controls.h"
#include "GLPanel.h"
#include "message_wait_cases.h"
#include "platform_driver.h"
#include "x11_driver.h"
#include "xvfb_server.h"

namespace {

const auto* const kXvfb = ::testing::AddGlobalTestEnvironment(new glpanel::test::XvfbEnvironment);

// What OnSetup reads from OpenGL itself.
struct SetupProbe : vcl::TObject {
  int calls = 0;
  std::string version;
  GLint profileMask = 0, samples = 0, stencil = 0;
  void Setup(vcl::TObject*) {
    ++calls;
    version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profileMask);
    glGetIntegerv(GL_SAMPLES, &samples);
    const auto attachmentParameter = reinterpret_cast<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>(
        reinterpret_cast<void (*)()>(wglGetProcAddress("glGetFramebufferAttachmentParameteriv")));
    if (attachmentParameter)
      attachmentParameter(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
  }
};

class X11PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    std::unique_ptr<platform::Driver> driver = platform::x11::Open(&error);
    ASSERT_TRUE(driver) << error;
    platform::InstallDriver(std::move(driver));
  }
  void TearDown() override {
    form_.reset();
    platform::StopDriver();
  }

  // A shown form with one context panel, asked for by `ask`, once its
  // messages are handled.
  TGLPanel& Show(const std::function<void(TGLPanel&)>& ask) {
    form_ = std::make_unique<vcl::TWinControl>(nullptr);
    form_->SetBounds(100, 100, 320, 240);
    auto* panel = new TGLContextPanel(form_.get());
    panel->SetBounds(8, 8, 200, 150);
    panel->SetParent(form_.get());
    panel->OnSetup = vcl::TNotifyEvent::Bind<&SetupProbe::Setup>(&probe_);
    ask(*panel);
    form_->HandleNeeded();
    ShowWindow(form_->Handle(), SW_SHOW);
    MSG msg;
    while (glpanel::test::GetMessageUntilIdle(&msg) > 0) DispatchMessage(&msg);
    return *panel;
  }

  std::unique_ptr<vcl::TWinControl> form_;
  SetupProbe probe_;
};

TEST_F(X11PanelTest, ACoreContextWithStencilSamplesAndASwapIntervalHasThem) {
  TGLPanel& panel = Show([](TGLPanel& p) {
    p.SetContextMajorVersion(3);
    p.SetContextMinorVersion(3);
    p.SetStencilBits(8);
    p.SetSamples(4);
    p.SetSwapInterval(2);
  });
  ASSERT_NE(panel.RenderingContext(), nullptr) << panel.ContextRefusal().Text();
  const TGLContextInfo got = panel.ContextObtained();
  EXPECT_GE(got.MajorVersion * 10 + got.MinorVersion, 33);
  EXPECT_EQ(got.Profile, TGLContextProfile::cpCore);
  EXPECT_EQ(got.StencilBits, 8);
  EXPECT_EQ(got.Samples, 4);
  EXPECT_EQ(got.SwapInterval, 2);

  EXPECT_EQ(probe_.calls, 1);
  EXPECT_EQ(probe_.version.substr(0, 2), std::to_string(got.MajorVersion) + ".");
  EXPECT_EQ(probe_.profileMask, GL_CONTEXT_CORE_PROFILE_BIT);
  EXPECT_EQ(probe_.samples, 4);
  EXPECT_EQ(probe_.stencil, 8);
}

TEST_F(X11PanelTest, WithALesserContextMoreSamplesThanTheDisplayHasAreLoweredAndTheSwapIntervalKept) {
  TGLPanel& lowered = Show([](TGLPanel& p) {
    p.SetSamples(16);
    p.SetSwapInterval(1);
    p.SetAcceptLesserContext(true);
  });
  ASSERT_NE(lowered.RenderingContext(), nullptr) << lowered.ContextRefusal().Text();
  EXPECT_FALSE(lowered.ContextRefusal().Refused());
  const TGLContextInfo got = lowered.ContextObtained();
  EXPECT_EQ(got.Samples, 4);
  EXPECT_EQ(got.SwapInterval, 1);
  EXPECT_EQ(probe_.calls, 1);
  EXPECT_EQ(probe_.samples, 4);
}

}  // namespace
