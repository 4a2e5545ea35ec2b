// GL child windows on the headless driver: what Mesa draws reaches the
// screen at the window's place, at the window's size, when the buffer mode
// says it should.
#include <vector>

#include "headless_fixture.h"

namespace integration {
namespace {

using RenderTest = HeadlessTest;

// A red right triangle with its right angle at the bottom left: (10, 10),
// (90, 10), (10, 90) in GL's bottom-up pixel coordinates, on black.
void DrawTriangle(int width, int height) {
  PixelProjection(width, height);
  Clear(kBlack);
  const GLfloat corners[3][3] = {{10, 10, 0}, {90, 10, 0}, {10, 90, 0}};
  glColor3f(1, 0, 0);
  glBegin(GL_TRIANGLES);
  for (const auto& corner : corners) glVertex3fv(corner);
  glEnd();
}

TEST_F(RenderTest, GlChildShowsItsFrameInsideTheFormsBackground) {
  HWND form = createForm(320, 240);
  std::unique_ptr<GLView> view = createView(form, 48, 40, 160, 120);
  view->draw = DrawTriangle;
  ShowWindow(form, SW_SHOW);
  UpdateWindow(form);
  EXPECT_TRUE(runUntilIdle());
  EXPECT_GE(view->paints, 1);

  const platform::Image screen = capture(form);
  ASSERT_EQ(screen.width, 320);
  ASSERT_EQ(screen.height, 240);
  // Child pixel (x, y) counted from its top left is form pixel (48 + x, 40 + y);
  // GL row r counted from the bottom is child row 119 - r.
  struct Probe {
    int x, y;
    Rgb expected;
  };
  const Probe probes[] = {
      {48 + 20, 40 + 119 - 20, kRed},    // inside the triangle, near its right angle
      {48 + 60, 40 + 119 - 15, kRed},    // inside, along the bottom edge
      {48 + 15, 40 + 119 - 60, kRed},    // inside, along the left edge
      {48 + 20, 40 + 20, kBlack},        // top left of the child: the triangle is at the bottom
      {48 + 80, 40 + 119 - 80, kBlack},  // beyond the hypotenuse
      {48 + 159, 40 + 119, kBlack},      // the child's last pixel
      {48, 40, kBlack},                  // the child's first pixel
      {47, 40, kFormColour},             // just left of the child
      {48, 39, kFormColour},             // just above
      {48 + 160, 40 + 60, kFormColour},  // just right
      {48 + 60, 40 + 120, kFormColour},  // just below
      {0, 0, kFormColour},
      {319, 239, kFormColour},
  };
  for (const Probe& probe : probes) {
    EXPECT_EQ(PixelAt(screen, probe.x, probe.y), probe.expected)
        << "at form pixel " << probe.x << ", " << probe.y;
  }

  // The child's own capture is the same pixels.
  const platform::Image child = capture(view->hwnd);
  ASSERT_EQ(child.width, 160);
  ASSERT_EQ(child.height, 120);
  for (int y = 0; y < child.height; ++y) {
    for (int x = 0; x < child.width; ++x) {
      ASSERT_EQ(PixelAt(child, x, y), PixelAt(screen, 48 + x, 40 + y)) << x << ", " << y;
    }
  }
}

// A green frame with a red strip along its right edge and a blue one along
// its top: both move if the frame is not drawn at the window's size.
void DrawEdges(int width, int height) {
  PixelProjection(width, height);
  Clear(kGreen);
  glColor3f(1, 0, 0);
  glRecti(width - 10, 0, width, height - 10);
  glColor3f(0, 0, 1);
  glRecti(0, height - 10, width, height);
}

// Whether the view's context is released before the resize: the pbuffer is
// then rebuilt at the next bind instead of at once.
class ResizeTest : public HeadlessTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ResizeTest, ResizedChildRendersAtItsNewSize) {
  const bool releasedBeforeResize = GetParam();
  HWND form = createForm(400, 300);
  std::unique_ptr<GLView> view = createView(form, 48, 40, 160, 120);
  view->draw = DrawEdges;
  ShowWindow(form, SW_SHOW);
  EXPECT_TRUE(runUntilIdle());

  if (releasedBeforeResize) wglMakeCurrent(nullptr, nullptr);
  // Wider and lower: new pixels on the right, the form uncovered below.
  SetWindowPos(view->hwnd, nullptr, 0, 0, 240, 80, SWP_NOMOVE | SWP_NOZORDER);
  InvalidateRect(view->hwnd, nullptr, FALSE);
  EXPECT_TRUE(runUntilIdle());

  const platform::Image child = capture(view->hwnd);
  ASSERT_EQ(child.width, 240);
  ASSERT_EQ(child.height, 80);
  EXPECT_EQ(PixelAt(child, 235, 40), kRed);    // right strip at the new width
  EXPECT_EQ(PixelAt(child, 165, 40), kGreen);  // past the old width
  EXPECT_EQ(PixelAt(child, 120, 5), kBlue);    // top strip at the new height
  EXPECT_EQ(PixelAt(child, 120, 12), kGreen);
  EXPECT_EQ(PixelAt(child, 0, 79), kGreen);  // bottom row
  EXPECT_EQ(PixelAt(child, 239, 79), kRed);

  const platform::Image screen = capture(form);
  EXPECT_EQ(PixelAt(screen, 48 + 10, 40 + 100), kFormColour);  // no longer covered
  EXPECT_EQ(PixelAt(screen, 48 + 239, 40 + 79), kRed);
  EXPECT_EQ(PixelAt(screen, 48 + 240, 40 + 40), kFormColour);
}

INSTANTIATE_TEST_SUITE_P(BoundOrReleased, ResizeTest, ::testing::Bool(), [](const auto& info) {
  return info.param ? "ReleasedBeforeResize" : "CurrentDuringResize";
});

// Drawing without SwapBuffers shows only in a single-buffered window; both
// show it once SwapBuffers presents, even with no context current.
struct Presentation {
  const char* name;
  bool doubleBuffered;
  Rgb afterFinish;   // drawn and glFinish'ed, context current
  Rgb afterRelease;  // then wglMakeCurrent(NULL, NULL)
  Rgb afterSwap;     // then SwapBuffers with nothing current
};

void PrintTo(const Presentation& presentation, std::ostream* out) { *out << presentation.name; }

class PresentationTest : public HeadlessTest, public ::testing::WithParamInterface<Presentation> {};

TEST_P(PresentationTest, DrawingShowsWhenTheBufferModeSaysSo) {
  const Presentation& expected = GetParam();
  HWND form = createForm(200, 150);
  std::unique_ptr<GLView> view = createView(form, 20, 20, 100, 80, expected.doubleBuffered);
  PIXELFORMATDESCRIPTOR chosen{};
  DescribePixelFormat(view->dc, view->format, sizeof chosen, &chosen);
  EXPECT_EQ((chosen.dwFlags & PFD_DOUBLEBUFFER) != 0, expected.doubleBuffered);
  view->draw = [](int, int) { Clear(kBlue); };
  ShowWindow(form, SW_SHOW);
  EXPECT_TRUE(runUntilIdle());
  ASSERT_EQ(PixelAt(capture(view->hwnd), 50, 40), kBlue);

  ASSERT_TRUE(wglMakeCurrent(view->dc, view->context));
  Clear(kRed);
  glFinish();
  EXPECT_EQ(PixelAt(capture(view->hwnd), 50, 40), expected.afterFinish);
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_EQ(PixelAt(capture(view->hwnd), 50, 40), expected.afterRelease);
  ASSERT_TRUE(SwapBuffers(view->dc));
  EXPECT_EQ(PixelAt(capture(view->hwnd), 50, 40), expected.afterSwap);
}

INSTANTIATE_TEST_SUITE_P(BufferModes, PresentationTest,
                         ::testing::Values(Presentation{"DoubleBuffered", true, kBlue, kBlue, kRed},
                                           Presentation{"SingleBuffered", false, kRed, kRed, kRed}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTest, PixelFormatsAreDescribedAsWindowsDescribesThem) {
  HWND form = createForm(100, 100);
  HDC dc = GetDC(form);
  const int count = DescribePixelFormat(dc, 1, 0, nullptr);
  ASSERT_GT(count, 0);
  bool seenSingle = false;
  int doubleCount = 0;
  int singleCount = 0;
  for (int format = 1; format <= count; ++format) {
    SCOPED_TRACE("format " + std::to_string(format));
    PIXELFORMATDESCRIPTOR pfd{};
    ASSERT_EQ(DescribePixelFormat(dc, format, sizeof pfd, &pfd), count);
    EXPECT_EQ(pfd.nSize, 40);
    EXPECT_EQ(pfd.nVersion, 1);
    EXPECT_EQ(pfd.dwFlags & (PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL),
              PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL);
    EXPECT_EQ(pfd.dwFlags & (PFD_STEREO | PFD_NEED_PALETTE), 0u);
    EXPECT_EQ(pfd.iPixelType, PFD_TYPE_RGBA);
    EXPECT_EQ(pfd.cColorBits, 24);
    EXPECT_EQ(std::vector<int>({pfd.cRedBits, pfd.cRedShift, pfd.cGreenBits, pfd.cGreenShift,
                                pfd.cBlueBits, pfd.cBlueShift}),
              std::vector<int>({8, 16, 8, 8, 8, 0}));
    const bool isDouble = pfd.dwFlags & PFD_DOUBLEBUFFER;
    // Best first: every double-buffered format before every single-buffered
    // one, among the formats ChoosePixelFormat picks from. The multisampled
    // ones come after all of those, in the same order among themselves.
    if (platform::CurrentDriver()->pixelFormatExtras(format).samples == 0) {
      EXPECT_FALSE(isDouble && seenSingle);
      seenSingle = seenSingle || !isDouble;
    }
    ++(isDouble ? doubleCount : singleCount);
  }
  EXPECT_GT(doubleCount, 0);
  EXPECT_EQ(doubleCount, singleCount);

  struct Request {
    DWORD flags;
    BYTE depth;
    bool doubleBuffered;
  };
  for (const Request& request :
       {Request{PFD_DOUBLEBUFFER, 24, true}, Request{0, 16, false},
        Request{PFD_DOUBLEBUFFER, 32, true}, Request{PFD_DOUBLEBUFFER_DONTCARE, 16, true}}) {
    SCOPED_TRACE("flags " + std::to_string(request.flags) + ", depth " +
                 std::to_string(request.depth));
    const PIXELFORMATDESCRIPTOR wanted = glpanel::test::PixelFormatRequest(
        PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | request.flags, 24, request.depth);
    PIXELFORMATDESCRIPTOR chosen{};
    ASSERT_NE(DescribePixelFormat(dc, ChoosePixelFormat(dc, &wanted), sizeof chosen, &chosen), 0);
    EXPECT_EQ((chosen.dwFlags & PFD_DOUBLEBUFFER) != 0, request.doubleBuffered);
    EXPECT_GE(chosen.cDepthBits, request.depth);
  }
}

// Every format offered really renders: its context binds, clears and
// presents into a window that has it.
TEST_F(RenderTest, EveryOfferedFormatRenders) {
  HWND form = createForm(64, 64);
  ShowWindow(form, SW_SHOW);
  HDC formDC = GetDC(form);
  const int count = DescribePixelFormat(formDC, 1, 0, nullptr);
  ASSERT_GT(count, 0);
  for (int format = 1; format <= count; ++format) {
    SCOPED_TRACE("format " + std::to_string(format));
    HWND child = CreateWindowEx(0, kViewClass, "", WS_CHILD | WS_VISIBLE, 8, 8, 32, 24, form,
                                nullptr, nullptr, nullptr);
    HDC dc = GetDC(child);
    ASSERT_TRUE(SetPixelFormat(dc, format, nullptr));
    HGLRC context = wglCreateContext(dc);
    ASSERT_TRUE(context);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    const Rgb colour{format * 7 % 256, 255 - format * 11 % 256, 128};
    Clear(colour);
    ASSERT_TRUE(SwapBuffers(dc));
    EXPECT_EQ(PixelAt(capture(form), 8 + 31, 8 + 23), colour);
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    ASSERT_TRUE(wglDeleteContext(context));
    DestroyWindow(child);
  }
}

}  // namespace
}  // namespace integration
