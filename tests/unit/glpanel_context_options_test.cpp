// The panel's context options: the bootstrap window and the calls of a
// request, the default path left alone, refusals, the steps of
// AcceptLesserContext, rebuilds on a change, and sharing.
#include <functional>

#include "panel_fixture.h"
#include "winapi_wgl.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Checks how the panel turns its context options into window-system calls, by running it against a
// recording driver instead of a real one. A script given to Install decides what the driver offers
// or refuses; options are then set on the panel, and Show() makes the window and the context. The
// tests read back the ordered call log, the attribute requests kept by the driver, the panel's
// ContextRefusal() and ContextObtained(), and how often OnSetup ran. Handle names such as hdc1 and
// hglrc2 number objects in order of creation, so an extra or missing object shifts the expected
// texts. The cast here is unchecked: the record driver has to be the current one.
platform::record::RecordDriver& Driver() {
  return *static_cast<platform::record::RecordDriver*>(platform::CurrentDriver());
}

// Gives a request as short text such as "3.3 core debug", so that a list of attempts can be
// compared at once. A mask that isn't exactly the core bit, zero included, reads as
// "compatibility".
std::string RequestText(const platform::record::ContextRequest& request) {
  const auto& a = request.attributes;
  return std::to_string(a.majorVersion) + "." + std::to_string(a.minorVersion) +
         (a.profileMask == WGL_CONTEXT_CORE_PROFILE_BIT_ARB ? " core" : " compatibility") +
         (a.flags & WGL_CONTEXT_DEBUG_BIT_ARB ? " debug" : "");
}

class ContextOptionsTest : public PanelTest {
 protected:
  static std::vector<std::string> ChosenFormats() { return Calls({"wglChoosePixelFormatARB"}); }
  // Hidden bootstrap windows made and not destroyed.
  static int BootstrapWindowsLeft() {
    int left = 0;
    for (const std::string& made : Calls({"CreateWindowEx"})) {
      if (made.find("\"TGLPanelBootstrap\"") == std::string::npos) continue;
      const std::string hwnd = made.substr(made.rfind("= ") + 2);
      if (CountContaining("DestroyWindow(" + hwnd + ") = TRUE") != 1) ++left;
    }
    return left;
  }
};

// A minor version without a major one, a profile without a version and leave to accept less don't
// amount to a request. If one of them did, the panel would go through the bootstrap window and
// lose the plain path.
TEST_F(ContextOptionsTest, OptionsThatAskForNothingMoreKeepTheDefaultPath) {
  TGLPanel* panel = AddPanel();
  panel->SetContextProfile(TGLContextProfile::cpCompatibility);  // no version: nothing asked
  panel->SetContextMinorVersion(5);
  panel->SetAcceptLesserContext(true);
  Show();
  EXPECT_FALSE(panel->AsksBeyondTheDefaultContext());
  // The entries come back in the order they were logged, not in the order of the names passed,
  // which is why the two windows lead. The match is exact, so a third CreateWindowEx, the
  // bootstrap's, would fail it.
  EXPECT_THAT(Calls({"GetDC", "ChoosePixelFormat", "SetPixelFormat", "wglCreateContext", "CreateWindowEx"}),
              ElementsAre(HasSubstr("\"TWinControl\""), HasSubstr("\"TGLPanel\""), "GetDC(hwnd2) = hdc1", "ChoosePixelFormat(hdc1, {flags=0x25, color=24, depth=32}) = 1",
                          "SetPixelFormat(hdc1, 1, {flags=0x25, color=24, depth=32}) = TRUE",
                          "wglCreateContext(hdc1) = hglrc1"));
  // Extension functions are looked up only for a request; asking for one here would mean the
  // default path had changed.
  EXPECT_EQ(CountContaining("wglGetProcAddress"), 0);
  EXPECT_FALSE(panel->ContextRefusal().Refused());
}

// wglGetProcAddress needs a current context, and a window's pixel format can be set just once. The
// first context is therefore made on a throwaway window, leaving the panel's own window free for
// the format chosen by attributes.
TEST_F(ContextOptionsTest, ARequestIsMadeThroughAHiddenWindowsContextAndTheChosenFormat) {
  TGLPanel* panel = AddPanel();
  SetupProbe probe;
  Attach(*panel, probe);
  panel->SetContextMajorVersion(3);
  panel->SetContextMinorVersion(3);
  panel->SetStencilBits(8);
  panel->SetSamples(4);
  panel->SetDebugContext(true);
  Show();

  ASSERT_NE(panel->RenderingContext(), nullptr) << panel->ContextRefusal().Text();
  // wglChoosePixelFormatARB returns TRUE even when nothing matches, and the count tells the
  // difference. Here the depth 32 call returns TRUE with no format, so the same list is asked
  // again with depth 24 and yields format 9. The caller's binding must be restored before the
  // bootstrap context is deleted, or that context would still be current when it goes.
  EXPECT_THAT(AllCalls(), ContainsInOrder(std::vector<std::string>{
      "GetDC(hwnd2) = hdc1",
      "wglGetCurrentContext() = NULL", "wglGetCurrentDC() = NULL",  // the caller's binding, saved
      // The bootstrap: a hidden window with a basic format and a legacy context, made current.
      "CreateWindowEx(0x0, \"TGLPanelBootstrap\", \"\", 0x80000000, 0, 0, 1, 1, NULL, NULL, NULL, NULL) = hwnd3",
      "GetDC(hwnd3) = hdc2",
      "ChoosePixelFormat(hdc2, {flags=0x25, color=24, depth=24}) = 2",
      "SetPixelFormat(hdc2, 2, {flags=0x25, color=24, depth=24}) = TRUE",
      "wglCreateContext(hdc2) = hglrc1",
      "wglMakeCurrent(hdc2, hglrc1) = TRUE",
      "wglGetProcAddress(\"wglChoosePixelFormatARB\") = ptr",
      "wglGetProcAddress(\"wglCreateContextAttribsARB\") = ptr",
      // The panel's window: its format by attributes, depth 32 given up for 24 as on the default path.
      "wglChoosePixelFormatARB(hdc1, {WGL_DRAW_TO_WINDOW_ARB=1, WGL_SUPPORT_OPENGL_ARB=1, WGL_DOUBLE_BUFFER_ARB=1, "
      "WGL_PIXEL_TYPE_ARB=WGL_TYPE_RGBA_ARB, WGL_COLOR_BITS_ARB=24, WGL_DEPTH_BITS_ARB=32, WGL_STENCIL_BITS_ARB=8, "
      "WGL_SAMPLE_BUFFERS_ARB=1, WGL_SAMPLES_ARB=4}, NULL, 1, &formats, &count) = TRUE",
      "wglChoosePixelFormatARB(hdc1, {WGL_DRAW_TO_WINDOW_ARB=1, WGL_SUPPORT_OPENGL_ARB=1, WGL_DOUBLE_BUFFER_ARB=1, "
      "WGL_PIXEL_TYPE_ARB=WGL_TYPE_RGBA_ARB, WGL_COLOR_BITS_ARB=24, WGL_DEPTH_BITS_ARB=24, WGL_STENCIL_BITS_ARB=8, "
      "WGL_SAMPLE_BUFFERS_ARB=1, WGL_SAMPLES_ARB=4}, NULL, 1, &formats, &count) = TRUE",
      "GetPixelFormat(hdc1) = 0",
      "DescribePixelFormat(hdc1, 9, 40, &pfd) = 12",
      "SetPixelFormat(hdc1, 9, {flags=0x25, color=24, depth=24, stencil=8}) = TRUE",
      "wglCreateContextAttribsARB(hdc1, NULL, {WGL_CONTEXT_MAJOR_VERSION_ARB=3, WGL_CONTEXT_MINOR_VERSION_ARB=3, "
      "WGL_CONTEXT_PROFILE_MASK_ARB=0x1, WGL_CONTEXT_FLAGS_ARB=0x1}) = hglrc2",
      // The caller's binding back, then the bootstrap goes.
      "wglMakeCurrent(NULL, NULL) = TRUE",
      "Set8087CW(0x1332)",
      "wglDeleteContext(hglrc1) = TRUE",
      "ReleaseDC(hwnd3, hdc2) = 1",
      "DestroyWindow(hwnd3) = TRUE",
      // Then as on the default path: OnSetup with the new context current.
      "wglMakeCurrent(hdc1, hglrc2) = TRUE",
      "wglGetCurrentContext() = hglrc2",
      "wglMakeCurrent(NULL, NULL) = TRUE",
  }));
  // A single request shows that the first attempt succeeded, with no quiet retry at lesser values.
  ASSERT_EQ(Driver().contextRequests().size(), 1u);
  EXPECT_EQ(RequestText(Driver().contextRequests()[0]), "3.3 core debug");
  // The context must be made for the format set on the window, so the driver's record and the
  // panel's own index have to agree.
  EXPECT_EQ(Driver().contextRequests()[0].format, 9);
  EXPECT_EQ(panel->PixelFormatIndex(), 9);
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.currentContext, panel->RenderingContext());
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  // Depth zero means that each push of the caller's binding during creation has been matched by a
  // pop.
  EXPECT_EQ(panel->ContextDepth(), 0);
  EXPECT_EQ(BootstrapWindowsLeft(), 0);

  // These values describe the context that was made, not the options that were set, which matters
  // once a lesser context may be accepted.
  const TGLContextInfo got = panel->ContextObtained();
  EXPECT_TRUE(got.Valid);
  EXPECT_EQ(got.MajorVersion, 3);
  EXPECT_EQ(got.MinorVersion, 3);
  EXPECT_EQ(got.Profile, TGLContextProfile::cpCore);
  EXPECT_TRUE(got.DebugContext);
  EXPECT_EQ(got.StencilBits, 8);
  EXPECT_EQ(got.Samples, 4);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);  // the question left the caller's binding
}

// wglSwapIntervalEXT works on the current context, so the call has to follow wglMakeCurrent;
// coming before OnSetup, it lets the handler find the interval already in force. Both creation
// paths must keep this order.
TEST_F(ContextOptionsTest, TheSwapIntervalIsSetOnTheContextBeforeOnSetupOnEitherPath) {
  for (bool withOptions : {false, true}) {
    SCOPED_TRACE(withOptions ? "options path" : "default path");
    // A new driver for each round starts the handle numbers again, which lets both rounds expect
    // hdc1.
    Install({});
    TGLPanel* panel = AddPanel();
    SetupProbe probe;
    Attach(*panel, probe);
    panel->SetSwapInterval(1);
    if (withOptions) panel->SetStencilBits(8);
    Show();
    ASSERT_NE(panel->RenderingContext(), nullptr);
    EXPECT_EQ(CountContaining("CreateWindowEx(0x0, \"TGLPanelBootstrap\""), withOptions ? 1 : 0);
    // On the options path the bootstrap context takes hglrc1, so the panel's own is hglrc2.
    const std::string made = withOptions ? "hglrc2" : "hglrc1";
    EXPECT_THAT(AllCalls(), ContainsInOrder(std::vector<std::string>{
                                "wglMakeCurrent(hdc1, " + made + ") = TRUE",
                                "wglGetProcAddress(\"wglSwapIntervalEXT\") = ptr", "wglSwapIntervalEXT(1) = TRUE",
                                "wglGetCurrentContext() = " + made}));  // the probe, in OnSetup
    ASSERT_EQ(Driver().swapIntervals().size(), 1u);
    EXPECT_EQ(Driver().swapIntervals()[0].interval, 1);
  }
}

// Each case lets one thing fail and expects the refusal to name the option to blame, the value
// asked for and the reason. AcceptLesserContext stays off, so a refusal ends the attempt.
TEST_F(ContextOptionsTest, ARequestTheSystemCannotMeetIsRefusedAndSaysWhichOne) {
  struct Case {
    const char* what;
    std::function<void(platform::record::Script&)> script;
    std::function<void(TGLPanel&)> ask;
    TGLContextRefusal refusal;
  };
  // An empty script leaves the driver's usual offer. In the last case Property and Requested are
  // empty because the failure comes before any one option could be blamed: even the bootstrap
  // context can't be made.
  const Case cases[] = {
      {"samples", {}, [](TGLPanel& p) { p.SetSamples(16); }, {"Samples", "16", "no pixel format has 16 samples"}},
      {"stencil", {}, [](TGLPanel& p) { p.SetStencilBits(16); },
       {"StencilBits", "16", "no pixel format has 16 stencil bits"}},
      {"alpha", {}, [](TGLPanel& p) { p.SetAlphaBits(16); },
       {"AlphaBits", "16", "no pixel format has 16 alpha bits"}},
      {"sRGB", [](platform::record::Script& s) { s.formatExtras = platform::record::OfferedFormatExtras();
                                                  for (auto& e : s.formatExtras) e.srgbCapable = false; },
       [](TGLPanel& p) { p.SetSRGB(true); }, {"SRGB", "True", "no pixel format is sRGB-capable"}},
      {"samples and alpha alone met, not together",
       [](platform::record::Script& s) { s.formatExtras = platform::record::OfferedFormatExtras();
                                         // Moves multisampling from entries 8, 9 and 11 to entry
                                         // 6, so 4 samples and 8 alpha bits can each be had but
                                         // not in one format. The reason then has to say "together
                                         // with the other options", as a plain "no pixel format
                                         // has 4 samples" would be untrue.
                                         s.formatExtras[8].samples = 0; s.formatExtras[9].samples = 0;
                                         s.formatExtras[11].samples = 0; s.formatExtras[6].samples = 4; },
       [](TGLPanel& p) { p.SetSamples(4); p.SetAlphaBits(8); },
       {"Samples", "4", "no pixel format has 4 samples together with the other options"}},
      {"version", [](platform::record::Script& s) { s.highestContextVersion = 33; },
       [](TGLPanel& p) { p.SetContextMajorVersion(4); p.SetContextMinorVersion(6); },
       {"ContextMajorVersion", "4.6", "the system gives no OpenGL 4.6 context"}},
      {"profile",
       [](platform::record::Script& s) {
         // The callback returns 0 to let a request through and an error code to refuse it. Version
         // 3.3 passes in the compatibility profile, so the blame must fall on the profile and not
         // on the version.
         s.refuseContext = [](const platform::record::ContextRequest& r) -> DWORD {
           return r.attributes.profileMask == WGL_CONTEXT_CORE_PROFILE_BIT_ARB ? ERROR_INVALID_PROFILE_ARB : 0;
         };
       },
       [](TGLPanel& p) { p.SetContextMajorVersion(3); p.SetContextMinorVersion(3); },
       {"ContextProfile", "cpCore", "the system gives no OpenGL 3.3 context in the core profile"}},
      {"debug",
       [](platform::record::Script& s) {
         // The error code speaks of the version although the debug flag is what the driver objects
         // to. The refusal must still name DebugContext, so the error code alone can't decide
         // which option is reported.
         s.refuseContext = [](const platform::record::ContextRequest& r) -> DWORD {
           return r.attributes.flags ? ERROR_INVALID_VERSION_ARB : 0;
         };
       },
       [](TGLPanel& p) { p.SetDebugContext(true); }, {"DebugContext", "True", "the system gives no debug context"}},
      {"swap interval", [](platform::record::Script& s) { s.failSwapInterval = true; },
       [](TGLPanel& p) { p.SetSwapInterval(2); },
       {"SwapInterval", "2", "the system refused a swap interval of 2"}},
      {"no context at all", [](platform::record::Script& s) { s.failCreateContext = true; },
       [](TGLPanel& p) { p.SetStencilBits(8); },
       {"", "", "the system could not make a basic context to reach the context functions"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::record::Script script;
    // Calling an empty std::function throws, hence the test before the call.
    if (c.script) c.script(script);
    Install(script);
    TGLPanel* panel = AddPanel();
    SetupProbe probe;
    Attach(*panel, probe);
    c.ask(*panel);
    Show();

    const TGLContextRefusal& refusal = panel->ContextRefusal();
    EXPECT_EQ(refusal.Property, c.refusal.Property);
    EXPECT_EQ(refusal.Requested, c.refusal.Requested);
    EXPECT_EQ(refusal.Reason, c.refusal.Reason);
    // The message is built from the expected refusal through the same Text() that the panel's log
    // entry is compared with, and it must be logged exactly once.
    EXPECT_EQ(CountContaining("\"Could not create GL context (" + c.refusal.Text() + ")\""), 1);
    // A refusal leaves nothing half made. The swap interval case is the strictest, since there a
    // context already existed when the system said no, and it has to be gone again before OnSetup
    // could see it.
    EXPECT_EQ(panel->RenderingContext(), nullptr);
    EXPECT_EQ(probe.calls, 0);
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(panel->ContextDepth(), 0);
    EXPECT_FALSE(panel->ContextObtained().Valid);
    EXPECT_EQ(BootstrapWindowsLeft(), 0);
  }
}

// With AcceptLesserContext on, options are lowered one at a time until the system agrees. The
// cases fix both the order of the attempts and the values finally reported.
TEST_F(ContextOptionsTest, ALesserContextIsFoundStepByStepAndSaysWhatItGot) {
  struct Case {
    const char* what;
    std::function<void(platform::record::Script&)> script;
    std::function<void(TGLPanel&)> ask;
    std::vector<std::string> contextsAsked;  // of the driver, in order
    std::function<void(const TGLContextInfo&)> got;
  };
  // Refuses the core profile at any version, which forces the search to leave that profile.
  const auto coreRefused = [](platform::record::Script& s) {
    s.refuseContext = [](const platform::record::ContextRequest& r) -> DWORD {
      return r.attributes.profileMask == WGL_CONTEXT_CORE_PROFILE_BIT_ARB ? ERROR_INVALID_PROFILE_ARB : 0;
    };
  };
  // Requests without a version read "1.0 core", the values WGL gives absent attributes. When core
  // 3.3 is refused, lowering stops at 3.2, the first version with profiles, and the search starts
  // again at 3.3 in the compatibility profile. The swap interval case expects no attribute request
  // at all, because an interval alone is served by the plain wglCreateContext.
  const Case cases[] = {
      {"samples halved", {}, [](TGLPanel& p) { p.SetSamples(32); }, {"1.0 core"},
       [](const TGLContextInfo& got) { EXPECT_EQ(got.Samples, 8); }},
      {"samples down to none, then sRGB dropped",
       [](platform::record::Script& s) { s.formatExtras = platform::record::OfferedFormatExtras();
                                         // No format has samples or sRGB here, so both must be
                                         // given up, while the 8 stencil bits that can be met have
                                         // to survive.
                                         for (auto& e : s.formatExtras) e.samples = 0, e.srgbCapable = false; },
       [](TGLPanel& p) { p.SetSamples(4); p.SetSRGB(true); p.SetStencilBits(8); }, {"1.0 core"},
       [](const TGLContextInfo& got) {
         EXPECT_EQ(got.Samples, 0);
         EXPECT_FALSE(got.SRGB);
         EXPECT_EQ(got.StencilBits, 8);
       }},
      {"alpha and stencil halved", {}, [](TGLPanel& p) { p.SetAlphaBits(32); p.SetStencilBits(32); }, {"1.0 core"},
       [](const TGLContextInfo& got) {
         // Both values start at 32 and are halved to 16 and then 8, the first amount the driver
         // offers.
         EXPECT_EQ(got.AlphaBits, 8);
         EXPECT_EQ(got.StencilBits, 8);
       }},
      {"version lowered in its profile", [](platform::record::Script& s) { s.highestContextVersion = 41; },
       [](TGLPanel& p) { p.SetContextMajorVersion(4); p.SetContextMinorVersion(6); },
       {"4.6 core", "4.5 core", "4.4 core", "4.3 core", "4.2 core", "4.1 core"},
       [](const TGLContextInfo& got) {
         EXPECT_EQ(got.MajorVersion, 4);
         EXPECT_EQ(got.MinorVersion, 1);
         EXPECT_EQ(got.Profile, TGLContextProfile::cpCore);
       }},
      {"then the other profile", coreRefused,
       [](TGLPanel& p) { p.SetContextMajorVersion(3); p.SetContextMinorVersion(3); },
       {"3.3 core", "3.2 core", "3.3 compatibility"},
       [](const TGLContextInfo& got) {
         EXPECT_EQ(got.MajorVersion, 3);
         EXPECT_EQ(got.MinorVersion, 3);
         EXPECT_EQ(got.Profile, TGLContextProfile::cpCompatibility);
       }},
      {"a refused swap interval is gone without", [](platform::record::Script& s) { s.failSwapInterval = true; },
       [](TGLPanel& p) { p.SetSwapInterval(1); }, {}, [](const TGLContextInfo&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::record::Script script;
    if (c.script) c.script(script);
    Install(script);
    TGLPanel* panel = AddPanel();
    SetupProbe probe;
    Attach(*panel, probe);
    // Set before the options and before Show(), so the first attempt already runs with lowering
    // allowed.
    panel->SetAcceptLesserContext(true);
    c.ask(*panel);
    Show();

    ASSERT_NE(panel->RenderingContext(), nullptr) << panel->ContextRefusal().Text();
    EXPECT_FALSE(panel->ContextRefusal().Refused());
    EXPECT_EQ(CountContaining("Could not create GL context"), 0);
    EXPECT_EQ(probe.calls, 1);
    // Comparing the whole list catches a skipped step as well as a needless extra attempt, which
    // the final context wouldn't reveal.
    std::vector<std::string> asked;
    for (const auto& request : Driver().contextRequests()) asked.push_back(RequestText(request));
    EXPECT_EQ(asked, c.contextsAsked);
    c.got(panel->ContextObtained());
  }
}

// The contexts asked for don't show how samples were lowered, as formats are settled before a
// context is requested. This test therefore reads the sample counts out of the format calls
// themselves.
TEST_F(ContextOptionsTest, TheFormatsAskedForWhileLoweringFollowTheSteps) {
  Install({});
  TGLPanel* panel = AddPanel();
  panel->SetAcceptLesserContext(true);
  panel->SetSamples(64);
  panel->SetStencilBits(8);
  Show();
  std::vector<std::string> samples;
  for (const std::string& call : ChosenFormats()) {
    const auto at = call.find("WGL_SAMPLES_ARB=");
    // The 16 is the length of "WGL_SAMPLES_ARB=", and the value runs up to the next comma or
    // closing brace: "WGL_SAMPLES_ARB=64}" gives "64".
    samples.push_back(at == std::string::npos ? "none" : call.substr(at + 16, call.find_first_of(",}", at) - at - 16));
  }
  // Each step is asked with depth 32, then 24, 16 and none, as the default path gives depth up.
  std::vector<std::string> steps;
  // Only neighbours are compared, so the repeats caused by the depth attempts collapse into one
  // step, while a return to an earlier count would still show up as a step of its own.
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (i == 0 || samples[i] != samples[i - 1]) steps.push_back(samples[i]);
  EXPECT_THAT(steps, ElementsAre("64", "32", "16", "8"));
  EXPECT_EQ(panel->ContextObtained().Samples, 8);
}

// A changed option must take effect on a panel already shown, without another Show(). The old
// context goes, a new one is made and OnSetup runs once more, since whatever it had put into the
// old context is lost.
TEST_F(ContextOptionsTest, ChangingAnOptionRebuildsTheContextAndOnSetupRunsAgain) {
  struct Case {
    const char* what;
    std::function<void(TGLPanel&)> change;
    bool newWindow;  // the pixel format changes, which a window cannot do
  };
  // The version case calls two setters and passes through 3.5, which is no OpenGL version. As one
  // further OnSetup is expected in total, that halfway state must not run the handler. A swap
  // interval of 0 differs from the unset value, so setting it counts as a change.
  const Case cases[] = {
      {"version", [](TGLPanel& p) { p.SetContextMajorVersion(3); p.SetContextMinorVersion(3); }, false},
      {"profile", [](TGLPanel& p) { p.SetContextProfile(TGLContextProfile::cpCompatibility); }, false},
      {"debug", [](TGLPanel& p) { p.SetDebugContext(false); }, false},
      {"swap interval", [](TGLPanel& p) { p.SetSwapInterval(0); }, false},
      {"stencil", [](TGLPanel& p) { p.SetStencilBits(0); }, false},  // every format with alpha has stencil 8
      {"samples", [](TGLPanel& p) { p.SetSamples(4); }, true},
      {"alpha", [](TGLPanel& p) { p.SetAlphaBits(0); }, true},
      {"sRGB", [](TGLPanel& p) { p.SetSRGB(true); }, true},
      {"lesser", [](TGLPanel& p) { p.SetAcceptLesserContext(true); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install({});
    TGLPanel* panel = AddPanel();
    SetupProbe probe;
    Attach(*panel, probe);
    // The starting options are chosen so that each case alters something: debug on to be turned
    // off, alpha and stencil at 8 to be cleared, 4.5 to be lowered.
    panel->SetContextMajorVersion(4);
    panel->SetContextMinorVersion(5);
    panel->SetDebugContext(true);
    panel->SetAlphaBits(8);
    panel->SetStencilBits(8);
    Show();
    ASSERT_EQ(probe.calls, 1);
    const HWND window = panel->Handle();
    const HGLRC first = panel->RenderingContext();

    c.change(*panel);
    EXPECT_EQ(probe.calls, 2);
    EXPECT_NE(panel->RenderingContext(), nullptr);
    EXPECT_NE(panel->RenderingContext(), first);
    EXPECT_EQ(probe.currentContext, panel->RenderingContext());
    // The window may be replaced only where the format differs. A needless new window would change
    // the handle that callers may hold.
    EXPECT_EQ(panel->Handle() != window, c.newWindow);
    EXPECT_FALSE(IsWindow(window) && c.newWindow);
    // The format set on the window has to match the index the panel reports, whether the window
    // was kept or replaced.
    EXPECT_EQ(GetPixelFormat(panel->DeviceContext()), panel->PixelFormatIndex());
    EXPECT_EQ(wglGetCurrentContext(), nullptr);

    // The log is emptied after the rebuild, so any call caused by setting an equal value shows.
    ClearLog();
    c.change(*panel);  // the same value again: nothing
    EXPECT_THAT(AllCalls(), IsEmpty());
  }
}

// A refusal isn't final: the setter itself starts a new attempt. OnSetup has run once at the end,
// because the refused attempt never reached it.
TEST_F(ContextOptionsTest, ChangingAnOptionAfterARefusalTriesAgain) {
  TGLPanel* panel = AddPanel();
  SetupProbe probe;
  Attach(*panel, probe);
  panel->SetSamples(16);
  Show();
  ASSERT_EQ(panel->ContextRefusal().Property, "Samples");
  panel->SetSamples(4);
  EXPECT_NE(panel->RenderingContext(), nullptr);
  EXPECT_FALSE(panel->ContextRefusal().Refused());
  EXPECT_EQ(probe.calls, 1);
}

// The range is checked when a value is set, before any window exists, and a refused value must
// leave the old one in place, as the two getters show.
TEST_F(ContextOptionsTest, OutOfRangeValuesAreRefusedByTheSetters) {
  TGLPanel* panel = AddPanel();
  EXPECT_THROW(panel->SetSamples(-1), vcl::Exception);
  EXPECT_THROW(panel->SetStencilBits(256), vcl::Exception);
  EXPECT_THROW(panel->SetSwapInterval(-2), vcl::Exception);
  EXPECT_THROW(panel->SetContextMajorVersion(100), vcl::Exception);
  EXPECT_THROW(panel->SetContextProfileName("cpNone"), vcl::Exception);
  EXPECT_EQ(panel->GetSamples(), 0);
  EXPECT_EQ(panel->GetSwapInterval(), TGLPanel::kSwapIntervalUnset);
}

// The sharer's window is made first, yet its context needs the partner's to exist. Creating the
// sharer's must therefore bring about the partner's, and later changes to the partner must reach
// the sharer.
TEST_F(ContextOptionsTest, ASharingPanelsContextIsMadeAfterItsPartnersAndFollowsIt) {
  TGLPanel* sharer = AddPanel();  // its window comes first
  TGLPanel* partner = AddPanel();
  sharer->SetName("Sharer");
  partner->SetName("Partner");
  SetupProbe sharerSetups, partnerSetups;
  Attach(*sharer, sharerSetups);
  Attach(*partner, partnerSetups);
  sharer->SetSharedWith(partner);
  Show();

  ASSERT_NE(sharer->RenderingContext(), nullptr) << sharer->ContextRefusal().Text();
  ASSERT_NE(partner->RenderingContext(), nullptr);
  // Held as a reference, so the same name shows the second request after the partner's rebuild.
  // The list holds attribute requests only; the partner's plain context isn't in it.
  const auto& requests = Driver().contextRequests();
  ASSERT_EQ(requests.size(), 1u);
  // The partner's default context first (its window made for it), then the sharer's with it to share.
  EXPECT_THAT(Calls({"wglCreateContext(", "wglCreateContextAttribsARB"}),
              ElementsAre("wglCreateContext(hdc2) = hglrc1", "wglCreateContext(hdc3) = hglrc2",
                          HasSubstr("wglCreateContextAttribsARB(hdc1, hglrc1, {}) = hglrc3")));
  EXPECT_NE(requests[0].share, nullptr);
  EXPECT_EQ(sharerSetups.calls, 1);
  EXPECT_EQ(partnerSetups.calls, 1);

  // The partner rebuilds: the sharer follows, sharing with the new context.
  ClearLog();
  // The partner replaces hglrc1 by hglrc4 first, and only then is the sharer's hglrc3 dropped and
  // hglrc6 made. The other way round, the sharer would be tied to a context about to be deleted.
  partner->SetglDepthBits(24);
  EXPECT_THAT(Calls({"wglCreateContext", "wglDeleteContext"}),
              ElementsAre("wglDeleteContext(hglrc1) = TRUE", "wglCreateContext(hdc2) = hglrc4",  // the partner's
                          "wglDeleteContext(hglrc3) = TRUE",  // the sharer's, then a bootstrap (hglrc5)
                          "wglCreateContext(hdc4) = hglrc5", "wglCreateContextAttribsARB(hdc1, hglrc4, {}) = hglrc6",
                          "wglDeleteContext(hglrc5) = TRUE"));
  EXPECT_EQ(partnerSetups.calls, 2);
  EXPECT_EQ(sharerSetups.calls, 2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].share, requests[0].share);

  // A chain back to the sharer is refused.
  EXPECT_THROW(partner->SetSharedWith(sharer), vcl::Exception);
  EXPECT_THROW(sharer->SetSharedWith(sharer), vcl::Exception);

  // The partner goes away: the sharer rebuilds alone, on the default path.
  ClearLog();
  // Sharing was the one thing the sharer asked for. With the link cleared it needs no attribute
  // request, so a plain context is made on its existing hdc1.
  delete partner;
  EXPECT_EQ(CountContaining("wglCreateContextAttribsARB"), 0);
  EXPECT_EQ(CountContaining("wglCreateContext(hdc1)"), 1);
  EXPECT_EQ(sharer->GetSharedWith(), nullptr);
  EXPECT_EQ(sharerSetups.calls, 3);
  EXPECT_NE(sharer->RenderingContext(), nullptr);
  EXPECT_FALSE(sharer->AsksBeyondTheDefaultContext());
}

// Each panel keeps its own refusal: the partner's names its samples, while the sharer's names the
// sharing. The partner's Name is set because it appears in the sharer's Requested and Reason.
TEST_F(ContextOptionsTest, APartnerWithoutAContextRefusesTheSharing) {
  TGLPanel* sharer = AddPanel();
  TGLPanel* partner = AddPanel();
  partner->SetName("Partner");
  partner->SetSamples(16);  // refused
  sharer->SetSharedWith(partner);
  Show();
  EXPECT_EQ(partner->ContextRefusal().Property, "Samples");
  EXPECT_EQ(sharer->ContextRefusal().Property, "SharedWith");
  EXPECT_EQ(sharer->ContextRefusal().Requested, "Partner");
  EXPECT_EQ(sharer->ContextRefusal().Reason, "Partner has no context to share");
  EXPECT_EQ(sharer->RenderingContext(), nullptr);
}

}  // namespace
