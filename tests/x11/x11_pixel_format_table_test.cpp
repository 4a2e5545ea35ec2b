// The X11 driver's pixel-format table against a reference built the slow,
// plain way: every attribute of every GLX framebuffer configuration read one
// at a time with glXGetFBConfigAttrib on a connection of the test's own, then
// ranked and made distinct by the rules x11_driver.h states. However the
// driver gathers the attributes, every format number must be described
// exactly as this reference describes it, with the same samples and sRGB.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform_driver.h"
#include "winapi.h"
#include "x11_driver.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Descriptor fields are single bytes, so a size is capped instead of wrapping: 256 becomes 255,
// where a bare cast would make it 0, and a negative value becomes 0.
BYTE Bits(int value) { return static_cast<BYTE>(std::clamp(value, 0, 255)); }
// The shift is the number of zero bits below the mask, so 0xFF0000 gives 16. An empty mask is
// handled apart because countr_zero would return the full width of the type for it.
BYTE Shift(unsigned long mask) { return mask ? static_cast<BYTE>(std::countr_zero(mask)) : 0; }

// One framebuffer configuration before ranking. The last three flags only steer the order and are
// dropped when it becomes a Format.
struct Candidate {
  PIXELFORMATDESCRIPTOR descriptor{};
  int samples = 0;
  bool srgb = false;
  bool conformant = false;
  bool trueColor = false;
  bool screenDepth = false;
};

// Tuples compare field by field from the left and the smaller one comes first. False sorts before
// true, hence the negated flags for what is preferred, and depth is negated so that 24 bits (-24)
// precede 16 (-16). Stencil, alpha, accumulation and auxiliary buffers count upwards, so the
// leanest format wins. Samples and sRGB are left out; ReferenceTable orders by them separately.
auto Rank(const Candidate& candidate) {
  const PIXELFORMATDESCRIPTOR& d = candidate.descriptor;
  const int accum = d.cAccumRedBits + d.cAccumGreenBits + d.cAccumBlueBits + d.cAccumAlphaBits;
  return std::make_tuple(!candidate.conformant, !(d.dwFlags & PFD_DOUBLEBUFFER),
                         (d.dwFlags & PFD_STEREO) != 0, -int{d.cDepthBits}, int{d.cStencilBits},
                         int{d.cAlphaBits}, accum, int{d.cAuxBuffers}, !candidate.trueColor,
                         !candidate.screenDepth);
}

// An entry of the finished table; its index plus one is the format number.
struct Format {
  PIXELFORMATDESCRIPTOR descriptor;
  int samples;
  bool srgb;
};

std::vector<Format> ReferenceTable(Display* display) {
  const int wanted[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                        GLX_X_RENDERABLE,  True,           GLX_LEVEL,       0,
                        None};
  const int screen = DefaultScreen(display);
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, screen, wanted, &count);
  std::vector<Candidate> candidates;
  for (int i = 0; i < count; ++i) {
    // The value starts at 0, so an attribute the query does not fill in reads as absent.
    auto attribute = [&](int name) {
      int value = 0;
      glXGetFBConfigAttrib(display, configs[i], name, &value);
      return value;
    };
    // A configuration without an X visual cannot back a window. The visual must be freed with
    // XFree, but its masks, class and depth are needed until the descriptor is complete.
    XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[i]);
    if (!visual) continue;
    const bool usable = (visual->c_class == TrueColor || visual->c_class == DirectColor) &&
                        (visual->depth == 24 || visual->depth == 32);
    Candidate candidate;
    candidate.trueColor = visual->c_class == TrueColor;
    candidate.screenDepth = visual->depth == DefaultDepth(display, screen);
    candidate.conformant = attribute(GLX_CONFIG_CAVEAT) != GLX_NON_CONFORMANT_CONFIG;
    candidate.samples = attribute(GLX_SAMPLE_BUFFERS) > 0 ? attribute(GLX_SAMPLES) : 0;
    candidate.srgb = attribute(GLX_FRAMEBUFFER_SRGB_CAPABLE_ARB) != 0;
    PIXELFORMATDESCRIPTOR& d = candidate.descriptor;
    d.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    d.nVersion = 1;
    d.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL |
                (attribute(GLX_DOUBLEBUFFER) ? PFD_DOUBLEBUFFER : PFD_SUPPORT_GDI) |
                (attribute(GLX_STEREO) ? PFD_STEREO : 0);
    d.iPixelType = PFD_TYPE_RGBA;
    d.cRedBits = Bits(attribute(GLX_RED_SIZE));
    d.cGreenBits = Bits(attribute(GLX_GREEN_SIZE));
    d.cBlueBits = Bits(attribute(GLX_BLUE_SIZE));
    // Alpha is not counted: 8 + 8 + 8 gives 24 even when the visual is 32 deep.
    d.cColorBits = Bits(d.cRedBits + d.cGreenBits + d.cBlueBits);
    d.cRedShift = Shift(visual->red_mask);
    d.cGreenShift = Shift(visual->green_mask);
    d.cBlueShift = Shift(visual->blue_mask);
    d.cAlphaBits = Bits(attribute(GLX_ALPHA_SIZE));
    // Alpha is taken to lie just above the highest colour channel: with 8-bit channels at shifts
    // 16, 8 and 0 the ends are 24, 16 and 8, so alpha starts at 24.
    d.cAlphaShift =
        d.cAlphaBits ? std::max({Bits(d.cRedShift + d.cRedBits), Bits(d.cGreenShift + d.cGreenBits),
                                 Bits(d.cBlueShift + d.cBlueBits)})
                     : 0;
    d.cAccumRedBits = Bits(attribute(GLX_ACCUM_RED_SIZE));
    d.cAccumGreenBits = Bits(attribute(GLX_ACCUM_GREEN_SIZE));
    d.cAccumBlueBits = Bits(attribute(GLX_ACCUM_BLUE_SIZE));
    d.cAccumAlphaBits = Bits(attribute(GLX_ACCUM_ALPHA_SIZE));
    d.cAccumBits = Bits(d.cAccumRedBits + d.cAccumGreenBits + d.cAccumBlueBits + d.cAccumAlphaBits);
    d.cDepthBits = Bits(attribute(GLX_DEPTH_SIZE));
    d.cStencilBits = Bits(attribute(GLX_STENCIL_SIZE));
    d.cAuxBuffers = Bits(attribute(GLX_AUX_BUFFERS));
    d.iLayerType = PFD_MAIN_PLANE;
    XFree(visual);
    if (usable) candidates.push_back(candidate);
  }
  if (configs) XFree(configs);
  // Stable, so configurations of equal rank stay in the order GLX returned them.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return Rank(a) < Rank(b); });
  // Formats without samples one per descriptor, then every other
  // combination of descriptor, samples and sRGB, fewest samples first.
  std::vector<Format> table;
  // The first candidate of a kind is the one kept, so the order of the calls decides the
  // numbering.
  auto add = [&](const Candidate& candidate, bool byDescriptorOnly) {
    const bool seen = std::any_of(table.begin(), table.end(), [&](const Format& kept) {
      return std::memcmp(&kept.descriptor, &candidate.descriptor, sizeof kept.descriptor) == 0 &&
             (byDescriptorOnly || (kept.samples == candidate.samples && kept.srgb == candidate.srgb));
    });
    if (!seen) table.push_back(Format{candidate.descriptor, candidate.samples, candidate.srgb});
  };
  for (const Candidate& candidate : candidates) {
    if (candidate.samples == 0) add(candidate, true);
  }
  // Stable again, so the ranking survives within each group of equal samples and sRGB.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::tuple(a.samples, a.srgb) < std::tuple(b.samples, b.srgb);
  });
  // Candidates without samples are visited again. If one descriptor comes as (0, plain), (0, sRGB)
  // and (4, plain), in that order, the first pass keeps only the first; this pass skips it as an
  // exact match and appends the other two.
  for (const Candidate& candidate : candidates) add(candidate, false);
  return table;
}

LRESULT PlainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, message, wParam, lParam);
}

TEST(X11PixelFormatTable, EveryFormatNumberIsDescribedAsReadingEveryAttributeDescribesIt) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_TRUE(display);
  const std::vector<Format> reference = ReferenceTable(display);
  XCloseDisplay(display);
  // Two empty tables would agree without testing anything.
  ASSERT_FALSE(reference.empty());

  std::string error;
  std::unique_ptr<platform::Driver> driver = platform::x11::Open(&error);
  ASSERT_TRUE(driver) << error;
  platform::InstallDriver(std::move(driver));
  WNDCLASS windowClass{};
  windowClass.style = CS_OWNDC;
  windowClass.lpfnWndProc = PlainWindowProc;
  windowClass.lpszClassName = "FormatTable";
  ASSERT_NE(RegisterClass(&windowClass), 0);
  HWND hwnd = CreateWindowEx(0, "FormatTable", "Formats", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                             nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(hwnd);
  HDC dc = GetDC(hwnd);

  // With no descriptor to fill, the call just returns the highest format number.
  const int count = DescribePixelFormat(dc, 1, 0, nullptr);
  ASSERT_EQ(count, static_cast<int>(reference.size()));
  for (int format = 1; format <= count; ++format) {
    SCOPED_TRACE("format " + std::to_string(format));
    PIXELFORMATDESCRIPTOR described{};
    ASSERT_EQ(DescribePixelFormat(dc, format, sizeof described, &described), count);
    const Format& expected = reference[static_cast<std::size_t>(format - 1)];
    // The whole structure is compared, so fields the reference never sets must be zero in the
    // driver's answer too.
    EXPECT_EQ(std::memcmp(&described, &expected.descriptor, sizeof described), 0);
    const platform::FormatExtras extras = platform::CurrentDriver()->pixelFormatExtras(format);
    EXPECT_EQ(extras.samples, expected.samples);
    EXPECT_EQ(extras.srgbCapable, expected.srgb);
  }
  // Numbers start at 1, so count is the last valid one and the next must be refused with 0.
  PIXELFORMATDESCRIPTOR past{};
  EXPECT_EQ(DescribePixelFormat(dc, count + 1, sizeof past, &past), 0);
  platform::StopDriver();
}

}  // namespace
