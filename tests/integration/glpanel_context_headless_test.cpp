// TGLContextPanel on the headless driver: a form file asks for a 3.3 core
// context with stencil 8, 4 samples and a swap interval; the panel reports
// what it got, OnSetup reads the same from OpenGL, and a triangle drawn with
// a buffer and shaders has antialiased edges. A request Mesa cannot meet is
// refused, or lowered when a lesser context will do.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FormReader.h"
#include "FormStream.h"
#include "Forms.h"
#include "GLPanel.h"
#include "TypInfo.h"
#include "headless_driver.h"
#include "headless_fixture.h"
#include "message_wait_cases.h"
#include "platform_driver.h"

namespace integration {
namespace {

// An entry point of the current context, as its own type.
template <class Function>
Function Gl(const char* name) {
  // Needs a current context. Nothing checks that the type fits the name, and an unknown name gives
  // a null pointer, so a wrong pair shows only when it is called.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}

// What OnSetup read from OpenGL itself.
struct SetupReport {
  // Counted rather than flagged, so a test can tell that OnSetup ran exactly once, or not at all
  // after a refusal.
  int calls = 0;
  std::string version;
  GLint profileMask = 0, samples = 0, stencil = 0;
  bool programLinked = false;
};

// PanelSetup builds the OpenGL objects once and records what the context says of itself;
// PanelRender draws with them on each paint. The tests then compare the record, the panel's own
// report and the pixels.
class TContextForm : public vcl::TForm {
  VCL_CLASS_INFO()

 public:
  using vcl::TForm::TForm;

  TGLContextPanel* Panel = nullptr;
  SetupReport setup;
  // Goes up after SwapBuffers, so it counts finished frames.
  int frames = 0;

  // A buffer with one triangle and a program that draws it white: core
  // profile only, every function through wglGetProcAddress.
  void PanelSetup(vcl::TObject*) {
    ++setup.calls;
    setup.version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &setup.profileMask);
    glGetIntegerv(GL_SAMPLES, &setup.samples);
    // The core profile has no GL_STENCIL_BITS query, so the size is asked of the framebuffer's
    // attachment. GL_STENCIL is the name for the default framebuffer; a framebuffer object would
    // need GL_STENCIL_ATTACHMENT.
    Gl<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>("glGetFramebufferAttachmentParameteriv")(
        GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &setup.stencil);

    const auto genVertexArrays = Gl<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
    const auto bindVertexArray = Gl<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
    const auto genBuffers = Gl<PFNGLGENBUFFERSPROC>("glGenBuffers");
    const auto bindBuffer = Gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
    const auto bufferData = Gl<PFNGLBUFFERDATAPROC>("glBufferData");
    const auto vertexAttribPointer = Gl<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
    const auto enableVertexAttribArray = Gl<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
    const auto createShader = Gl<PFNGLCREATESHADERPROC>("glCreateShader");
    const auto shaderSource = Gl<PFNGLSHADERSOURCEPROC>("glShaderSource");
    const auto compileShader = Gl<PFNGLCOMPILESHADERPROC>("glCompileShader");
    const auto createProgram = Gl<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
    const auto attachShader = Gl<PFNGLATTACHSHADERPROC>("glAttachShader");
    const auto bindAttribLocation = Gl<PFNGLBINDATTRIBLOCATIONPROC>("glBindAttribLocation");
    const auto linkProgram = Gl<PFNGLLINKPROGRAMPROC>("glLinkProgram");
    const auto getProgramiv = Gl<PFNGLGETPROGRAMIVPROC>("glGetProgramiv");
    // Kept in a member because PanelRender needs it too; being non-null also tells PanelRender
    // that setup has run.
    useProgram_ = Gl<PFNGLUSEPROGRAMPROC>("glUseProgram");
    bindVertexArray_ = bindVertexArray;

    // A slanted long edge from (-0.8, -0.8) to (-0.8, 0.46) and (0.8, -0.8).
    const float corners[] = {-0.8f, -0.8f, 0.8f, -0.8f, -0.8f, 0.46f};
    genVertexArrays(1, &vertexArray_);
    // Has to be bound before the attribute calls below, which are recorded in it. The core profile
    // has no default vertex array to fall back on.
    bindVertexArray(vertexArray_);
    GLuint buffer = 0;
    genBuffers(1, &buffer);
    bindBuffer(GL_ARRAY_BUFFER, buffer);
    // OpenGL copies the six floats, so corners may go out of scope when this method returns.
    bufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
    // Two floats a corner, packed without gaps (stride 0), starting at offset 0 of the bound
    // buffer, which is what the null pointer means here.
    vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    enableVertexAttribArray(0);

    // The corners go straight to clip space with no matrix, so they are fractions of the panel
    // from -1 to 1.
    const char* vertexSource = "#version 330 core\nin vec2 corner;\nvoid main() { gl_Position = vec4(corner, 0, 1); }\n";
    const char* fragmentSource = "#version 330 core\nout vec4 colour;\nvoid main() { colour = vec4(1); }\n";
    program_ = createProgram();
    for (const auto& [kind, source] : {std::pair{GL_VERTEX_SHADER, vertexSource}, {GL_FRAGMENT_SHADER, fragmentSource}}) {
      const GLuint shader = createShader(kind);
      shaderSource(shader, 1, &source, nullptr);
      compileShader(shader);
      attachShader(program_, shader);
    }
    // Takes effect only at the next link, so it must stay ahead of linkProgram. Index 0 matches
    // the attribute pointer set above.
    bindAttribLocation(program_, 0, "corner");
    linkProgram(program_);
    GLint linked = 0;
    getProgramiv(program_, GL_LINK_STATUS, &linked);
    // A shader that failed to compile makes the link fail too, so this one check covers all three
    // steps.
    setup.programLinked = linked == GL_TRUE;
  }

  void PanelRender(vcl::TObject*) {
    glViewport(0, 0, Panel->GetClientWidth(), Panel->GetClientHeight());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Without setup there is no program to use, and the frame is just the black clear.
    if (useProgram_) {
      useProgram_(program_);
      bindVertexArray_(vertexArray_);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    Panel->SwapBuffers();
    ++frames;
  }

 private:
  PFNGLUSEPROGRAMPROC useProgram_ = nullptr;
  PFNGLBINDVERTEXARRAYPROC bindVertexArray_ = nullptr;
  GLuint program_ = 0, vertexArray_ = 0;
};

// The form text written by Show finds the panel and its two handlers by these strings.
const vcl::TClassInfo& TContextForm::StaticClassInfo() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassInfoBuilder<TContextForm> b("TContextForm", vcl::TForm::StaticClassInfo());
    b.Field("Panel", &TContextForm::Panel);
    b.Method<&TContextForm::PanelSetup>("PanelSetup");
    b.Method<&TContextForm::PanelRender>("PanelRender");
    return b.Build();
  }();
  return info;
}

class ContextPanelHeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Register();
    std::string error;
    auto driver = platform::headless::Open(&error);
    ASSERT_TRUE(driver) << error;
    platform::InstallDriver(std::move(driver));
    application_ = std::make_unique<vcl::TApplication>(nullptr);
    vcl::Application = application_.get();
  }
  void TearDown() override {
    // The form goes before the application that is its owner, and both go before the driver that
    // holds their windows.
    form_.reset();
    application_.reset();
    platform::StopDriver();
  }

  // Loads a form whose panel has these options, shows it and lets it paint.
  TContextForm& Show(const std::string& options) {
    // The options are pasted in among the panel's properties, so each must be a full line,
    // indented and ended with a newline. The form is 8 wider and 27 taller than the panel to make
    // room for the window frame, which leaves a client area of 200 x 200.
    const std::string text =
        "object ContextForm: TContextForm\n"
        "  Left = 0\n  Top = 0\n  Width = 208\n  Height = 227\n"
        "  object Panel: TGLContextPanel\n"
        "    Left = 0\n    Top = 0\n    Width = 200\n    Height = 200\n" +
        options +
        "    OnSetup = PanelSetup\n    OnRender = PanelRender\n"
        "  end\n"
        "end\n";
    // Replaces and destroys the form of an earlier Show, so references to that form or its panel
    // are dead from here on.
    form_ = std::make_unique<TContextForm>(application_.get());
    // Comes before Show so that the panel has its context options and handlers by the time it
    // first paints.
    vcl::LoadForm(*form_, vcl::ParseTextForm(text));
    form_->Show();
    MSG msg;
    while (glpanel::test::GetMessageUntilIdle(&msg) > 0) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    return *form_;
  }

  std::unique_ptr<vcl::TApplication> application_;
  std::unique_ptr<TContextForm> form_;
};

TEST_F(ContextPanelHeadlessTest, ACoreContextWithStencilAndSamplesDrawsAntialiasedEdges) {
  TContextForm& form = Show(
      "    ContextMajorVersion = 3\n    ContextMinorVersion = 3\n    StencilBits = 8\n    Samples = 4\n"
      "    SwapInterval = 1\n");
  TGLPanel& panel = *form.Panel;
  ASSERT_NE(panel.RenderingContext(), nullptr) << panel.ContextRefusal().Text();

  const TGLContextInfo got = panel.ContextObtained();
  EXPECT_TRUE(got.Valid);
  // Joins the version into one number, 3.3 giving 33 and 4.5 giving 45. More than was asked for
  // passes, since a driver may answer with a newer core version.
  EXPECT_GE(got.MajorVersion * 10 + got.MinorVersion, 33);
  EXPECT_EQ(got.Profile, TGLContextProfile::cpCore);
  EXPECT_EQ(got.StencilBits, 8);
  EXPECT_EQ(got.Samples, 4);
  EXPECT_EQ(got.SwapInterval, 1);

  // OpenGL itself says the same in OnSetup.
  EXPECT_EQ(form.setup.calls, 1);
  // A 3.x context must report exactly "3.3". From 4 on only the first digit is compared, so for
  // 4.5 it is "4" against "4".
  EXPECT_EQ(form.setup.version.substr(0, got.MajorVersion >= 4 ? 1 : 3),
            got.MajorVersion >= 4 ? std::to_string(got.MajorVersion) : "3.3");
  EXPECT_EQ(form.setup.profileMask, GL_CONTEXT_CORE_PROFILE_BIT);
  EXPECT_EQ(form.setup.samples, 4);
  EXPECT_EQ(form.setup.stencil, 8);
  EXPECT_TRUE(form.setup.programLinked);

  ASSERT_GE(form.frames, 1);
  platform::Image image;
  ASSERT_TRUE(platform::CurrentDriver()->captureClientArea(panel.Handle(), &image));
  ASSERT_EQ(image.width, 200);
  // Clip space -1 to 1 spans 200 pixels, so the triangle's legs are 1.6 x 100 = 160 and 1.26 x 100
  // = 126 pixels long and its area is about 10080. The straight legs start at (-0.8 + 1) x 100 =
  // 20, on a pixel boundary, which leaves the slanted edge to give the partly covered pixels.
  int white = 0, partial = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const Rgb pixel = PixelAt(image, x, y);
      // Red alone is enough, because white on black keeps the three channels equal. A value
      // between 0 and 255 means that only some of a pixel's samples were covered.
      if (pixel.r == 255) ++white;
      else if (pixel.r != 0) ++partial;
    }
  EXPECT_GT(white, 5000);    // the triangle covers about a third of the panel
  EXPECT_GT(partial, 100);   // its slanted edge crosses about 160 columns, partly covered

  // The same without samples: no pixel is partly covered.
  TContextForm& plain = Show("    ContextMajorVersion = 3\n    ContextMinorVersion = 3\n    StencilBits = 8\n");
  // form and panel above refer to the destroyed first form by now; only plain may be used.
  ASSERT_NE(plain.Panel->RenderingContext(), nullptr) << plain.Panel->ContextRefusal().Text();
  EXPECT_EQ(plain.Panel->ContextObtained().Samples, 0);
  ASSERT_TRUE(platform::CurrentDriver()->captureClientArea(plain.Panel->Handle(), &image));
  int plainPartial = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (const Rgb pixel = PixelAt(image, x, y); pixel.r != 0 && pixel.r != 255) ++plainPartial;
  // With one sample a pixel is either in or out, which shows that the grey pixels counted before
  // came from multisampling.
  EXPECT_EQ(plainPartial, 0);
}

TEST_F(ContextPanelHeadlessTest, ARequestMesaCannotMeetIsRefusedOrLowered) {
  struct Case {
    const char* options;
    const char* property;  // refused, or null: made
    // Not looked at in the rows that expect a refusal.
    int samples;           // what a made context has
  };
  const Case cases[] = {
      {"    Samples = 8\n", "Samples", 0},
      {"    Samples = 8\n    AcceptLesserContext = True\n", nullptr, 4},
      {"    ContextMajorVersion = 9\n", "ContextMajorVersion", 0},
      {"    ContextMajorVersion = 9\n    AcceptLesserContext = True\n", nullptr, 0},
  };
  // The rows come in pairs, the same request first strict and then with a lesser context accepted.
  // Eight samples come down to 4, while the version request asked for no samples and gets 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    TContextForm& form = Show(c.options);
    TGLPanel& panel = *form.Panel;
    if (c.property) {
      EXPECT_EQ(panel.RenderingContext(), nullptr);
      EXPECT_EQ(panel.ContextRefusal().Property, c.property);
      // Without a context there is nothing to set up, so OnSetup must not have run.
      EXPECT_EQ(form.setup.calls, 0);
      // The checks below are about a context that was made, which this row does not have.
      continue;
    }
    ASSERT_NE(panel.RenderingContext(), nullptr) << panel.ContextRefusal().Text();
    EXPECT_EQ(panel.ContextObtained().Samples, c.samples);
    // A lowered request still leads to a single setup, not one for each attempt.
    EXPECT_EQ(form.setup.calls, 1);
  }
}

}  // namespace
}  // namespace integration
