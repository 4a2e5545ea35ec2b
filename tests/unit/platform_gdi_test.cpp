// GDI and WGL semantics on the recording driver: pixel-format choice and
// setting, palettes, per-thread GL bindings, the recorded FPU control word and
// the call log's text.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <chrono>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "call_log.h"
#include "fpu_control.h"
#include "gl_window_fixture.h"
#include "pixel_format_request.h"
#include "platform_driver.h"
#include "record_driver.h"
#include "winapi.h"

using platform::Log;
using platform::record::Script;
using Lines = std::vector<std::string>;

namespace {

// Read before any test can call Set8087CW.
const WORD wordAtStartup = Get8087CW();

using glpanel::test::PixelFormatRequest;

// The flags that the requests in this file start from: 0x4 | 0x20 = 0x24, which becomes 0x25 with
// PFD_DOUBLEBUFFER, as the expected log text further down shows.
constexpr DWORD kGL = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;

// Adds nothing to the GL window fixture and only gives these tests their own suite name. They rely
// on separate WindowDC calls giving DCs of separate windows, and on driver_->script() being open
// to change while the driver runs.
class PlatformGdiTest : public GLWindowTest {};

// The default formats: 1..3 double-buffered with depth 32, 24, 16; 4..6 the
// same single-buffered (and GDI-capable).
TEST_F(PlatformGdiTest, ChoosePixelFormatPicksTheClosestOfferedFormat) {
  // Format numbers start at 1 and vector indexes at 0, so this is format 2 (double-buffered, depth
  // 24) with stereo added.
  PIXELFORMATDESCRIPTOR stereo = platform::record::DefaultFormats()[1];
  stereo.dwFlags |= PFD_STEREO;
  // Format 1 with its depth buffer taken away.
  PIXELFORMATDESCRIPTOR noDepth = platform::record::DefaultFormats()[0];
  noDepth.cDepthBits = 0;
  const auto defaults = platform::record::DefaultFormats();
  // The extra format goes at the end, so it becomes number 7 and the first six keep their numbers.
  std::vector<PIXELFORMATDESCRIPTOR> withStereo = defaults;
  withStereo.push_back(stereo);
  std::vector<PIXELFORMATDESCRIPTOR> withNoDepth = defaults;
  withNoDepth.push_back(noDepth);

  struct Case {
    const char* name;
    // Points at one of the vectors above, which therefore have to outlive the table.
    const std::vector<PIXELFORMATDESCRIPTOR>* offered;
    PIXELFORMATDESCRIPTOR wanted;
    // The number of the format, counted from 1, or 0 when none fits.
    int expected;
  };
  // For depth the choice is the smallest that is enough: a request for 20 passes over 16 and takes
  // 24, which is format 2. A request for 48 is beyond all, so it gets the deepest, format 1. Flags
  // for GDI or bitmap drawing and the pixel type must match, while buffering and stereo only sway
  // the choice: a GDI request with double buffering ends at the single-buffered format 5.
  const Case cases[] = {
      {"double, depth 32", &defaults, PixelFormatRequest(kGL | PFD_DOUBLEBUFFER, 24, 32), 1},
      {"single, depth 16", &defaults, PixelFormatRequest(kGL, 24, 16), 6},
      {"stereo unavailable is only a preference", &defaults,
       PixelFormatRequest(kGL | PFD_DOUBLEBUFFER | PFD_STEREO, 24, 24), 2},
      {"stereo offered is preferred", &withStereo,
       PixelFormatRequest(kGL | PFD_DOUBLEBUFFER | PFD_STEREO, 24, 24), 7},
      {"no stereo asked avoids it", &withStereo, PixelFormatRequest(kGL | PFD_DOUBLEBUFFER, 24, 24), 2},
      {"depth rounds up", &defaults, PixelFormatRequest(kGL | PFD_DOUBLEBUFFER, 24, 20), 2},
      {"depth beyond any: the deepest", &defaults, PixelFormatRequest(kGL | PFD_DOUBLEBUFFER, 24, 48), 1},
      {"depth 0 prefers none", &withNoDepth, PixelFormatRequest(kGL | PFD_DOUBLEBUFFER, 24, 0), 7},
      {"depth 0 otherwise the shallowest", &defaults, PixelFormatRequest(kGL | PFD_DOUBLEBUFFER, 24, 0), 3},
      {"depth don't care", &withNoDepth,
       PixelFormatRequest(kGL | PFD_DOUBLEBUFFER | PFD_DEPTH_DONTCARE, 24, 0), 1},
      {"double buffering don't care", &defaults,
       PixelFormatRequest(kGL | PFD_DOUBLEBUFFER_DONTCARE, 24, 24), 2},
      {"colour bits below the offer", &defaults, PixelFormatRequest(kGL | PFD_DOUBLEBUFFER, 16, 24), 2},
      {"colour bits above the offer still match", &defaults,
       PixelFormatRequest(kGL | PFD_DOUBLEBUFFER, 32, 24), 2},
      {"GDI is required, double buffering is not", &defaults,
       PixelFormatRequest(kGL | PFD_SUPPORT_GDI | PFD_DOUBLEBUFFER, 24, 24), 5},
      {"bitmap drawing is not offered", &defaults, PixelFormatRequest(kGL | PFD_DRAW_TO_BITMAP, 24, 24), 0},
      {"colour index is not offered", &defaults, PixelFormatRequest(kGL, 8, 16, 0, PFD_TYPE_COLORINDEX), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Swapped in while the driver runs; the next choice already uses the new list, so no restart
    // is needed between rows.
    driver_->script().formats = *c.offered;
    EXPECT_EQ(ChoosePixelFormat(WindowDC(), &c.wanted), c.expected);
  }
  EXPECT_EQ(ChoosePixelFormat(WindowDC(), nullptr), 0);
}

// The format belongs to the window and not to the DC. Once set it can be set again to the same
// number but not to another, and a second window is unaffected.
TEST_F(PlatformGdiTest, APixelFormatIsSetOncePerWindow) {
  HDC dc = WindowDC();
  HDC sameWindow = GetDC(WindowFromDC(dc));
  HDC otherWindow = WindowDC();
  EXPECT_EQ(GetPixelFormat(dc), 0);
  EXPECT_FALSE(SetPixelFormat(dc, 0, nullptr));
  // With no descriptor to fill, DescribePixelFormat just returns how many formats there are, so
  // adding one gives the first invalid number whatever the count.
  EXPECT_FALSE(SetPixelFormat(dc, DescribePixelFormat(dc, 1, 0, nullptr) + 1, nullptr));  // past the last
  EXPECT_TRUE(SetPixelFormat(dc, 2, nullptr));
  EXPECT_TRUE(SetPixelFormat(sameWindow, 2, nullptr));   // same again
  EXPECT_FALSE(SetPixelFormat(sameWindow, 3, nullptr));  // different: refused, unchanged
  EXPECT_EQ(GetPixelFormat(dc), 2);
  EXPECT_EQ(GetPixelFormat(otherWindow), 0);
  // Another number than the first window's, to show that each window makes its own choice.
  EXPECT_TRUE(SetPixelFormat(otherWindow, 3, nullptr));
}

TEST_F(PlatformGdiTest, DescribePixelFormatCountsAndFills) {
  Script script;
  // Makes the described format carry PFD_NEED_PALETTE, which the flags check below expects.
  script.needPalette = true;
  script.formats = platform::record::DefaultFormats();  // today's six, without the newer ones
  Start(script);
  HDC dc = WindowDC();
  PIXELFORMATDESCRIPTOR pfd{};
  // Format 0 is accepted here because no descriptor is passed and only the count is asked for.
  EXPECT_EQ(DescribePixelFormat(dc, 0, 0, nullptr), 6);
  // The result is the number of formats, not the one described; the two happen to be equal for
  // format 6.
  EXPECT_EQ(DescribePixelFormat(dc, 6, sizeof pfd, &pfd), 6);
  EXPECT_EQ(pfd.dwFlags, kGL | PFD_SUPPORT_GDI | PFD_NEED_PALETTE);
  EXPECT_EQ(pfd.cDepthBits, 16);
  EXPECT_EQ(DescribePixelFormat(dc, 7, sizeof pfd, &pfd), 0);
  // A size one byte short of the structure is refused.
  EXPECT_EQ(DescribePixelFormat(dc, 1, sizeof pfd - 1, &pfd), 0);
  EXPECT_EQ(DescribePixelFormat(nullptr, 1, sizeof pfd, &pfd), 0);
}

TEST_F(PlatformGdiTest, PalettesAreSelectedPerDCAndRealizedThroughTheDriver) {
  // Differs from the palette's three entries on purpose, so a 7 from RealizePalette can only have
  // come from the driver's script.
  driver_->script().realizedEntries = 7;
  EXPECT_EQ(CreatePalette(nullptr), nullptr);
  // LOGPALETTE already contains one entry, so room for two more makes three. The alignment lets
  // the bytes be used as a LOGPALETTE.
  alignas(LOGPALETTE) unsigned char storage[sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY)] = {};
  auto* logical = reinterpret_cast<LOGPALETTE*>(storage);
  logical->palVersion = 0x300;
  EXPECT_EQ(CreatePalette(logical), nullptr);  // no entries
  logical->palNumEntries = 3;
  PALETTEENTRY* entries = logical->palPalEntry;
  entries[2] = PALETTEENTRY{1, 2, 3, 0};
  HPALETTE palette = CreatePalette(logical);
  ASSERT_NE(palette, nullptr);
  PALETTEENTRY copy[3] = {};
  // Five entries are asked for from index 1, but the palette has three, so only entries 1 and 2
  // are copied. Entry 2 therefore lands in copy[1], whose blue is 3.
  EXPECT_EQ(GetPaletteEntries(palette, 1, 5, copy), 2u);
  EXPECT_EQ(copy[1].peBlue, 3);

  HDC dc = WindowDC();
  EXPECT_EQ(RealizePalette(dc), 0u);  // the default palette needs nothing
  // SelectPalette returns the palette it replaces; it is kept so that it can be put back before
  // the new one is deleted.
  HPALETTE defaultPalette = SelectPalette(dc, palette, FALSE);
  ASSERT_NE(defaultPalette, nullptr);
  EXPECT_EQ(RealizePalette(dc), 7u);
  EXPECT_EQ(SelectPalette(dc, defaultPalette, FALSE), palette);
  EXPECT_EQ(RealizePalette(dc), 0u);
  // A DC handle is not a palette, even when cast to the type of one.
  EXPECT_EQ(SelectPalette(dc, reinterpret_cast<HPALETTE>(dc), FALSE), nullptr);

  // By now the DC has its default palette back, so the deleted one is not in use. The checks after
  // this show that the old handle is dead for every call that takes it.
  EXPECT_TRUE(DeleteObject(palette));
  EXPECT_FALSE(DeleteObject(palette));
  EXPECT_EQ(SelectPalette(dc, palette, FALSE), nullptr);
  EXPECT_EQ(GetPaletteEntries(palette, 0, 3, copy), 0u);
}

TEST_F(PlatformGdiTest, ContextsNeedAPixelFormatAndTheDriver) {
  EXPECT_EQ(wglCreateContext(WindowDC()), nullptr);
  EXPECT_FALSE(SwapBuffers(WindowDC()));
  HDC dc = DCWithFormat(1);
  EXPECT_TRUE(SwapBuffers(dc));
  // The same DC is used before, during and after the scripted failure, so only the switch can
  // explain the refusal, and the failed attempt must not spoil the DC.
  driver_->script().failCreateContext = true;
  EXPECT_EQ(wglCreateContext(dc), nullptr);
  driver_->script().failCreateContext = false;
  EXPECT_NE(wglCreateContext(dc), nullptr);
}

// Each refused wglMakeCurrent must leave both halves of the binding, context and DC, as they were.
TEST_F(PlatformGdiTest, RefusedBindingsLeaveTheCurrentOneAlone) {
  HDC dc = DCWithFormat(1);
  HDC otherFormat = DCWithFormat(2);
  HGLRC context = wglCreateContext(dc);
  // Made on another window with the same format 1, so it may be bound to dc, while otherFormat
  // with its format 2 does not suit it.
  HGLRC second = wglCreateContext(DCWithFormat(1));
  ASSERT_TRUE(wglMakeCurrent(dc, context));

  struct Case {
    const char* name;
    HDC dc;
    HGLRC context;
    bool failMakeCurrent;
  };
  // The stale rows pass a live handle of the wrong kind. Each row has one fault, and in the last
  // it is only the driver's refusal.
  const Case cases[] = {
      {"DC of another pixel format", otherFormat, second, false},
      {"stale context", dc, reinterpret_cast<HGLRC>(dc), false},
      {"stale DC", reinterpret_cast<HDC>(context), second, false},
      {"driver refuses", dc, second, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver_->script().failMakeCurrent = c.failMakeCurrent;
    EXPECT_FALSE(wglMakeCurrent(c.dc, c.context));
    EXPECT_EQ(wglGetCurrentContext(), context);
    EXPECT_EQ(wglGetCurrentDC(), dc);
  }
  driver_->script().failMakeCurrent = false;
  // The same pair as in the last row now succeeds, which shows that the pair itself was good.
  EXPECT_TRUE(wglMakeCurrent(dc, second));
  EXPECT_EQ(wglGetCurrentContext(), second);
}

TEST_F(PlatformGdiTest, BindingsBelongToTheirThread) {
  driver_->script().extensions = "GL_EXT_a GL_EXT_b";
  HDC dc = DCWithFormat(1);
  HGLRC context = wglCreateContext(dc);
  // A context exists but is not yet current, and GL calls answer only through a current one.
  EXPECT_EQ(glGetString(GL_EXTENSIONS), nullptr);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), "GL_EXT_a GL_EXT_b");

  // The new thread starts with no binding, and it can neither take nor delete the context while
  // the main thread has it current.
  std::thread other([&] {
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(wglGetCurrentDC(), nullptr);
    EXPECT_EQ(glGetString(GL_EXTENSIONS), nullptr);
    EXPECT_FALSE(wglMakeCurrent(dc, context));  // current on the main thread
    EXPECT_FALSE(wglDeleteContext(context));
  });
  // Joining first means the checks below see the state after the other thread's attempts.
  other.join();
  EXPECT_EQ(wglGetCurrentContext(), context);

  // Destroying the window leaves the binding to the context's owner.
  DestroyWindow(WindowFromDC(dc));
  EXPECT_EQ(wglGetCurrentContext(), context);
  // Releases the context, without which the second thread below would be refused as the first one
  // was.
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_EQ(wglGetCurrentDC(), nullptr);
  EXPECT_EQ(glGetString(GL_EXTENSIONS), nullptr);

  // Once released, another thread may take it; deleting it there unbinds it.
  HDC dc2 = DCWithFormat(1);
  std::thread taker([&] {
    EXPECT_TRUE(wglMakeCurrent(dc2, context));
    EXPECT_TRUE(wglDeleteContext(context));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
  });
  taker.join();
  EXPECT_FALSE(wglDeleteContext(context));
}

// A frame being presented holds up no other thread's platform calls.
TEST_F(PlatformGdiTest, PresentingDoesNotHoldTheCoreLock) {
  HDC dc = DCWithFormat(1);
  ASSERT_TRUE(wglMakeCurrent(dc, wglCreateContext(dc)));
  bool otherThreadGotThrough = false;
  std::future<BOOL> other;  // outlives the present, so a held lock fails the test instead of hanging it
  driver_->script().whilePresenting = [&](HWND hwnd) {
    // launch::async forces a real second thread; a deferred task would run only at get() and prove
    // nothing. The handle is captured by value because the task may outlast this callback. The
    // future is stored outside, since one from std::async waits for its task when destroyed.
    other = std::async(std::launch::async, [hwnd] { return IsWindow(hwnd); });
    otherThreadGotThrough = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  };
  EXPECT_TRUE(SwapBuffers(dc));
  EXPECT_TRUE(otherThreadGotThrough);
  EXPECT_TRUE(other.get());
  // The callback refers to locals of this test, so it must not stay in the script after they are
  // gone.
  driver_->script().whilePresenting = nullptr;
}

TEST_F(PlatformGdiTest, ReinstallingDropsTheBinding) {
  HDC dc = DCWithFormat(1);
  ASSERT_TRUE(wglMakeCurrent(dc, wglCreateContext(dc)));
  // A fresh driver must forget the old binding on both sides: in what the thread reports and in
  // the driver's own record.
  Start(Script{});
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_EQ(driver_->currentContext(), nullptr);
}

TEST_F(PlatformGdiTest, TheControlWordIsRecordedAndLoaded) {
  EXPECT_EQ(wordAtStartup, Default8087CW);
  // Kept so that the tests that follow find the same control word as this one did.
  const WORD saved = Get8087CW();
  Set8087CW(Masked8087CW);
  EXPECT_EQ(Get8087CW(), Masked8087CW);
  EXPECT_EQ(Log().entries().back(), "Set8087CW(0x133F)");
#if defined(__i386__) || defined(__x86_64__)
  // On x86 the word is also read back from the processor, to show that it was loaded and not just
  // remembered.
  EXPECT_EQ(ReadProcessor8087CW(), Masked8087CW);
  Set8087CW(Default8087CW);
  EXPECT_EQ(ReadProcessor8087CW(), Default8087CW);
#endif
#if defined(__SSE__)
  // Whatever the x87 word traps, SSE keeps every exception masked.
  EXPECT_EQ(_mm_getcsr() & 0x1F80u, 0x1F80u);
#endif
  Set8087CW(saved);
}

// Compares the entire log, so a missing, extra or reordered call fails. The entry of an outer call
// stands before those of the calls made inside it, even though it shows the final result.
TEST_F(PlatformGdiTest, TheLogShowsCallsResultsAndNestingInOrder) {
  WNDCLASS wc{};
  wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_CREATE) GetDC(hwnd);  // nested: after CreateWindowEx's entry
    return DefWindowProc(hwnd, message, wParam, lParam);
  };
  // With its own DC the window gets the same hdc1 from the GetDC in WM_CREATE and from the later
  // one. The flag is the 0x20 in the expected text.
  wc.style = CS_OWNDC;
  wc.lpszClassName = "Logged";
  // A fresh driver makes the names in the log start again at hwnd1, hdc1 and hglrc1; the log is
  // then cleared so that nothing from the start-up shows.
  Start(Script{});
  driver_->script().extensions = "GL_EXT_a";
  Log().clear();
  RegisterClass(&wc);
  // Fails because a child needs a parent. The failure is logged as NULL and uses up no name, so
  // the next window is still hwnd1.
  HWND hwnd = CreateWindowEx(0, "Logged", "", WS_CHILD, 0, 0, 8, 8, nullptr, nullptr, nullptr,
                             nullptr);
  hwnd = CreateWindowEx(0, "Logged", "t", 0, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
  HDC dc = GetDC(hwnd);
  const PIXELFORMATDESCRIPTOR wanted = PixelFormatRequest(kGL | PFD_DOUBLEBUFFER, 24, 32);
  // The choice is an argument and so runs first, which is why its entry comes before that of
  // SetPixelFormat.
  SetPixelFormat(dc, ChoosePixelFormat(dc, &wanted), &wanted);
  HGLRC rc = wglCreateContext(dc);
  wglMakeCurrent(dc, rc);
  glGetString(GL_EXTENSIONS);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glBegin(GL_LINES);
  // The log prints these without trailing zeros, as 1, 2.5 and -3.
  const GLfloat v[] = {1, 2.5f, -3};
  glVertex3fv(v);
  glEnd();
  SwapBuffers(dc);
  wglMakeCurrent(nullptr, nullptr);
  glGetString(GL_EXTENSIONS);
  InvalidateRect(hwnd, nullptr, TRUE);
  // The default handling of WM_CLOSE destroys the window, so the destroy messages follow within
  // this one call.
  SendMessage(hwnd, WM_CLOSE, 0, 0);

  EXPECT_EQ(Log().entries(),
            (Lines{
                "RegisterClass({class=\"Logged\", style=0x20}) = 49153",
                "CreateWindowEx(0x0, \"Logged\", \"\", 0x40000000, 0, 0, 8, 8, NULL, NULL, NULL, "
                "NULL) = NULL",
                "CreateWindowEx(0x0, \"Logged\", \"t\", 0x0, 0, 0, 8, 8, NULL, NULL, NULL, NULL) "
                "= hwnd1",
                "GetDC(hwnd1) = hdc1",
                "DefWindowProc(hwnd1, WM_CREATE, 0, ptr) = 0",  // lParam: the CREATESTRUCT
                // an overlapped window hears its size and place at its first showing
                "GetDC(hwnd1) = hdc1",
                "ChoosePixelFormat(hdc1, {flags=0x25, color=24, depth=32}) = 1",
                "SetPixelFormat(hdc1, 1, {flags=0x25, color=24, depth=32}) = TRUE",
                "wglCreateContext(hdc1) = hglrc1",
                "wglMakeCurrent(hdc1, hglrc1) = TRUE",
                "glGetString(GL_EXTENSIONS) = \"GL_EXT_a\"",
                "glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)",
                "glBegin(GL_LINES)",
                "glVertex3fv(1, 2.5, -3)",
                "glEnd()",
                "SwapBuffers(hdc1) = TRUE",
                "wglMakeCurrent(NULL, NULL) = TRUE",
                "glGetString(GL_EXTENSIONS) = NULL",
                "InvalidateRect(hwnd1, NULL, TRUE) = TRUE",
                "SendMessage(hwnd1, WM_CLOSE, 0, 0) = 0",
                "DefWindowProc(hwnd1, WM_CLOSE, 0, 0) = 0",
                "DefWindowProc(hwnd1, WM_DESTROY, 0, 0) = 0",
                "DefWindowProc(hwnd1, WM_NCDESTROY, 0, 0) = 0",
            }));
}

}  // namespace

namespace {

// Handles past the end of the 24-bit slot numbers (reached through the test
// seam, not by making 16 million DCs): an ordinary window's DCs, made and
// released as every WM_PAINT does, never equal a live handle (the GL window's
// private DC here) or an earlier one, released ones stay dead, and nothing
// is kept for them.
TEST_F(PlatformGdiTest, HandlesStayUniquePastTheEndOfTheSlotNumbers) {
  // Taken before the numbering jumps, so it is a live handle that the later ones could collide
  // with.
  const HDC privateDC = WindowDC();
  const HWND glWindow = WindowFromDC(privateDC);
  WNDCLASS plain{};
  // The class has no CS_OWNDC, so its DCs are made on GetDC and given back on release, unlike the
  // GL window's private one.
  plain.lpfnWndProc = DefWindowProc;
  plain.lpszClassName = "Plain";
  ASSERT_TRUE(RegisterClass(&plain));
  const HWND ordinary = CreateWindowEx(0, "Plain", "", WS_VISIBLE, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);

  // Starts at slot 16777213, three short of the end, so the thousand pairs below soon run past it.
  platform::testing::StartHandleNumbersAt((1u << 24) - 3);
  // Begins with the private DC, so handing out that live handle again counts as a repeat too.
  std::set<HDC> seen{privateDC};
  std::vector<HDC> released;
  for (int i = 0; i < 1000; ++i) {
    const HDC dc = GetDC(ordinary);
    ASSERT_NE(dc, nullptr) << i;
    ASSERT_TRUE(seen.insert(dc).second) << "handle handed out twice, at pair " << i;
    ASSERT_EQ(WindowFromDC(dc), ordinary) << i;
    ASSERT_EQ(ReleaseDC(ordinary, dc), 1) << "the DC's entry would leak, at pair " << i;
    released.push_back(dc);
  }
  // Checked only after all pairs are done, so that reuse of a slot by a later DC has had the
  // chance to revive an old handle.
  for (HDC dc : released) {
    EXPECT_EQ(WindowFromDC(dc), nullptr);
    EXPECT_EQ(ReleaseDC(ordinary, dc), 0);
  }
  EXPECT_EQ(WindowFromDC(privateDC), glWindow);
  // The GL window still returns its own DC and not a new one.
  EXPECT_EQ(GetDC(glWindow), privateDC);
}

// A slot is used again with a new generation each time until its generations
// run out; then it is retired, and with every slot live or retired making a
// DC fails instead of handing out a handle again.
TEST_F(PlatformGdiTest, ASlotWhoseGenerationsAreUsedUpIsRetired) {
  const HDC privateDC = WindowDC();
  const HWND glWindow = WindowFromDC(privateDC);
  // The last slot number, 16777215. Every DC made below has to come from this one slot.
  platform::testing::StartHandleNumbersAt((1u << 24) - 1);  // one fresh slot left

  std::set<HDC> seen;
  int made = 0;
  // Ends when GetDC returns null, the expected outcome once the slot is retired. Releasing each DC
  // at once frees the slot for the next round.
  while (const HDC dc = GetDC(nullptr)) {  // screen DCs: not private, released each time
    ASSERT_TRUE(seen.insert(dc).second) << made;
    ASSERT_EQ(ReleaseDC(nullptr, dc), 1);
    // A stop above the expected 65536, so that a slot that never retires fails the count below
    // instead of looping without end.
    if (++made > 70000) break;
  }
  EXPECT_EQ(made, 0x10000);  // generations 0 to 0xFFFF of the one slot
  // Using up the slot must not disturb a DC that is still live in another.
  EXPECT_EQ(WindowFromDC(privateDC), glWindow);
}

}  // namespace
