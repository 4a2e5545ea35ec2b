// The headless driver's side of today's OpenGL: formats with samples,
// stencil, alpha and sRGB; contexts of a version, profile and flags, and the
// requests EGL refuses; shared objects; the GL's entry points; the swap
// interval. Driven through the driver's hooks, with real pixels from Mesa.
#include <cstdio>
#include <string>
#include <vector>

#include "headless_fixture.h"
#include "wgl_program_cases.h"
#include "winapi_wgl.h"

// After <GL/gl.h>, which the fixture includes.
#include <GL/glext.h>

namespace integration {
namespace {

class HeadlessGLContextTest : public HeadlessTest {
 protected:
  static platform::Driver& driver() { return *platform::CurrentDriver(); }

  // The first double-buffered format with exactly these samples and at
  // least this stencil; 0 for none.
  static int findFormat(int samples, int stencil = 0) {
    const auto& formats = driver().pixelFormats();
    for (int n = 1; n <= static_cast<int>(formats.size()); ++n) {
      const PIXELFORMATDESCRIPTOR& d = formats[static_cast<std::size_t>(n - 1)];
      const platform::FormatExtras extras = driver().pixelFormatExtras(n);
      if (extras.samples == samples && d.cStencilBits >= stencil &&
          (d.dwFlags & PFD_DOUBLEBUFFER)) {
        return n;
      }
    }
    return 0;
  }

  // A visible child of a form, width x height, with the format set.
  HWND windowWithFormat(int format, int width = 64, int height = 64) {
    HWND form = createForm(width + 20, height + 20);
    HWND hwnd = CreateWindowEx(0, kViewClass, "", WS_CHILD | WS_VISIBLE, 10, 10, width, height, form,
                               nullptr, nullptr, nullptr);
    EXPECT_TRUE(hwnd);
    PIXELFORMATDESCRIPTOR descriptor{};
    HDC dc = GetDC(hwnd);
    DescribePixelFormat(dc, format, sizeof descriptor, &descriptor);
    EXPECT_TRUE(SetPixelFormat(dc, format, &descriptor));
    ShowWindow(form, SW_SHOW);
    return hwnd;
  }

  platform::NativeContext create(HWND hwnd, int format, platform::ContextAttributes attributes,
                                 platform::NativeContext share = nullptr, DWORD* error = nullptr) {
    DWORD refusal = 0;
    platform::NativeContext context =
        driver().createContextWithAttributes(hwnd, format, attributes, share, error ? error : &refusal);
    if (context) made_.push_back(context);
    return context;
  }

  void TearDown() override {
    driver().makeCurrent(nullptr, nullptr);
    for (platform::NativeContext context : made_) driver().deleteContext(context);
    HeadlessTest::TearDown();
  }

  template <class Function>
  static Function entry(const char* name) {
    return reinterpret_cast<Function>(driver().glProcAddress(name));
  }

  std::vector<platform::NativeContext> made_;
};

constexpr int kCore = WGL_CONTEXT_CORE_PROFILE_BIT_ARB;
constexpr int kCompatibility = WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB;

// Every pbuffer is sRGB-capable, so only samples make new formats.
TEST_F(HeadlessGLContextTest, MultisampledFormatsComeAfterTodaysOnes) {
  const auto& formats = driver().pixelFormats();
  int lastPlain = 0, firstMultisampled = 0;
  for (int n = 1; n <= static_cast<int>(formats.size()); ++n) {
    const platform::FormatExtras extras = driver().pixelFormatExtras(n);
    EXPECT_TRUE(extras.srgbCapable) << "format " << n;
    if (extras.samples == 0) {
      lastPlain = n;
    } else if (!firstMultisampled) {
      firstMultisampled = n;
    }
  }
  const int firstExtra = firstMultisampled;
  ASSERT_GT(firstExtra, 0);
  EXPECT_LT(lastPlain, firstExtra);
  EXPECT_GT(findFormat(4, 8), 0);
  // ChoosePixelFormat, which knows no samples or sRGB, keeps to today's formats.
  HWND hwnd = createForm(64, 64);
  const PIXELFORMATDESCRIPTOR wanted = glpanel::test::PixelFormatRequest(
      PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER, 24, 8);
  const int chosen = ChoosePixelFormat(GetDC(hwnd), &wanted);
  EXPECT_GT(chosen, 0);
  EXPECT_LT(chosen, firstExtra);

  const platform::GLCapabilities capabilities = driver().glCapabilities();
  EXPECT_TRUE(capabilities.contextAttributes);
  EXPECT_TRUE(capabilities.profiles);
  EXPECT_TRUE(capabilities.multisample);
  EXPECT_TRUE(capabilities.srgb);
  EXPECT_TRUE(capabilities.swapControl);
}

struct ContextCase {
  const char* name;
  int major, minor, profile, flags;
  int samples;
  // What the context reports
  bool coreProfile;
  GLint contextFlags;
};

void PrintTo(const ContextCase& each, std::ostream* out) { *out << each.name; }

class HeadlessContextRequestTest : public HeadlessGLContextTest,
                                   public ::testing::WithParamInterface<ContextCase> {};

// Core contexts have no GL_STENCIL_BITS or GL_SAMPLES of the window, so
// everything is read from the default framebuffer's attachments.
TEST_P(HeadlessContextRequestTest, GivesTheVersionProfileAndBuffersAskedFor) {
  const ContextCase& c = GetParam();
  const int format = findFormat(c.samples, 8);
  ASSERT_GT(format, 0);
  HWND hwnd = windowWithFormat(format);
  DWORD error = 0;
  platform::NativeContext context = create(hwnd, format, {c.major, c.minor, c.profile, c.flags}, nullptr, &error);
  ASSERT_TRUE(context) << "error " << error;
  ASSERT_TRUE(driver().makeCurrent(hwnd, context));

  int major = 0, minor = 0;
  ASSERT_EQ(std::sscanf(reinterpret_cast<const char*>(glGetString(GL_VERSION)), "%d.%d", &major, &minor), 2);
  EXPECT_GE(major * 10 + minor, c.major * 10 + c.minor) << glGetString(GL_VERSION);
  GLint profile = 0, flags = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
  EXPECT_EQ((profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0, c.coreProfile);
  EXPECT_EQ(flags & (GL_CONTEXT_FLAG_DEBUG_BIT | GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT), c.contextFlags);

  const auto attachment = entry<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>("glGetFramebufferAttachmentParameteriv");
  ASSERT_TRUE(attachment);
  GLint stencil = 0, encoding = 0, samples = 0;
  attachment(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
  attachment(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
  glGetIntegerv(GL_SAMPLES, &samples);
  EXPECT_EQ(stencil, 8);
  EXPECT_EQ(encoding, GL_SRGB);
  EXPECT_EQ(samples, c.samples);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HeadlessContextRequestTest,
    ::testing::Values(ContextCase{"Core33", 3, 3, kCore, 0, 0, true, 0},
                      ContextCase{"Compatibility32", 3, 2, kCompatibility, 0, 0, false, 0},
                      ContextCase{"Core45Debug", 4, 5, kCore, WGL_CONTEXT_DEBUG_BIT_ARB, 0, true,
                                  GL_CONTEXT_FLAG_DEBUG_BIT},
                      ContextCase{"Core33ForwardCompatible", 3, 3, kCore, WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB, 0,
                                  true, GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT},
                      ContextCase{"Core33FourSamples", 3, 3, kCore, 0, 4, true, 0},
                      ContextCase{"Compatibility30FourSamples", 3, 0, kCompatibility, 0, 4, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeadlessGLContextTest, RefusedRequestsSayWhyAndMakeNoContext) {
  const int format = findFormat(0);
  HWND hwnd = windowWithFormat(format);
  struct Refusal {
    const char* name;
    platform::ContextAttributes attributes;
    platform::NativeContext share;
    DWORD error;
  };
  int notAContext = 0;
  const Refusal refusals[] = {
      {"version 9.9", {9, 9, kCore, 0}, nullptr, ERROR_INVALID_VERSION_ARB},
      {"version 5.0", {5, 0, kCompatibility, 0}, nullptr, ERROR_INVALID_VERSION_ARB},
      {"a share context the driver never made", {3, 3, kCore, 0}, &notAContext, ERROR_INVALID_OPERATION},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    DWORD error = 0;
    EXPECT_FALSE(create(hwnd, format, refusal.attributes, refusal.share, &error));
    EXPECT_EQ(error, refusal.error);
  }
}

// The second context is of another format (multisampled), and sees the
// first one's texture: drawn with it, the window shows the texture's colour.
TEST_F(HeadlessGLContextTest, SharedContextSeesTheOtherContextsTexture) {
  const int plain = findFormat(0);
  const int multisampled = findFormat(4);
  HWND first = windowWithFormat(plain);
  HWND second = windowWithFormat(multisampled, 32, 32);
  platform::NativeContext owner = create(first, plain, {2, 1, kCompatibility, 0});
  ASSERT_TRUE(owner);
  platform::NativeContext sharer = create(second, multisampled, {2, 1, kCompatibility, 0}, owner);
  ASSERT_TRUE(sharer);

  ASSERT_TRUE(driver().makeCurrent(first, owner));
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const unsigned char orange[4] = {255, 128, 0, 255};
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, orange);
  glFinish();

  ASSERT_TRUE(driver().makeCurrent(second, sharer));
  EXPECT_TRUE(glIsTexture(texture));
  glViewport(0, 0, 32, 32);
  Clear(kBlack);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  glColor3f(1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(-1, -1);
  glTexCoord2f(1, 0), glVertex2f(1, -1);
  glTexCoord2f(1, 1), glVertex2f(1, 1);
  glTexCoord2f(0, 1), glVertex2f(-1, 1);
  glEnd();
  ASSERT_TRUE(driver().swapBuffers(second));
  EXPECT_EQ(PixelAt(capture(second), 16, 16), (Rgb{255, 128, 0}));

  // Without sharing, the name means nothing.
  platform::NativeContext alone = create(second, multisampled, {2, 1, kCompatibility, 0});
  ASSERT_TRUE(alone);
  ASSERT_TRUE(driver().makeCurrent(second, alone));
  EXPECT_FALSE(glIsTexture(texture));
}

struct EdgeCase {
  const char* name;
  int samples;
};

void PrintTo(const EdgeCase& each, std::ostream* out) { *out << each.name; }

class HeadlessEdgeTest : public HeadlessGLContextTest, public ::testing::WithParamInterface<EdgeCase> {};

// A white triangle on black whose long edge crosses pixels at a slant: with
// 4 samples the pixels it cuts are partly white, without samples none is.
TEST_P(HeadlessEdgeTest, TriangleEdgeIsAntialiasedOnlyWithSamples) {
  const int format = findFormat(GetParam().samples);
  ASSERT_GT(format, 0);
  HWND hwnd = windowWithFormat(format, 100, 100);
  platform::NativeContext context = driver().createContext(hwnd, format);
  made_.push_back(context);
  ASSERT_TRUE(driver().makeCurrent(hwnd, context));
  glViewport(0, 0, 100, 100);
  PixelProjection(100, 100);
  Clear(kBlack);
  glColor3f(1, 1, 1);
  glBegin(GL_TRIANGLES);
  glVertex2f(10, 10), glVertex2f(90, 10), glVertex2f(10, 73);
  glEnd();
  ASSERT_TRUE(driver().swapBuffers(hwnd));

  const platform::Image image = capture(hwnd);
  int partial = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgb pixel = PixelAt(image, x, y);
      EXPECT_TRUE(pixel.r == pixel.g && pixel.g == pixel.b) << x << ", " << y;
      if (pixel.r != 0 && pixel.r != 255) ++partial;
    }
  }
  if (GetParam().samples > 0) {
    EXPECT_GT(partial, 40);  // the long edge crosses about 80 columns
  } else {
    EXPECT_EQ(partial, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, HeadlessEdgeTest,
                         ::testing::Values(EdgeCase{"None", 0}, EdgeCase{"Four", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// A clear to linear 0.5 is stored as sRGB 188 with GL_FRAMEBUFFER_SRGB on,
// and as 128 with it off (the default); the screen shows what is stored.
TEST_F(HeadlessGLContextTest, SrgbConversionIsTheApplicationsChoice) {
  for (int samples : {0, 4}) {
    const int format = findFormat(samples);
    HWND hwnd = windowWithFormat(format);
    platform::NativeContext context = create(hwnd, format, {3, 3, kCore, 0});
    ASSERT_TRUE(context);
    ASSERT_TRUE(driver().makeCurrent(hwnd, context));
    for (bool convert : {false, true}) {
      SCOPED_TRACE(std::to_string(samples) + " samples, " + (convert ? "converting" : "not converting"));
      if (convert) glEnable(GL_FRAMEBUFFER_SRGB);
      glClearColor(0.5f, 0.5f, 0.5f, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      ASSERT_TRUE(driver().swapBuffers(hwnd));
      EXPECT_NEAR(PixelAt(capture(hwnd), 5, 5).g, convert ? 188 : 128, 1);
      // Presenting left the application's setting as it was.
      EXPECT_EQ(glIsEnabled(GL_FRAMEBUFFER_SRGB) == GL_TRUE, convert);
    }
  }
}

// Presenting reads the frame back in the application's context; in a core
// context that must leave no error and the pixel-store state as it was.
TEST_F(HeadlessGLContextTest, PresentingFromACoreContextLeavesItsStateAlone) {
  const int format = findFormat(0);
  HWND hwnd = windowWithFormat(format);
  platform::NativeContext context = create(hwnd, format, {3, 3, kCore, 0});
  ASSERT_TRUE(context);
  ASSERT_TRUE(driver().makeCurrent(hwnd, context));
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glReadBuffer(GL_FRONT);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  ASSERT_TRUE(driver().swapBuffers(hwnd));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  GLint alignment = 0, readBuffer = 0;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  EXPECT_EQ(alignment, 2);
  EXPECT_EQ(readBuffer, GL_FRONT);
  EXPECT_EQ(PixelAt(capture(hwnd), 5, 5), kGreen);
}

TEST_F(HeadlessGLContextTest, EntryPointsOfTheCurrentContextOnlyForFunctionsBeyond11) {
  EXPECT_EQ(driver().glProcAddress("glGenBuffers"), nullptr) << "no context is current";
  const int format = findFormat(0);
  HWND hwnd = windowWithFormat(format);
  platform::NativeContext context = create(hwnd, format, {3, 3, kCore, 0});
  ASSERT_TRUE(context);
  ASSERT_TRUE(driver().makeCurrent(hwnd, context));
  for (const char* known : {"glGenBuffers", "glCreateShader", "glActiveTexture", "glBindVertexArray",
                            "glGetFramebufferAttachmentParameteriv", "glDebugMessageCallback"}) {
    EXPECT_NE(driver().glProcAddress(known), nullptr) << known;
  }
  for (const char* unknown : {"glBegin", "glClear", "glNoSuchFunction", "glGenBuffersX", "", "wglSwapIntervalEXT"}) {
    EXPECT_EQ(driver().glProcAddress(unknown), nullptr) << unknown;
  }
  EXPECT_EQ(driver().glProcAddress(nullptr), nullptr);
  // What it hands out works.
  const auto genBuffers = entry<PFNGLGENBUFFERSPROC>("glGenBuffers");
  GLuint buffer = 0;
  genBuffers(1, &buffer);
  EXPECT_NE(buffer, 0u);
}

// The WGL extension functions as a program calls them (the table is shared
// with the X11 driver's tests: wgl_program_cases.h). The swap interval is
// kept, though a pbuffer has no refresh.
class HeadlessWglProgramTest : public HeadlessGLContextTest,
                               public ::testing::WithParamInterface<glpanel::test::WglProgramCase> {};

TEST_P(HeadlessWglProgramTest, ProgramGetsWhatItAsksForThroughTheWglExtensionFunctions) {
  glpanel::test::RunWglProgramCase(GetParam(), findFormat(0), [this](int format) { return windowWithFormat(format); });
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadlessWglProgramTest, ::testing::ValuesIn(glpanel::test::WglProgramCases()),
                         glpanel::test::WglProgramCaseName);

TEST_F(HeadlessGLContextTest, SwapIntervalIsAcceptedForAPbuffer) {
  const int format = findFormat(0);
  HWND hwnd = windowWithFormat(format);
  platform::NativeContext context = driver().createContext(hwnd, format);
  made_.push_back(context);
  ASSERT_TRUE(driver().makeCurrent(hwnd, context));
  for (int interval : {0, 1, 2}) EXPECT_TRUE(driver().setSwapInterval(hwnd, context, interval)) << interval;
  EXPECT_FALSE(driver().setSwapInterval(hwnd, context, -1));
}

}  // namespace
}  // namespace integration
