// What a program gets through the WGL extension functions, as one table of
// cases that every driver with a real GL runs (the headless driver's
// integration tests and the X11 driver's tests): a driver's test program
// installs its driver, makes windows of a format its own way, and
// instantiates the suite over the table.
//
// A case goes the way a program goes: a context of the old kind on a plain
// format makes the extension functions reachable; wglChoosePixelFormatARB
// looks for a format by attribute; where it finds one,
// wglCreateContextAttribsARB makes a context on it, which must report the
// profile, samples and stencil asked for and keep the swap interval set.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "winapi.h"
#include "winapi_wgl.h"

#include <GL/gl.h>
// After <GL/gl.h>.
#include <GL/glext.h>

namespace glpanel::test {

// A function wglGetProcAddress returns, as its own type (null when none).
template <class Function>
Function Wgl(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(wglGetProcAddress(name)));
}

struct WglProgramCase {
  std::string name;
  // The format asked for: double-buffered RGBA with 24 colour and depth bits,
  // 8 stencil bits and this many samples.
  int samples = 0;
  // Whether a format has them; without one the case ends there.
  bool formatFound = false;
  // The context asked for on the format (a core profile).
  int major = 0, minor = 0;
};

inline void PrintTo(const WglProgramCase& c, std::ostream* out) { *out << c.name; }

inline const std::vector<WglProgramCase>& WglProgramCases() {
  static const std::vector<WglProgramCase> cases = {
      {"SixteenSamplesFindNoFormat", 16, false, 0, 0},
      {"FourSamplesAndACore33Context", 4, true, 3, 3},
  };
  return cases;
}

inline std::string WglProgramCaseName(const ::testing::TestParamInfo<WglProgramCase>& info) {
  return info.param.name;
}

// Runs one case with the driver the caller installed. plainFormat is a
// double-buffered format without samples; windowWithFormat makes a window
// the driver can draw in and sets the format on it.
inline void RunWglProgramCase(const WglProgramCase& c, int plainFormat,
                              const std::function<HWND(int format)>& windowWithFormat) {
  ASSERT_GT(plainFormat, 0);
  HWND first = windowWithFormat(plainFormat);
  HDC firstDC = GetDC(first);
  HGLRC dummy = wglCreateContext(firstDC);
  ASSERT_TRUE(dummy);
  ASSERT_TRUE(wglMakeCurrent(firstDC, dummy));
  const auto choose = Wgl<PFNWGLCHOOSEPIXELFORMATARBPROC>("wglChoosePixelFormatARB");
  const auto createContext = Wgl<PFNWGLCREATECONTEXTATTRIBSARBPROC>("wglCreateContextAttribsARB");
  ASSERT_TRUE(choose && createContext);

  const int attributes[] = {WGL_DRAW_TO_WINDOW_ARB, 1, WGL_SUPPORT_OPENGL_ARB, 1, WGL_DOUBLE_BUFFER_ARB, 1,
                            WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB, WGL_COLOR_BITS_ARB, 24, WGL_DEPTH_BITS_ARB, 24,
                            WGL_STENCIL_BITS_ARB, 8, WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, c.samples, 0};
  int format = 0;
  UINT found = 0;
  EXPECT_TRUE(choose(firstDC, attributes, nullptr, 1, &format, &found));
  if (!c.formatFound) {
    EXPECT_EQ(found, 0u) << "no format has " << c.samples << " samples";
  } else {
    ASSERT_EQ(found, 1u);
    HWND second = windowWithFormat(format);
    HDC dc = GetDC(second);
    const int core[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, c.major, WGL_CONTEXT_MINOR_VERSION_ARB, c.minor,
                        WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_CORE_PROFILE_BIT_ARB, 0};
    HGLRC context = createContext(dc, nullptr, core);
    ASSERT_TRUE(context) << GetLastError();
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    GLint profile = 0, samples = 0, stencil = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    glGetIntegerv(GL_SAMPLES, &samples);
    const auto attachment =
        Wgl<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>("glGetFramebufferAttachmentParameteriv");
    ASSERT_TRUE(attachment);
    attachment(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
    EXPECT_STRNE(reinterpret_cast<const char*>(glGetString(GL_VERSION)), "");
    EXPECT_EQ(profile & GL_CONTEXT_CORE_PROFILE_BIT, GL_CONTEXT_CORE_PROFILE_BIT);
    EXPECT_EQ(samples, c.samples);
    EXPECT_EQ(stencil, 8);

    const auto setInterval = Wgl<PFNWGLSWAPINTERVALEXTPROC>("wglSwapIntervalEXT");
    const auto getInterval = Wgl<PFNWGLGETSWAPINTERVALEXTPROC>("wglGetSwapIntervalEXT");
    ASSERT_TRUE(setInterval && getInterval);
    EXPECT_TRUE(setInterval(1));
    EXPECT_EQ(getInterval(), 1);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
  }
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(dummy);
}

}  // namespace glpanel::test
