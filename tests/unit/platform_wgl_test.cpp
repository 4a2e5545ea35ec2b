// The WGL extension functions on the recording driver: wglGetProcAddress,
// the extension string, contexts by attributes and their refusals, pixel
// formats by attribute, sharing and the swap interval, with the exact calls
// the driver received and the call log's text.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>
#include <vector>

#include "call_log.h"
#include "gl_window_fixture.h"
#include "pixel_format_request.h"
#include "platform_driver.h"
#include "record_driver.h"
#include "winapi.h"
#include "winapi_wgl.h"

using platform::Log;
using platform::record::Script;
using Lines = std::vector<std::string>;

namespace {

// Adds two helpers to the window fixture. Several tests call Start again with another script;
// after that they fetch the DC and the function pointers anew, since the earlier ones belong to
// the driver that was replaced.
class PlatformWglTest : public GLWindowTest {
 protected:
  // A DC with a current default context, so that wglGetProcAddress answers.
  static HDC CurrentDC(int format = 1) {
    // The pixel format has to be set before wglCreateContext, which needs one.
    HDC dc = DCWithFormat(format);
    // EXPECT rather than ASSERT, because the function returns a value. The context handle is not
    // kept; a test that needs it later asks wglGetCurrentContext.
    EXPECT_TRUE(wglMakeCurrent(dc, wglCreateContext(dc)));
    return dc;
  }

  template <class F>
  static F Proc(const char* name) {
    // The cast goes through void (*)(), as one function pointer type may be cast to another and
    // back. The result is null when no context is current or the name gets no answer, and must not
    // be called then.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
  }
};

// Set as the last error before a call. Finding it afterwards proves that the call left the error
// alone; finding another code proves that the call set it.
constexpr DWORD kUntouched = 0xDEADu;

TEST_F(PlatformWglTest, GetProcAddressNeedsACurrentContextAndAnswersOnlyForWhatTheDriverOffers) {
  SetLastError(kUntouched);
  // Runs before CurrentDC, so no context is current yet, and even a function offered under all
  // scripts is refused.
  EXPECT_EQ(wglGetProcAddress("wglGetExtensionsStringARB"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  struct Case {
    const char* name;
    bool allCapabilities;  // what the driver offers with every capability
    bool noCapabilities;   // and with none
  };
  // The extension string and the two pixel format functions need no capability; creating by
  // attributes and the swap interval do. Functions of OpenGL 1.1 get null in both columns, so a
  // program has to link to them by name.
  const Case cases[] = {
      {"wglGetExtensionsStringARB", true, true},
      {"wglChoosePixelFormatARB", true, true},
      {"wglGetPixelFormatAttribivARB", true, true},
      {"wglCreateContextAttribsARB", true, false},
      {"wglSwapIntervalEXT", true, false},
      {"wglGetSwapIntervalEXT", true, false},
      {"glGenBuffers", true, true},      // the recording GL's, beyond 1.1
      {"glBegin", false, false},         // OpenGL 1.1: exported by name
      {"glGetIntegerv", false, false},   // OpenGL 1.1, not recorded either
      {"glBindTexture", false, false},   // added in 1.1
      {"glGenBuffersARB", false, false}, // unknown to the GL
      {"wglGetExtensionsStringEXT", false, false},
      {"wglgetextensionsstringarb", false, false},  // names are exact
      {"", false, false},
  };
  for (bool all : {true, false}) {
    Script script;
    // An empty GLCapabilities has them all off, while a default Script has them all on.
    if (!all) script.capabilities = platform::GLCapabilities{};
    Start(script);
    CurrentDC();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (all ? " (every capability)" : " (none)"));
      EXPECT_EQ(wglGetProcAddress(c.name) != nullptr, all ? c.allCapabilities : c.noCapabilities);
    }
    EXPECT_EQ(wglGetProcAddress(nullptr), nullptr);
  }

  // What it returns is the function itself, and released contexts close the door again.
  Start(Script{});
  HDC dc = CurrentDC();
  // Drops the lines made by setting up the window and the context, so that the whole log can be
  // compared below.
  Log().clear();
  const auto genBuffers = Proc<PFNGLGENBUFFERSPROC>("glGenBuffers");
  GLuint buffers[2] = {};
  // Calls through the returned pointer. The names 1 and 2 in the log show that it reached the
  // recording GL and not a stub.
  genBuffers(2, buffers);
  EXPECT_EQ(Proc<PFNWGLGETEXTENSIONSSTRINGARBPROC>("wglGetExtensionsStringARB")(dc),
            std::string("WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_ARB_create_context "
                        "WGL_ARB_create_context_profile WGL_ARB_multisample WGL_ARB_framebuffer_sRGB "
                        "WGL_EXT_swap_control"));
  // With the context released, glGenBuffers is refused although the same name was answered a
  // moment ago. The refusals are logged too, as NULL.
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_EQ(wglGetProcAddress("glGenBuffers"), nullptr);
  EXPECT_EQ(wglGetProcAddress("glBegin"), nullptr);
  EXPECT_EQ(Log().entries(), (Lines{
                                 "wglGetProcAddress(\"glGenBuffers\") = ptr",
                                 "glGenBuffers(2, {1, 2})",
                                 "wglGetProcAddress(\"wglGetExtensionsStringARB\") = ptr",
                                 "wglGetExtensionsStringARB(hdc1) = \"WGL_ARB_extensions_string "
                                 "WGL_ARB_pixel_format WGL_ARB_create_context WGL_ARB_create_context_profile "
                                 "WGL_ARB_multisample WGL_ARB_framebuffer_sRGB WGL_EXT_swap_control\"",
                                 "wglMakeCurrent(NULL, NULL) = TRUE",
                                 "wglGetProcAddress(\"glGenBuffers\") = NULL",
                                 "wglGetProcAddress(\"glBegin\") = NULL",
                             }));
}

TEST_F(PlatformWglTest, ExtensionsStringListsWhatTheDriverOffers) {
  // The rows fill the capabilities by position: create context, profiles, multisample, sRGB, swap
  // control. Reordering those members would change what the rows mean without a compile error.
  struct Case {
    platform::GLCapabilities offered;
    const char* expected;
  };
  const Case cases[] = {
      {{}, "WGL_ARB_extensions_string WGL_ARB_pixel_format"},
      {{true, false, false, false, false}, "WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_ARB_create_context"},
      {{true, true, false, false, true},
       "WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_ARB_create_context WGL_ARB_create_context_profile "
       "WGL_EXT_swap_control"},
      {{false, false, true, true, false},
       "WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_ARB_multisample WGL_ARB_framebuffer_sRGB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Script script;
    script.capabilities = c.offered;
    Start(script);
    HDC dc = CurrentDC();
    const auto extensions = Proc<PFNWGLGETEXTENSIONSSTRINGARBPROC>("wglGetExtensionsStringARB");
    ASSERT_NE(extensions, nullptr);
    EXPECT_EQ(std::string(extensions(dc)), c.expected);
    SetLastError(kUntouched);
    // A null DC is refused with null and an error, not with an empty string.
    EXPECT_EQ(extensions(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    ReleaseDC(nullptr, dc);
    // Once the window is gone, its DC is no DC.
    DestroyWindow(WindowFromDC(dc));
    // The DC is checked at each call: the same pointer and the same DC gave the string above.
    EXPECT_EQ(extensions(dc), nullptr);
  }
}

// What each attribute list gives, or the code it is refused with.
TEST_F(PlatformWglTest, CreateContextAttribsMakesWhatIsAskedOrSaysWhyNot) {
  constexpr int kCore = WGL_CONTEXT_CORE_PROFILE_BIT_ARB;
  constexpr int kCompat = WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB;
  constexpr int kDebug = WGL_CONTEXT_DEBUG_BIT_ARB;
  constexpr int kForward = WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB;
  constexpr int MAJOR = WGL_CONTEXT_MAJOR_VERSION_ARB, MINOR = WGL_CONTEXT_MINOR_VERSION_ARB,
                FLAGS = WGL_CONTEXT_FLAGS_ARB, PROFILE = WGL_CONTEXT_PROFILE_MASK_ARB,
                LAYER = WGL_CONTEXT_LAYER_PLANE_ARB;
  struct Case {
    const char* name;
    std::vector<int> attributes;  // without the closing 0
    DWORD error;                  // 0: made
    // What the driver should be asked for. Rows the core refuses leave it at its default, whose
    // major version is 1; the check for reachedDriver below depends on that.
    platform::ContextAttributes expected{};
  };
  // The last minor versions the core accepts are 1.5, 2.1, 3.3 and 4.6, so 2.2, 3.4 and 4.7 are
  // each one too far. A missing minor counts as 0 and a missing profile as core, as in the row for
  // 3.0. A profile given for 2.1 is passed on to the driver without being refused.
  const Case cases[] = {
      {"nothing asked: 1.0, core profile by default", {}, 0, {1, 0, kCore, 0}},
      {"3.3 core", {MAJOR, 3, MINOR, 3, PROFILE, kCore}, 0, {3, 3, kCore, 0}},
      {"3.3 without a profile: core", {MAJOR, 3, MINOR, 3}, 0, {3, 3, kCore, 0}},
      {"4.5 compatibility, debug", {MAJOR, 4, MINOR, 5, PROFILE, kCompat, FLAGS, kDebug}, 0, {4, 5, kCompat, kDebug}},
      {"3.0 forward-compatible", {MAJOR, 3, FLAGS, kForward}, 0, {3, 0, kCore, kForward}},
      {"2.1 with a profile it ignores", {MAJOR, 2, MINOR, 1, PROFILE, kCompat}, 0, {2, 1, kCompat, 0}},
      {"main layer plane", {MAJOR, 3, MINOR, 2, LAYER, 0}, 0, {3, 2, kCore, 0}},
      {"a later value replaces an earlier one", {MAJOR, 1, MINOR, 5, MAJOR, 3, MINOR, 1}, 0, {3, 1, kCore, 0}},
      {"1.9 is no version", {MAJOR, 1, MINOR, 9}, ERROR_INVALID_VERSION_ARB},
      {"2.2 is no version", {MAJOR, 2, MINOR, 2}, ERROR_INVALID_VERSION_ARB},
      {"3.4 is no version", {MAJOR, 3, MINOR, 4}, ERROR_INVALID_VERSION_ARB},
      {"4.7 is no version", {MAJOR, 4, MINOR, 7}, ERROR_INVALID_VERSION_ARB},
      {"5.0 is no version", {MAJOR, 5, MINOR, 0}, ERROR_INVALID_VERSION_ARB},
      {"0.9 is no version", {MAJOR, 0, MINOR, 9}, ERROR_INVALID_VERSION_ARB},
      {"negative minor", {MAJOR, 3, MINOR, -1}, ERROR_INVALID_VERSION_ARB},
      {"forward-compatible before 3.0", {MAJOR, 2, MINOR, 1, FLAGS, kForward}, ERROR_INVALID_VERSION_ARB},
      {"an unknown flag", {MAJOR, 3, MINOR, 3, FLAGS, 0x8}, ERROR_INVALID_VERSION_ARB},
      {"no profile bit", {MAJOR, 3, MINOR, 3, PROFILE, 0}, ERROR_INVALID_PROFILE_ARB},
      {"both profile bits", {MAJOR, 3, MINOR, 3, PROFILE, kCore | kCompat}, ERROR_INVALID_PROFILE_ARB},
      {"an unknown profile bit", {MAJOR, 3, MINOR, 3, PROFILE, 0x4}, ERROR_INVALID_PROFILE_ARB},
      {"an unknown attribute", {MAJOR, 3, 0x1234, 1}, ERROR_INVALID_PARAMETER},
      {"an overlay plane", {LAYER, 1}, ERROR_INVALID_PARAMETER},
      {"above what the driver gives (4.5 here)", {MAJOR, 4, MINOR, 6, PROFILE, kCore}, ERROR_INVALID_VERSION_ARB,
       {4, 6, kCore, 0}},
      {"what the driver refuses (debug here)", {MAJOR, 3, MINOR, 3, FLAGS, kDebug}, ERROR_INVALID_OPERATION,
       {3, 3, kCore, kDebug}},
  };
  Script script;
  // Major times ten plus minor, so 45 stands for 4.5. The 4.6 row passes the core's version check
  // and is refused only by the driver.
  script.highestContextVersion = 45;
  // Returns the error to fail with, or 0 to let the context be made. It is limited to major
  // version 3 so that the 4.5 debug row still succeeds.
  script.refuseContext = [](const platform::record::ContextRequest& request) -> DWORD {
    return request.attributes.majorVersion == 3 && (request.attributes.flags & kDebug) ? ERROR_INVALID_OPERATION : 0;
  };
  Start(script);
  HDC dc = CurrentDC(7);
  const auto create = Proc<PFNWGLCREATECONTEXTATTRIBSARBPROC>("wglCreateContextAttribsARB");
  ASSERT_NE(create, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> list = c.attributes;
    // Attribute lists end with a 0 in place of a name. The rows leave it out, so it is added to a
    // copy.
    list.push_back(0);
    // The requests pile up over the rows, so each row is compared with the count just before its
    // call.
    const std::size_t asked = driver_->contextRequests().size();
    SetLastError(kUntouched);
    const HGLRC made = create(dc, nullptr, list.data());
    // The driver is asked only for what passed the core's checks; the 4.5 and debug cases reach it.
    const bool reachedDriver = c.error == 0 || c.expected.majorVersion != 1;
    // An ASSERT, because back() below may only be used when a request was really added. A refused
    // row that should reach the driver must state an expected major version other than 1, as the
    // 4.6 and debug rows do with 4 and 3.
    ASSERT_EQ(driver_->contextRequests().size(), asked + (reachedDriver ? 1 : 0));
    if (reachedDriver) {
      const platform::record::ContextRequest& request = driver_->contextRequests().back();
      EXPECT_EQ(request.hwnd, WindowFromDC(dc));
      EXPECT_EQ(request.format, 7);
      EXPECT_EQ(request.share, nullptr);
      EXPECT_EQ(request.attributes.majorVersion, c.expected.majorVersion);
      EXPECT_EQ(request.attributes.minorVersion, c.expected.minorVersion);
      EXPECT_EQ(request.attributes.profileMask, c.expected.profileMask);
      EXPECT_EQ(request.attributes.flags, c.expected.flags);
    }
    if (c.error == 0) {
      EXPECT_NE(made, nullptr);
      // Success must not touch the last error, so the mark is still there.
      EXPECT_EQ(GetLastError(), kUntouched);
      EXPECT_TRUE(wglDeleteContext(made));
    } else {
      EXPECT_EQ(made, nullptr);
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  // A null list is the empty one.
  EXPECT_NE(create(dc, nullptr, nullptr), nullptr);
}

TEST_F(PlatformWglTest, CreateContextAttribsChecksTheDeviceTheShareAndTheProfileExtension) {
  HDC dc = CurrentDC();
  const auto create = Proc<PFNWGLCREATECONTEXTATTRIBSARBPROC>("wglCreateContextAttribsARB");
  const int coreThreeThree[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3,
                                WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_CORE_PROFILE_BIT_ARB, 0};
  // A handle that was valid once, to show that a stale share context is refused and not passed to
  // the driver.
  HGLRC deleted = wglCreateContext(dc);
  ASSERT_TRUE(wglDeleteContext(deleted));
  // A DC whose window never had a pixel format set; creating a context on it has nothing to go by.
  HDC noFormat = GetDC(NewWindow());
  struct Case {
    const char* name;
    HDC dc;
    HGLRC share;
    DWORD error;
  };
  const Case cases[] = {
      {"no DC", nullptr, nullptr, ERROR_DC_NOT_FOUND},
      {"a window without a pixel format", noFormat, nullptr, ERROR_INVALID_PIXEL_FORMAT},
      {"a deleted share context", dc, deleted, ERROR_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(kUntouched);
    EXPECT_EQ(create(c.dc, c.share, coreThreeThree), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // All three were refused before the driver was asked. The contexts made by wglCreateContext
  // above are not in this list either, so it starts empty for the count of 2 below.
  EXPECT_TRUE(driver_->contextRequests().empty());

  // A share context's own native context goes to the driver; the new one works.
  HGLRC first = create(dc, nullptr, coreThreeThree);
  HGLRC second = create(dc, first, coreThreeThree);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(driver_->contextRequests().size(), 2u);
  // Entry 0 is FIRST, made without a share; entry 1 is SECOND and has to carry FIRST's native
  // context.
  EXPECT_NE(driver_->contextRequests()[1].share, nullptr);
  ASSERT_TRUE(wglMakeCurrent(dc, second));
  // The version string comes from the context itself, so it shows that SECOND is current and was
  // made as 3.3 core.
  EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_VERSION)), "3.3 (Core Profile) record");
  SetLastError(kUntouched);
  EXPECT_FALSE(wglShareLists(first, second));  // SECOND shares already
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  // Still the two requests from before: the refusal came without asking the driver to make
  // anything.
  EXPECT_EQ(driver_->contextRequests().size(), 2u);

  // Without WGL_ARB_create_context_profile the profile attribute is unknown.
  Script noProfiles;
  // The creating function is still offered, only the profile attribute is not. The list that
  // worked above now fails as one with an unknown name, ERROR_INVALID_PARAMETER, not as one with a
  // bad profile.
  noProfiles.capabilities.profiles = false;
  Start(noProfiles);
  dc = CurrentDC();
  SetLastError(kUntouched);
  EXPECT_EQ(Proc<PFNWGLCREATECONTEXTATTRIBSARBPROC>("wglCreateContextAttribsARB")(dc, nullptr, coreThreeThree),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // The call log shows the list by name.
  Log().clear();
  const int debugTwoOne[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 2, WGL_CONTEXT_MINOR_VERSION_ARB, 1,
                             WGL_CONTEXT_FLAGS_ARB, WGL_CONTEXT_DEBUG_BIT_ARB, 0};
  Proc<PFNWGLCREATECONTEXTATTRIBSARBPROC>("wglCreateContextAttribsARB")(dc, nullptr, debugTwoOne);
  // CurrentDC made hglrc1 and the refused attempt used up no number, so this one is hglrc2. The
  // log leaves out the closing 0 and shows the flags in hex.
  EXPECT_EQ(Log().entriesStartingWith({"wglCreateContextAttribsARB"}),
            (Lines{"wglCreateContextAttribsARB(hdc1, NULL, {WGL_CONTEXT_MAJOR_VERSION_ARB=2, "
                   "WGL_CONTEXT_MINOR_VERSION_ARB=1, WGL_CONTEXT_FLAGS_ARB=0x1}) = hglrc2"}));
}

// The recording driver's formats: 1..6 as always, then 7 depth 24 stencil 8;
// 8 with alpha 8; 9 alpha and 4 samples; 10 alpha and 8 samples; 11 alpha and
// sRGB; 12 alpha, 4 samples and sRGB (all double buffered).
TEST_F(PlatformWglTest, ChoosePixelFormatARBMatchesExactlyOrAtLeastAndPutsTheClosestFirst) {
  HDC dc = CurrentDC();
  const auto choose = Proc<PFNWGLCHOOSEPIXELFORMATARBPROC>("wglChoosePixelFormatARB");
  ASSERT_NE(choose, nullptr);
  // The expected list is complete and ordered, so a row checks both which formats match and which
  // of them comes first.
  struct Case {
    const char* name;
    std::vector<int> ints;
    std::vector<FLOAT> floats;
    std::vector<int> expected;
  };
  // Flags such as double buffering must match exactly, while sizes and samples are minimums. Among
  // the matches the smallest excess comes first and ties keep the driver's order: for 2 samples, 9
  // and 12 with 4 come before 10 with 8. For depth 24, format 1 moves to the end because it is
  // deeper than asked.
  const Case cases[] = {
      {"nothing asked: every format in the driver's order", {}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"window, GL, double buffered, depth 24: the closest depth first",
       {WGL_DRAW_TO_WINDOW_ARB, 1, WGL_SUPPORT_OPENGL_ARB, 1, WGL_DOUBLE_BUFFER_ARB, 1, WGL_DEPTH_BITS_ARB, 24},
       {},
       {2, 7, 8, 9, 10, 11, 12, 1}},
      {"depth 16, GDI: the closest first", {WGL_SUPPORT_GDI_ARB, 1, WGL_DEPTH_BITS_ARB, 16}, {}, {6, 5, 4}},
      {"single buffered", {WGL_DOUBLE_BUFFER_ARB, 0}, {}, {4, 5, 6}},
      {"stencil 1 at least", {WGL_STENCIL_BITS_ARB, 1}, {}, {7, 8, 9, 10, 11, 12}},
      {"alpha", {WGL_ALPHA_BITS_ARB, 8, WGL_STENCIL_BITS_ARB, 8}, {}, {8, 9, 10, 11, 12}},
      {"2 samples at least: the fewest first", {WGL_SAMPLES_ARB, 2}, {}, {9, 12, 10}},
      {"8 samples", {WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, 8}, {}, {10}},
      {"sRGB", {WGL_FRAMEBUFFER_SRGB_CAPABLE_ARB, 1}, {}, {11, 12}},
      {"not sRGB", {WGL_FRAMEBUFFER_SRGB_CAPABLE_ARB, 0, WGL_SAMPLES_ARB, 1}, {}, {9, 10}},
      {"a boolean is any non-zero value", {WGL_DRAW_TO_WINDOW_ARB, 7, WGL_DOUBLE_BUFFER_ARB, 0}, {}, {4, 5, 6}},
      {"shifts say nothing", {WGL_RED_SHIFT_ARB, 3, WGL_DOUBLE_BUFFER_ARB, 0}, {}, {4, 5, 6}},
      {"full acceleration", {WGL_ACCELERATION_ARB, WGL_FULL_ACCELERATION_ARB, WGL_SAMPLES_ARB, 8}, {}, {10}},
      {"no software formats", {WGL_ACCELERATION_ARB, WGL_NO_ACCELERATION_ARB}, {}, {}},
      {"RGBA", {WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB, WGL_DOUBLE_BUFFER_ARB, 0}, {}, {4, 5, 6}},
      {"colour index", {WGL_PIXEL_TYPE_ARB, WGL_TYPE_COLORINDEX_ARB}, {}, {}},
      {"stereo", {WGL_STEREO_ARB, 1}, {}, {}},
      {"32 colour bits", {WGL_COLOR_BITS_ARB, 32}, {}, {}},
      {"colour 16 and depth 20, single buffered: the closest depth first",
       {WGL_COLOR_BITS_ARB, 16, WGL_DEPTH_BITS_ARB, 20, WGL_DOUBLE_BUFFER_ARB, 0},
       {},
       {5, 4}},
      {"bitmaps", {WGL_DRAW_TO_BITMAP_ARB, 1}, {}, {}},
      // WGL_NEED_PALETTE_ARB and WGL_NUMBER_OVERLAYS_ARB, which winapi_wgl.h leaves out
      {"no palette needed", {0x2004, 0, WGL_SAMPLES_ARB, 8}, {}, {10}},
      {"a palette needed", {0x2004, 1}, {}, {}},
      {"an overlay plane", {0x2008, 1}, {}, {}},
      {"copying swaps", {WGL_SWAP_METHOD_ARB, WGL_SWAP_COPY_ARB}, {}, {}},
      {"undefined swaps", {WGL_SWAP_METHOD_ARB, WGL_SWAP_UNDEFINED_ARB, WGL_SAMPLES_ARB, 8}, {}, {10}},
      {"float attributes count too",
       {WGL_STENCIL_BITS_ARB, 8},
       {static_cast<FLOAT>(WGL_SAMPLES_ARB), 4.0f},
       {9, 12, 10}},
      {"an int attribute wins over the same float one",
       {WGL_SAMPLES_ARB, 8},
       {static_cast<FLOAT>(WGL_SAMPLES_ARB), 4.0f},
       {10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> ints = c.ints;
    // Both lists need their own closing 0, the float list as well.
    ints.push_back(0);
    std::vector<FLOAT> floats = c.floats;
    floats.push_back(0);
    int formats[32] = {};
    // Starts at a wrong value, so a row that expects no format shows that the call really wrote 0.
    UINT count = 99;
    SetLastError(kUntouched);
    // Finding nothing is a success with a count of 0, not a failure. The array holds 32, more than
    // the 12 formats, so no row is cut short.
    ASSERT_TRUE(choose(dc, ints.data(), floats.data(), 32, formats, &count));
    EXPECT_EQ(std::vector<int>(formats, formats + count), c.expected);
    EXPECT_EQ(GetLastError(), kUntouched);
  }

  // At most maxFormats, the best ones; null lists ask for nothing.
  int formats[2] = {};
  UINT count = 0;
  const int depth24[] = {WGL_DEPTH_BITS_ARB, 24, WGL_DOUBLE_BUFFER_ARB, 1, 0};
  ASSERT_TRUE(choose(dc, depth24, nullptr, 2, formats, &count));
  // The count is what was written, not what matched: eight formats fit this request, and the two
  // best are returned.
  EXPECT_EQ(std::vector<int>(formats, formats + count), (std::vector<int>{2, 7}));
  // With room for none, the array may be null; the call still succeeds and sets the count to 0.
  ASSERT_TRUE(choose(dc, nullptr, nullptr, 0, nullptr, &count));
  EXPECT_EQ(count, 0u);

  struct Refusal {
    const char* name;
    HDC dc;
    std::vector<int> ints;
    // Kept per row so that one row can pass null here.
    UINT* count;
    DWORD error;
  };
  // Known names are not enough: a context attribute is refused here just like the made-up 0x1234,
  // although wglCreateContextAttribsARB accepts it.
  const Refusal refusals[] = {
      {"no DC", nullptr, {WGL_DEPTH_BITS_ARB, 24}, &count, ERROR_INVALID_HANDLE},
      {"an unknown attribute", dc, {WGL_DEPTH_BITS_ARB, 24, 0x1234, 1}, &count, ERROR_INVALID_PARAMETER},
      {"a context attribute", dc, {WGL_CONTEXT_MAJOR_VERSION_ARB, 3}, &count, ERROR_INVALID_PARAMETER},
      {"nowhere to put the count", dc, {WGL_DEPTH_BITS_ARB, 24}, nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    std::vector<int> ints = r.ints;
    ints.push_back(0);
    SetLastError(kUntouched);
    EXPECT_FALSE(choose(r.dc, ints.data(), nullptr, 2, formats, r.count));
    EXPECT_EQ(GetLastError(), r.error);
  }

  Log().clear();
  choose(dc, depth24, nullptr, 2, formats, &count);
  // A null list is logged as NULL and output arguments by name, so the text does not depend on
  // addresses.
  EXPECT_EQ(Log().entries(), (Lines{"wglChoosePixelFormatARB(hdc1, {WGL_DEPTH_BITS_ARB=24, WGL_DOUBLE_BUFFER_ARB=1}, "
                                    "NULL, 2, &formats, &count) = TRUE"}));
}

// Every format reads the same through both calls; samples and sRGB are what the driver says.
TEST_F(PlatformWglTest, PixelFormatAttributesAgreeWithDescribePixelFormat) {
  Script needingPalettes;  // so that WGL_NEED_PALETTE_ARB has something to agree on
  needingPalettes.needPalette = true;
  Start(needingPalettes);
  HDC dc = CurrentDC();
  const auto query = Proc<PFNWGLGETPIXELFORMATATTRIBIVARBPROC>("wglGetPixelFormatAttribivARB");
  ASSERT_NE(query, nullptr);
  const int numberOf = WGL_NUMBER_PIXEL_FORMATS_ARB;
  int count = 0;
  // Format 0 would be refused for other attributes, as the refusals below show; the number of
  // formats belongs to the device and not to one format.
  ASSERT_TRUE(query(dc, 0, 0, 1, &numberOf, &count));  // the format does not matter for the number
  ASSERT_EQ(count, DescribePixelFormat(dc, 1, 0, nullptr));
  ASSERT_EQ(count, 12);

  // The order must stay the same as in fromDescriptor below, because the two are compared by
  // position. An attribute added to one needs its value at the same place in the other.
  const int asked[] = {WGL_DRAW_TO_WINDOW_ARB, WGL_DRAW_TO_BITMAP_ARB, WGL_SUPPORT_GDI_ARB,
                       WGL_SUPPORT_OPENGL_ARB, WGL_DOUBLE_BUFFER_ARB,  WGL_STEREO_ARB,
                       WGL_PIXEL_TYPE_ARB,     WGL_COLOR_BITS_ARB,     WGL_RED_BITS_ARB,
                       WGL_RED_SHIFT_ARB,      WGL_GREEN_BITS_ARB,     WGL_GREEN_SHIFT_ARB,
                       WGL_BLUE_BITS_ARB,      WGL_BLUE_SHIFT_ARB,     WGL_ALPHA_BITS_ARB,
                       WGL_ALPHA_SHIFT_ARB,    WGL_ACCUM_BITS_ARB,     WGL_ACCUM_RED_BITS_ARB,
                       WGL_ACCUM_GREEN_BITS_ARB, WGL_ACCUM_BLUE_BITS_ARB, WGL_ACCUM_ALPHA_BITS_ARB,
                       WGL_DEPTH_BITS_ARB,     WGL_STENCIL_BITS_ARB,   WGL_AUX_BUFFERS_ARB,
                       WGL_ACCELERATION_ARB,   WGL_SWAP_METHOD_ARB,    WGL_SAMPLE_BUFFERS_ARB,
                       WGL_SAMPLES_ARB,        WGL_FRAMEBUFFER_SRGB_CAPABLE_ARB, WGL_NUMBER_PIXEL_FORMATS_ARB,
                       0x2004 /* WGL_NEED_PALETTE_ARB */};
  constexpr UINT kAsked = sizeof asked / sizeof asked[0];
  // Samples and sRGB have no field in PIXELFORMATDESCRIPTOR, so they are taken from here. Formats
  // count from 1 and this vector from 0, hence format - 1.
  const std::vector<platform::FormatExtras> extras = platform::record::OfferedFormatExtras();
  for (int format = 1; format <= count; ++format) {
    SCOPED_TRACE("format " + std::to_string(format));
    PIXELFORMATDESCRIPTOR pfd{};
    // DescribePixelFormat returns the number of the last format and not a plain TRUE, so it can be
    // compared with count.
    ASSERT_EQ(DescribePixelFormat(dc, format, sizeof pfd, &pfd), count);
    int v[kAsked] = {};
    ASSERT_TRUE(query(dc, format, 0, kAsked, asked, v));
    // The attributes answer 1 or 0, while the descriptor keeps bits of different values; without
    // this the comparison would fail for most flags.
    const auto flag = [&](DWORD bit) { return (pfd.dwFlags & bit) ? 1 : 0; };
    // Acceleration and swap method have no counterpart in the descriptor used here, so they are
    // fixed values that hold for all twelve formats.
    const std::vector<int> fromDescriptor = {
        flag(PFD_DRAW_TO_WINDOW), flag(PFD_DRAW_TO_BITMAP), flag(PFD_SUPPORT_GDI), flag(PFD_SUPPORT_OPENGL),
        flag(PFD_DOUBLEBUFFER),   flag(PFD_STEREO),
        pfd.iPixelType == PFD_TYPE_RGBA ? WGL_TYPE_RGBA_ARB : WGL_TYPE_COLORINDEX_ARB,
        pfd.cColorBits, pfd.cRedBits, pfd.cRedShift, pfd.cGreenBits, pfd.cGreenShift, pfd.cBlueBits,
        pfd.cBlueShift, pfd.cAlphaBits, pfd.cAlphaShift, pfd.cAccumBits, pfd.cAccumRedBits, pfd.cAccumGreenBits,
        pfd.cAccumBlueBits, pfd.cAccumAlphaBits, pfd.cDepthBits, pfd.cStencilBits, pfd.cAuxBuffers,
        WGL_FULL_ACCELERATION_ARB, WGL_SWAP_UNDEFINED_ARB,
        extras[format - 1].samples > 0 ? 1 : 0, extras[format - 1].samples, extras[format - 1].srgbCapable ? 1 : 0,
        count, flag(PFD_NEED_PALETTE)};
    EXPECT_EQ(std::vector<int>(v, v + kAsked), fromDescriptor);
  }
  int samples = 0;
  const int samplesAttribute = WGL_SAMPLES_ARB;
  ASSERT_TRUE(query(dc, 12, 0, 1, &samplesAttribute, &samples));
  // A number written out by hand. The loop compares with the driver's own extras and would not
  // notice if these were wrong themselves.
  EXPECT_EQ(samples, 4);

  struct Refusal {
    const char* name;
    HDC dc;
    int format, layer;
    int attribute;
    DWORD error;
  };
  // Format 13 is one past the 12 offered, and 0 is one before the first, so both ends of the range
  // are covered.
  const Refusal refusals[] = {
      {"no DC", nullptr, 1, 0, WGL_DEPTH_BITS_ARB, ERROR_INVALID_HANDLE},
      {"format 0", dc, 0, 0, WGL_DEPTH_BITS_ARB, ERROR_INVALID_PARAMETER},
      {"past the last format", dc, 13, 0, WGL_DEPTH_BITS_ARB, ERROR_INVALID_PARAMETER},
      {"an overlay plane", dc, 1, 1, WGL_DEPTH_BITS_ARB, ERROR_INVALID_PARAMETER},
      {"an unknown attribute", dc, 1, 0, 0x1234, ERROR_INVALID_PARAMETER},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    // Must still be there after a refusal: a failed query does not write to the caller's array.
    int value = -7;
    SetLastError(kUntouched);
    EXPECT_FALSE(query(r.dc, r.format, r.layer, 1, &r.attribute, &value));
    EXPECT_EQ(GetLastError(), r.error);
    EXPECT_EQ(value, -7);
  }
}

// Formats 7..12 come after today's six, so ChoosePixelFormat's answers do not move.
TEST_F(PlatformWglTest, ChoosePixelFormatChoosesAsBeforeTheNewFormats) {
  using glpanel::test::PixelFormatRequest;
  constexpr DWORD kGL = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  // The arguments after the flags are colour bits, depth bits and, in the stencil request further
  // down, stencil bits. The depths go from 32 down to 0 to reach different formats of the first
  // six.
  const PIXELFORMATDESCRIPTOR requests[] = {
      PixelFormatRequest(kGL | PFD_DOUBLEBUFFER, 24, 32), PixelFormatRequest(kGL | PFD_DOUBLEBUFFER, 24, 24),
      PixelFormatRequest(kGL | PFD_DOUBLEBUFFER, 24, 16), PixelFormatRequest(kGL | PFD_DOUBLEBUFFER, 24, 0),
      PixelFormatRequest(kGL, 24, 24),                    PixelFormatRequest(kGL | PFD_DOUBLEBUFFER, 32, 24),
      PixelFormatRequest(kGL | PFD_DOUBLEBUFFER_DONTCARE | PFD_DEPTH_DONTCARE, 24, 0),
  };
  HDC dc = GetDC(NewWindow());
  for (const PIXELFORMATDESCRIPTOR& wanted : requests) {
    SCOPED_TRACE("flags " + std::to_string(wanted.dwFlags) + " depth " + std::to_string(wanted.cDepthBits));
    // The list is swapped under the same DC: first the six formats, then all twelve. The wanted
    // result is thus what the first call gives and no number has to be written here.
    driver_->script().formats = platform::record::DefaultFormats();
    const int before = ChoosePixelFormat(dc, &wanted);
    // The last pass leaves the full list in place, which the stencil request after the loop needs.
    driver_->script().formats = platform::record::OfferedFormats();
    EXPECT_EQ(ChoosePixelFormat(dc, &wanted), before);
  }
  // Asking for a stencil buffer finds the new formats.
  const PIXELFORMATDESCRIPTOR stencil = PixelFormatRequest(kGL | PFD_DOUBLEBUFFER, 24, 24, 8);
  EXPECT_EQ(ChoosePixelFormat(dc, &stencil), 7);
}

TEST_F(PlatformWglTest, ShareListsMakesSecondAgainSharingFirstWhileSecondHoldsNothing) {
  HDC dc = DCWithFormat(7);
  HDC otherFormat = DCWithFormat(8);
  HGLRC first = wglCreateContext(dc);
  HGLRC second = wglCreateContext(dc);
  // FIRST is made current and SECOND is not. A context that has been current can no longer be made
  // again, as a refusal below shows.
  ASSERT_TRUE(wglMakeCurrent(dc, first));
  const HWND window = WindowFromDC(dc);
  Log().clear();
  EXPECT_TRUE(wglShareLists(first, second));
  // Made again sharing FIRST, as wglCreateContext made it: the default context.
  ASSERT_EQ(driver_->contextRequests().size(), 1u);
  const platform::record::ContextRequest remade = driver_->contextRequests()[0];
  // Making SECOND again happens inside wglShareLists and adds no line of its own to the log.
  EXPECT_EQ(Log().entries(), (Lines{"wglShareLists(hglrc1, hglrc2) = TRUE"}));
  EXPECT_EQ(remade.hwnd, window);
  EXPECT_EQ(remade.format, 7);
  EXPECT_NE(remade.share, nullptr);
  EXPECT_EQ(remade.attributes.majorVersion, 1);
  EXPECT_EQ(remade.attributes.minorVersion, 0);
  // A context from wglCreateContext asks for 1.0 with the compatibility profile, whereas an empty
  // attribute list asks for 1.0 core.
  EXPECT_EQ(remade.attributes.profileMask, WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB);
  EXPECT_TRUE(wglMakeCurrent(dc, second));  // the same handle, a new native context
  EXPECT_EQ(driver_->currentContext() != nullptr, true);

  // A context by attributes is made again with its own attributes, for a window that is gone too.
  const auto create = Proc<PFNWGLCREATECONTEXTATTRIBSARBPROC>("wglCreateContextAttribsARB");
  const int coreThreeThree[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3,
                                WGL_CONTEXT_FLAGS_ARB, WGL_CONTEXT_DEBUG_BIT_ARB, 0};
  HDC gone = DCWithFormat(7);
  HGLRC third = create(gone, nullptr, coreThreeThree);
  ASSERT_NE(third, nullptr);
  DestroyWindow(WindowFromDC(gone));
  EXPECT_TRUE(wglShareLists(first, third));
  // The DC's window was destroyed, so the request names none, but the attributes kept with the
  // context are still used.
  EXPECT_EQ(driver_->contextRequests().back().hwnd, nullptr);
  EXPECT_EQ(driver_->contextRequests().back().attributes.majorVersion, 3);
  EXPECT_EQ(driver_->contextRequests().back().attributes.flags, WGL_CONTEXT_DEBUG_BIT_ARB);
  // Another pixel format is no obstacle: SECOND keeps its own.
  HGLRC otherFormatContext = wglCreateContext(otherFormat);
  EXPECT_TRUE(wglShareLists(first, otherFormatContext));
  // Format 8 is SECOND's own; FIRST was made with 7.
  EXPECT_EQ(driver_->contextRequests().back().format, 8);

  HGLRC sharedWith = wglCreateContext(dc);
  // Its only purpose is to share the objects of sharedWith, which must then be refused as SECOND
  // in the last row below.
  HGLRC sharer = create(dc, sharedWith, nullptr);
  // Taken after the last context is made, so any increase would come from a refused call.
  const std::size_t requests = driver_->contextRequests().size();
  HGLRC fresh = wglCreateContext(dc);
  HGLRC deleted = wglCreateContext(dc);
  wglDeleteContext(deleted);
  struct Refusal {
    const char* name;
    HGLRC first, second;
    DWORD error;
  };
  // FRESH shares nothing and has never been current, so where it is FIRST the refusal can only
  // come from SECOND. In the row where FIRST stands second it is no longer current, but having
  // been so once is enough.
  const Refusal refusals[] = {
      {"no first", nullptr, fresh, ERROR_INVALID_HANDLE},
      {"a deleted second", first, deleted, ERROR_INVALID_HANDLE},
      {"itself", fresh, fresh, ERROR_INVALID_OPERATION},
      {"second shares already (with first)", first, second, ERROR_BUSY},
      {"second shares already (with another)", fresh, third, ERROR_BUSY},
      {"second has been current", fresh, first, ERROR_BUSY},
      {"another context shares second's objects", first, sharedWith, ERROR_BUSY},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    SetLastError(kUntouched);
    EXPECT_FALSE(wglShareLists(r.first, r.second));
    EXPECT_EQ(GetLastError(), r.error);
  }
  EXPECT_EQ(driver_->contextRequests().size(), requests);
  (void)sharer;

  // When the driver cannot make SECOND again, SECOND stays as it was.
  driver_->script().refuseContext = [](const platform::record::ContextRequest&) -> DWORD {
    // Refuses whatever is asked, so the otherwise valid pair below fails inside the driver, and
    // its code has to reach GetLastError.
    return ERROR_NO_SYSTEM_RESOURCES;
  };
  SetLastError(kUntouched);
  EXPECT_FALSE(wglShareLists(first, fresh));
  EXPECT_EQ(GetLastError(), ERROR_NO_SYSTEM_RESOURCES);
  // The old native context may be given up only once the new one exists; otherwise FRESH would be
  // left with none and could not be made current.
  EXPECT_TRUE(wglMakeCurrent(dc, fresh));
  EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_VERSION)), "1.1 record");
}

TEST_F(PlatformWglTest, SwapIntervalBelongsToTheCurrentContextsWindow) {
  HDC dc = CurrentDC();
  const auto set = Proc<PFNWGLSWAPINTERVALEXTPROC>("wglSwapIntervalEXT");
  const auto get = Proc<PFNWGLGETSWAPINTERVALEXTPROC>("wglGetSwapIntervalEXT");
  ASSERT_NE(set, nullptr);
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get(), 1);  // before any is set
  EXPECT_TRUE(set(0));
  EXPECT_EQ(get(), 0);
  EXPECT_TRUE(set(2));
  // Only the two set calls reached the driver. The reads in between were answered from what the
  // core remembers.
  ASSERT_EQ(driver_->swapIntervals().size(), 2u);
  EXPECT_EQ(driver_->swapIntervals()[0].hwnd, WindowFromDC(dc));
  EXPECT_EQ(driver_->swapIntervals()[0].context, driver_->currentContext());
  EXPECT_EQ(driver_->swapIntervals()[0].interval, 0);
  EXPECT_EQ(driver_->swapIntervals()[1].interval, 2);

  SetLastError(kUntouched);
  // A negative interval is stopped before the driver: the list keeps its two entries and the value
  // stays 2.
  EXPECT_FALSE(set(-1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_EQ(get(), 2);
  EXPECT_EQ(driver_->swapIntervals().size(), 2u);

  driver_->script().failSwapInterval = true;
  SetLastError(kUntouched);
  EXPECT_FALSE(set(1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_OPERATION);
  // The new value is stored only after the driver accepts it, so the failed 1 leaves 2 in place.
  EXPECT_EQ(get(), 2);
  driver_->script().failSwapInterval = false;

  // Another window has its own; with no context current there is none to set.
  const HGLRC context = wglGetCurrentContext();
  CurrentDC();
  EXPECT_EQ(get(), 1);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  // The first window's 2 has survived the visit to the other window, which had the starting value
  // of 1.
  EXPECT_EQ(get(), 2);
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  // Reading with no context current gives the default of 1, while setting is refused with an
  // error.
  EXPECT_EQ(get(), 1);
  SetLastError(kUntouched);
  EXPECT_FALSE(set(1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_OPERATION);

  Log().clear();
  ASSERT_TRUE(wglMakeCurrent(dc, wglCreateContext(dc)));
  set(3);
  get();
  // Filtered by prefix, so the wglMakeCurrent line from just above does not appear. The context is
  // a new one, and it is the window it is current on that takes the 3.
  EXPECT_EQ(Log().entriesStartingWith({"wglSwap", "wglGetSwap"}),
            (Lines{"wglSwapIntervalEXT(3) = TRUE", "wglGetSwapIntervalEXT() = 3"}));
}

}  // namespace
