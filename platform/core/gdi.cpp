// GDI: device contexts, brushes, pixel formats, palettes and presenting.
// A DC belongs to a window (or to the screen); pixel formats belong to the
// window, so every DC of a window shares its format.
#include <bit>

#include "internal.h"
#include "window_tree.h"

using platform::Bool;
using platform::HandleName;
using platform::Hex;
using platform::Driver;
using platform::NativeContext;
using platform::CallArguments;
using platform::Traced;
using namespace platform::core;

namespace platform::core {

namespace {

HDC NewDC(HWND hwnd, bool isPrivate) {
  DeviceContext dc;
  dc.window = hwnd;
  dc.isPrivate = isPrivate;
  dc.palette = DefaultPalette();
  return S().dcs.add<HDC>(dc);
}

Window* WindowOfDC(HDC hdc) {
  DeviceContext* dc = S().dcs.find(hdc);
  return dc ? FindWindow(dc->window) : nullptr;
}

// Values up to COLOR_xxx + 1 stand for the system colour, as class
// backgrounds use them.
constexpr std::uintptr_t kLastSysColorBrush = 31;

bool BrushColor(HBRUSH brush, COLORREF* color) {
  const auto value = reinterpret_cast<std::uintptr_t>(brush);
  if (value >= 1 && value <= kLastSysColorBrush) {
    if (!S().driver) return false;
    *color = S().driver->sysColor(static_cast<int>(value - 1));
    return true;
  }
  Brush* found = S().brushes.find(brush);
  if (!found) return false;
  *color = found->color;
  return true;
}

constexpr DWORD kRequiredFlags =
    PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI;
constexpr DWORD kDontCareFlags =
    PFD_DOUBLEBUFFER_DONTCARE | PFD_STEREO_DONTCARE | PFD_DEPTH_DONTCARE;

// How far an offered bit count is from a wanted one: enough bits first, then
// the closest.
std::pair<int, int> BitsDistance(int offered, int wanted) {
  if (offered >= wanted) return {0, offered - wanted};
  return {1, wanted - offered};
}

// ChoosePixelFormat's rules. A format qualifies only when it has every
// capability asked for among PFD_DRAW_TO_WINDOW, PFD_SUPPORT_OPENGL,
// PFD_DRAW_TO_BITMAP and PFD_SUPPORT_GDI, and the same pixel type. Among
// those, in order of importance:
//   1. double buffering as asked (ignored with PFD_DOUBLEBUFFER_DONTCARE);
//   2. stereo as asked (ignored with PFD_STEREO_DONTCARE) — only a
//      preference, so asking for stereo where none is offered still gets a
//      format;
//   3. colour bits: at least the request, then the closest;
//   4. depth bits: with a request above 0, at least the request, then the
//      closest; with 0, the fewest (ignored with PFD_DEPTH_DONTCARE);
//   5. stencil bits as the colour bits;
//   6. the fewest flags that were not asked for;
//   7. the lowest index.
// The result is 0 only when no format qualifies.
struct FormatScore {
  int doubleBuffer, stereo;
  std::pair<int, int> color, depth, stencil;
  int extraFlags;
  auto operator<=>(const FormatScore&) const = default;
};

FormatScore Score(const PIXELFORMATDESCRIPTOR& offered, const PIXELFORMATDESCRIPTOR& wanted) {
  FormatScore score{};
  const DWORD flags = wanted.dwFlags;
  if (!(flags & PFD_DOUBLEBUFFER_DONTCARE)) {
    score.doubleBuffer = (offered.dwFlags & PFD_DOUBLEBUFFER) != (flags & PFD_DOUBLEBUFFER);
  }
  if (!(flags & PFD_STEREO_DONTCARE)) {
    score.stereo = (offered.dwFlags & PFD_STEREO) != (flags & PFD_STEREO);
  }
  score.color = BitsDistance(offered.cColorBits, wanted.cColorBits);
  if (!(flags & PFD_DEPTH_DONTCARE)) {
    score.depth = wanted.cDepthBits > 0 ? BitsDistance(offered.cDepthBits, wanted.cDepthBits)
                                        : std::pair<int, int>{0, offered.cDepthBits};
  }
  score.stencil = BitsDistance(offered.cStencilBits, wanted.cStencilBits);
  score.extraFlags = std::popcount(offered.dwFlags & ~(flags & ~kDontCareFlags));
  return score;
}

int ChooseFormat(const std::vector<PIXELFORMATDESCRIPTOR>& formats,
                 const PIXELFORMATDESCRIPTOR& wanted) {
  int best = 0;
  FormatScore bestScore{};
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const PIXELFORMATDESCRIPTOR& offered = formats[i];
    const DWORD required = wanted.dwFlags & kRequiredFlags;
    if ((offered.dwFlags & required) != required) continue;
    if (offered.iPixelType != wanted.iPixelType) continue;
    const FormatScore score = Score(offered, wanted);
    if (best == 0 || score < bestScore) {
      best = static_cast<int>(i) + 1;
      bestScore = score;
    }
  }
  return best;
}

}  // namespace

HDC GetDCInternal(HWND hwnd) {
  if (!S().driver) return nullptr;
  if (!hwnd) return NewDC(nullptr, false);
  Window* window = FindWindow(hwnd);
  if (!window) return nullptr;
  if (!(window->classStyle & CS_OWNDC)) return NewDC(hwnd, false);
  if (!window->privateDC) {
    const HDC dc = NewDC(hwnd, true);
    FindWindow(hwnd)->privateDC = dc;
  }
  return FindWindow(hwnd)->privateDC;
}

int ReleaseDCInternal(HWND hwnd, HDC hdc) {
  (void)hwnd;
  DeviceContext* dc = S().dcs.find(hdc);
  if (!dc) return 0;
  if (!dc->isPrivate) S().dcs.erase(hdc);
  return 1;
}

void ReleaseDCsOf(const std::unordered_set<HWND>& windows) {
  S().dcs.eraseIf([&windows](const DeviceContext& dc) { return windows.count(dc.window) != 0; });
}

void FillInternal(HDC hdc, const RECT& rect, HBRUSH brush) {
  DeviceContext* dc = S().dcs.find(hdc);
  COLORREF color;
  if (!dc || !BrushColor(brush, &color)) return;
  if (dc->window && S().driver) S().driver->fillRect(dc->window, rect, color);
}

}  // namespace platform::core

// ---------------------------------------------------------------------------
// Device contexts

HDC GetDC(HWND hwnd) {
  Traced call("GetDC", [&] { return CallArguments{HandleName(hwnd)}; });
  CoreGuard guard(Mutex());
  if (!S().driver) return call.returns(Fail<HDC>(kNoDriverError, nullptr), HandleName);
  if (hwnd && !FindWindow(hwnd)) return call.returns(Fail<HDC>(ERROR_INVALID_WINDOW_HANDLE, nullptr), HandleName);
  const HDC hdc = GetDCInternal(hwnd);
  return call.returns(hdc ? hdc : Fail<HDC>(ERROR_NOT_ENOUGH_MEMORY, nullptr), HandleName);  // no DC handle left
}

int ReleaseDC(HWND hwnd, HDC hdc) {
  Traced call("ReleaseDC", [&] { return CallArguments{HandleName(hwnd), HandleName(hdc)}; });
  CoreGuard guard(Mutex());
  const int released = ReleaseDCInternal(hwnd, hdc) ? 1 : Fail(ERROR_DC_NOT_FOUND, 0);
  return call.returns(released, Int);
}

HWND WindowFromDC(HDC hdc) {
  Traced call("WindowFromDC", [&] { return CallArguments{HandleName(hdc)}; });
  CoreGuard guard(Mutex());
  DeviceContext* dc = S().dcs.find(hdc);
  const HWND hwnd = dc ? dc->window : Fail<HWND>(ERROR_INVALID_HANDLE, nullptr);
  return call.returns(hwnd, HandleName);
}

// ---------------------------------------------------------------------------
// Brushes and objects

HBRUSH CreateSolidBrush(COLORREF color) {
  Traced call("CreateSolidBrush", [&] { return CallArguments{Hex(color)}; });
  CoreGuard guard(Mutex());
  if (!S().driver) return call.returns(Fail<HBRUSH>(kNoDriverError, nullptr), HandleName);
  const HBRUSH brush = S().brushes.add<HBRUSH>(Brush{color});
  return call.returns(brush ? brush : Fail<HBRUSH>(ERROR_NOT_ENOUGH_MEMORY, nullptr), HandleName);
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  Traced call("FillRect", [&] {
    return CallArguments{HandleName(hdc), RectText(rect), HandleName(brush)};
  });
  CoreGuard guard(Mutex());
  COLORREF color;
  if (!S().dcs.find(hdc) || !BrushColor(brush, &color)) return call.returns(Fail(ERROR_INVALID_HANDLE, 0), "0");
  if (!rect) return call.returns(Fail(ERROR_INVALID_PARAMETER, 0), "0");
  FillInternal(hdc, *rect, brush);
  return call.returns(1, "1");
}

BOOL DeleteObject(HGDIOBJ object) {
  Traced call("DeleteObject", [&] { return CallArguments{HandleName(object)}; });
  CoreGuard guard(Mutex());
  State& s = S();
  // Deleting the stock palette is harmless, as with every stock object.
  BOOL deleted = object == DefaultPalette() ? TRUE : FALSE;
  if (s.brushes.erase(object)) {
    deleted = TRUE;
  } else if (s.palettes.erase(object)) {
    for (auto& [number, dc] : s.dcs.items()) {
      if (dc->palette == object) dc->palette = DefaultPalette();
    }
    deleted = TRUE;
  }
  return call.returns(deleted ? deleted : Fail(ERROR_INVALID_HANDLE, FALSE), Bool);
}

// ---------------------------------------------------------------------------
// Pixel formats

int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* wanted) {
  Traced call("ChoosePixelFormat", [&] { return CallArguments{HandleName(hdc), PfdText(wanted)}; });
  CoreGuard guard(Mutex());
  if (!S().driver || !S().dcs.find(hdc)) return call.returns(Fail(ERROR_INVALID_HANDLE, 0), "0");
  if (!wanted) return call.returns(Fail(ERROR_INVALID_PARAMETER, 0), "0");
  const int format = ChooseFormat(S().driver->pixelFormats(), *wanted);
  return call.returns(format ? format : Fail(ERROR_INVALID_PIXEL_FORMAT, 0), Int);
}

BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* descriptor) {
  Traced call("SetPixelFormat", [&] {
    return CallArguments{HandleName(hdc), Int(format), PfdText(descriptor)};
  });
  CoreGuard guard(Mutex());
  Window* window = WindowOfDC(hdc);
  Driver* driver = S().driver.get();
  if (!window || !driver) return call.returns(Fail(ERROR_INVALID_HANDLE, FALSE), Bool);
  const int count = static_cast<int>(driver->pixelFormats().size());
  if (format < 1 || format > count) return call.returns(Fail(ERROR_INVALID_PIXEL_FORMAT, FALSE), Bool);
  // A window's pixel format is set once for its life.
  if (window->pixelFormat != 0) {
    const BOOL same = window->pixelFormat == format ? TRUE : Fail(ERROR_INVALID_PIXEL_FORMAT, FALSE);
    return call.returns(same, Bool);
  }
  if (!driver->setPixelFormat(window->handle, format)) {
    return call.returns(Fail(ERROR_INVALID_PIXEL_FORMAT, FALSE), Bool);
  }
  window->pixelFormat = format;
  return call.returns(TRUE, Bool);
}

int GetPixelFormat(HDC hdc) {
  Traced call("GetPixelFormat", [&] { return CallArguments{HandleName(hdc)}; });
  CoreGuard guard(Mutex());
  Window* window = WindowOfDC(hdc);
  if (!window) return call.returns(Fail(ERROR_INVALID_HANDLE, 0), Int);
  const int format = window->pixelFormat ? window->pixelFormat : Fail(ERROR_INVALID_PIXEL_FORMAT, 0);  // none set yet
  return call.returns(format, Int);
}

int DescribePixelFormat(HDC hdc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor) {
  Traced call("DescribePixelFormat", [&] {
    return CallArguments{HandleName(hdc), Int(format), Int(bytes), OutText(descriptor, "pfd")};
  });
  CoreGuard guard(Mutex());
  if (!S().driver || !S().dcs.find(hdc)) return call.returns(Fail(ERROR_INVALID_HANDLE, 0), "0");
  const std::vector<PIXELFORMATDESCRIPTOR>& formats = S().driver->pixelFormats();
  const int count = static_cast<int>(formats.size());
  // Without a descriptor this only counts the formats.
  if (descriptor) {
    if (bytes < sizeof(PIXELFORMATDESCRIPTOR) || format < 1 || format > count) {
      return call.returns(Fail(ERROR_INVALID_PARAMETER, 0), "0");
    }
    *descriptor = formats[static_cast<std::size_t>(format - 1)];
  }
  return call.returns(count, Int);
}

// ---------------------------------------------------------------------------
// Pixel formats by attribute (WGL_ARB_pixel_format, WGL_ARB_multisample,
// WGL_ARB_framebuffer_sRGB). Every attribute is read from the driver's
// descriptor and pixelFormatExtras, so DescribePixelFormat and
// wglGetPixelFormatAttribivARB agree on every format.

namespace platform::core {

namespace {

// Descriptor flags winapi.h leaves out, as the component never asks for them.
constexpr DWORD kSwapExchange = 0x00000200;        // PFD_SWAP_EXCHANGE
constexpr DWORD kSwapCopy = 0x00000400;            // PFD_SWAP_COPY
constexpr DWORD kSwapLayerBuffers = 0x00000800;    // PFD_SWAP_LAYER_BUFFERS
constexpr DWORD kGenericAccelerated = 0x00001000;  // PFD_GENERIC_ACCELERATED

// The rest of WGL_ARB_pixel_format's attributes, about palettes and overlay
// planes: winapi_wgl.h leaves them out, as no format here has either beyond
// what the descriptor says, but a program may still name them.
constexpr int kNeedPalette = 0x2004;         // WGL_NEED_PALETTE_ARB
constexpr int kNeedSystemPalette = 0x2005;   // WGL_NEED_SYSTEM_PALETTE_ARB
constexpr int kSwapLayerBuffersAttribute = 0x2006;  // WGL_SWAP_LAYER_BUFFERS_ARB
constexpr int kNumberOverlays = 0x2008;      // WGL_NUMBER_OVERLAYS_ARB
constexpr int kNumberUnderlays = 0x2009;     // WGL_NUMBER_UNDERLAYS_ARB
constexpr int kTransparent = 0x200A;         // WGL_TRANSPARENT_ARB
constexpr int kShareDepth = 0x200C;          // WGL_SHARE_DEPTH_ARB
constexpr int kShareStencil = 0x200D;        // WGL_SHARE_STENCIL_ARB
constexpr int kShareAccum = 0x200E;          // WGL_SHARE_ACCUM_ARB
constexpr int kTransparentRedValue = 0x2037;   // WGL_TRANSPARENT_RED_VALUE_ARB ...
constexpr int kTransparentIndexValue = 0x203B;  // ... to WGL_TRANSPARENT_INDEX_VALUE_ARB

// How wglChoosePixelFormatARB compares an attribute: the value must be the
// same, the format must have at least as much, or the attribute says nothing
// about a format's fitness.
enum class Match { Exact, Minimum, Ignored };

// How an attribute's value is read from a format's descriptor and extras
// (formatCount: how many formats the driver offers).
using AttributeReader = int (*)(const PIXELFORMATDESCRIPTOR& pfd, const platform::FormatExtras& extras,
                                int formatCount);

// A descriptor flag, as TRUE or FALSE.
template <DWORD flag>
int FlagOf(const PIXELFORMATDESCRIPTOR& pfd, const platform::FormatExtras&, int) {
  return (pfd.dwFlags & flag) ? TRUE : FALSE;
}

// A count of the descriptor's (bits, shifts, buffers).
template <BYTE PIXELFORMATDESCRIPTOR::*field>
int CountOf(const PIXELFORMATDESCRIPTOR& pfd, const platform::FormatExtras&, int) {
  return pfd.*field;
}

// The same for every format.
template <int value>
int Always(const PIXELFORMATDESCRIPTOR&, const platform::FormatExtras&, int) {
  return value;
}

int Acceleration(const PIXELFORMATDESCRIPTOR& pfd, const platform::FormatExtras&, int) {
  if (!(pfd.dwFlags & PFD_GENERIC_FORMAT)) return WGL_FULL_ACCELERATION_ARB;
  return (pfd.dwFlags & kGenericAccelerated) ? WGL_GENERIC_ACCELERATION_ARB : WGL_NO_ACCELERATION_ARB;
}

int SwapMethod(const PIXELFORMATDESCRIPTOR& pfd, const platform::FormatExtras&, int) {
  return (pfd.dwFlags & kSwapExchange) ? WGL_SWAP_EXCHANGE_ARB
         : (pfd.dwFlags & kSwapCopy)   ? WGL_SWAP_COPY_ARB
                                       : WGL_SWAP_UNDEFINED_ARB;
}

int PixelType(const PIXELFORMATDESCRIPTOR& pfd, const platform::FormatExtras&, int) {
  return pfd.iPixelType == PFD_TYPE_COLORINDEX ? WGL_TYPE_COLORINDEX_ARB : WGL_TYPE_RGBA_ARB;
}

int SampleBuffers(const PIXELFORMATDESCRIPTOR&, const platform::FormatExtras& extras, int) {
  return extras.samples > 0 ? 1 : 0;
}

int Samples(const PIXELFORMATDESCRIPTOR&, const platform::FormatExtras& extras, int) { return extras.samples; }

int SrgbCapable(const PIXELFORMATDESCRIPTOR&, const platform::FormatExtras& extras, int) {
  return extras.srgbCapable ? TRUE : FALSE;
}

int FormatCount(const PIXELFORMATDESCRIPTOR&, const platform::FormatExtras&, int formatCount) {
  return formatCount;
}

// The overlay and underlay planes, in the low and high half of bReserved.
int Overlays(const PIXELFORMATDESCRIPTOR& pfd, const platform::FormatExtras&, int) { return pfd.bReserved & 0x0F; }
int Underlays(const PIXELFORMATDESCRIPTOR& pfd, const platform::FormatExtras&, int) {
  return (pfd.bReserved >> 4) & 0x0F;
}

// Every attribute a format has: how a request for it is matched, whether it
// is compared as true or false (any value but 0 is true), and where its value
// comes from.
struct AttributeRule {
  int attribute;
  Match match;
  bool boolean;
  AttributeReader read;
};

constexpr bool kBoolean = true;
constexpr bool kNumber = false;

using PFD = PIXELFORMATDESCRIPTOR;

constexpr AttributeRule kAttributeRules[] = {
    {WGL_DRAW_TO_WINDOW_ARB, Match::Exact, kBoolean, FlagOf<PFD_DRAW_TO_WINDOW>},
    {WGL_DRAW_TO_BITMAP_ARB, Match::Exact, kBoolean, FlagOf<PFD_DRAW_TO_BITMAP>},
    {WGL_ACCELERATION_ARB, Match::Exact, kNumber, Acceleration},
    {WGL_SWAP_METHOD_ARB, Match::Exact, kNumber, SwapMethod},
    {WGL_SUPPORT_GDI_ARB, Match::Exact, kBoolean, FlagOf<PFD_SUPPORT_GDI>},
    {WGL_SUPPORT_OPENGL_ARB, Match::Exact, kBoolean, FlagOf<PFD_SUPPORT_OPENGL>},
    {WGL_DOUBLE_BUFFER_ARB, Match::Exact, kBoolean, FlagOf<PFD_DOUBLEBUFFER>},
    {WGL_STEREO_ARB, Match::Exact, kBoolean, FlagOf<PFD_STEREO>},
    {WGL_PIXEL_TYPE_ARB, Match::Exact, kNumber, PixelType},
    {WGL_FRAMEBUFFER_SRGB_CAPABLE_ARB, Match::Exact, kBoolean, SrgbCapable},
    // In the order a closer match counts for more when formats are sorted.
    {WGL_COLOR_BITS_ARB, Match::Minimum, kNumber, CountOf<&PFD::cColorBits>},
    {WGL_RED_BITS_ARB, Match::Minimum, kNumber, CountOf<&PFD::cRedBits>},
    {WGL_GREEN_BITS_ARB, Match::Minimum, kNumber, CountOf<&PFD::cGreenBits>},
    {WGL_BLUE_BITS_ARB, Match::Minimum, kNumber, CountOf<&PFD::cBlueBits>},
    {WGL_ALPHA_BITS_ARB, Match::Minimum, kNumber, CountOf<&PFD::cAlphaBits>},
    {WGL_DEPTH_BITS_ARB, Match::Minimum, kNumber, CountOf<&PFD::cDepthBits>},
    {WGL_STENCIL_BITS_ARB, Match::Minimum, kNumber, CountOf<&PFD::cStencilBits>},
    {WGL_SAMPLE_BUFFERS_ARB, Match::Minimum, kNumber, SampleBuffers},
    {WGL_SAMPLES_ARB, Match::Minimum, kNumber, Samples},
    {WGL_ACCUM_BITS_ARB, Match::Minimum, kNumber, CountOf<&PFD::cAccumBits>},
    {WGL_ACCUM_RED_BITS_ARB, Match::Minimum, kNumber, CountOf<&PFD::cAccumRedBits>},
    {WGL_ACCUM_GREEN_BITS_ARB, Match::Minimum, kNumber, CountOf<&PFD::cAccumGreenBits>},
    {WGL_ACCUM_BLUE_BITS_ARB, Match::Minimum, kNumber, CountOf<&PFD::cAccumBlueBits>},
    {WGL_ACCUM_ALPHA_BITS_ARB, Match::Minimum, kNumber, CountOf<&PFD::cAccumAlphaBits>},
    {WGL_AUX_BUFFERS_ARB, Match::Minimum, kNumber, CountOf<&PFD::cAuxBuffers>},
    {WGL_RED_SHIFT_ARB, Match::Ignored, kNumber, CountOf<&PFD::cRedShift>},
    {WGL_GREEN_SHIFT_ARB, Match::Ignored, kNumber, CountOf<&PFD::cGreenShift>},
    {WGL_BLUE_SHIFT_ARB, Match::Ignored, kNumber, CountOf<&PFD::cBlueShift>},
    {WGL_ALPHA_SHIFT_ARB, Match::Ignored, kNumber, CountOf<&PFD::cAlphaShift>},
    {WGL_NUMBER_PIXEL_FORMATS_ARB, Match::Ignored, kNumber, FormatCount},
    {kNeedPalette, Match::Exact, kBoolean, FlagOf<PFD_NEED_PALETTE>},
    {kNeedSystemPalette, Match::Exact, kBoolean, FlagOf<PFD_NEED_SYSTEM_PALETTE>},
    {kSwapLayerBuffersAttribute, Match::Exact, kBoolean, FlagOf<kSwapLayerBuffers>},
    // No overlay planes and no transparent colour: nothing is shared with a
    // plane and nothing shows through.
    {kTransparent, Match::Exact, kBoolean, Always<FALSE>},
    {kShareDepth, Match::Exact, kBoolean, Always<FALSE>},
    {kShareStencil, Match::Exact, kBoolean, Always<FALSE>},
    {kShareAccum, Match::Exact, kBoolean, Always<FALSE>},
    {kNumberOverlays, Match::Minimum, kNumber, Overlays},
    {kNumberUnderlays, Match::Minimum, kNumber, Underlays},
    {kTransparentRedValue, Match::Ignored, kNumber, Always<0>},
    {kTransparentRedValue + 1, Match::Ignored, kNumber, Always<0>},
    {kTransparentRedValue + 2, Match::Ignored, kNumber, Always<0>},
    {kTransparentRedValue + 3, Match::Ignored, kNumber, Always<0>},
    {kTransparentIndexValue, Match::Ignored, kNumber, Always<0>},
};

const AttributeRule* RuleOf(int attribute) {
  for (const AttributeRule& rule : kAttributeRules) {
    if (rule.attribute == attribute) return &rule;
  }
  return nullptr;
}

// One attribute of a format, as wglGetPixelFormatAttribivARB reports it.
// False for an attribute it does not know.
bool FormatAttribute(const PIXELFORMATDESCRIPTOR& pfd, const platform::FormatExtras& extras, int attribute,
                     int formatCount, int* value) {
  const AttributeRule* rule = RuleOf(attribute);
  if (!rule) return false;
  *value = rule->read(pfd, extras, formatCount);
  return true;
}

struct Requirement {
  int attribute;
  Match match;
  long long value;
};

// Reads a zero-terminated list of attribute-value pairs; false on an
// attribute it does not know. A later value of an attribute replaces an earlier one.
template <class Value>
bool ReadRequirements(const Value* list, std::vector<Requirement>* requirements) {
  if (!list) return true;
  for (std::size_t i = 0; list[2 * i] != 0; ++i) {
    const int attribute = static_cast<int>(list[2 * i]);
    const AttributeRule* rule = RuleOf(attribute);
    if (!rule) return false;
    const auto value = static_cast<long long>(list[2 * i + 1]);
    auto same = std::find_if(requirements->begin(), requirements->end(),
                             [&](const Requirement& each) { return each.attribute == attribute; });
    if (same != requirements->end()) requirements->erase(same);
    requirements->push_back(Requirement{attribute, rule->match, value});
  }
  return true;
}

}  // namespace

BOOL ChoosePixelFormatARB(HDC hdc, const int* intAttributes, const FLOAT* floatAttributes, UINT maxFormats,
                          int* formats, UINT* formatCount) {
  Traced call("wglChoosePixelFormatARB", [&] {
    return CallArguments{HandleName(hdc),     WglAttributeList(intAttributes), WglAttributeList(floatAttributes),
                         Int(maxFormats),     OutText(formats, "formats"),     OutText(formatCount, "count")};
  });
  CoreGuard guard(Mutex());
  Driver* driver = S().driver.get();
  if (!driver || !S().dcs.find(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return call.returns(FALSE, Bool);
  }
  std::vector<Requirement> requirements;
  if (!formatCount || (maxFormats > 0 && !formats) || !ReadRequirements(floatAttributes, &requirements) ||
      !ReadRequirements(intAttributes, &requirements)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return call.returns(FALSE, Bool);
  }
  const std::vector<PIXELFORMATDESCRIPTOR> offered = driver->pixelFormats();
  const int count = static_cast<int>(offered.size());
  // Each matching format with how far it is from the request: the bits above
  // each minimum asked for, in the order of kAttributeRules.
  std::vector<std::pair<std::vector<long long>, int>> matching;
  for (int format = 1; format <= count; ++format) {
    const PIXELFORMATDESCRIPTOR& pfd = offered[static_cast<std::size_t>(format - 1)];
    const platform::FormatExtras extras = driver->pixelFormatExtras(format);
    std::vector<long long> distance;
    bool matches = true;
    for (const AttributeRule& rule : kAttributeRules) {
      if (rule.match == Match::Ignored) continue;
      auto wanted = std::find_if(requirements.begin(), requirements.end(),
                                 [&](const Requirement& each) { return each.attribute == rule.attribute; });
      if (wanted == requirements.end()) continue;
      const int has = rule.read(pfd, extras, count);
      if (rule.match == Match::Exact) {
        const bool same = rule.boolean ? (has != 0) == (wanted->value != 0) : has == wanted->value;
        if (!same) matches = false;
      } else if (has < wanted->value) {
        matches = false;
      } else {
        distance.push_back(has - std::max<long long>(wanted->value, 0));
      }
      if (!matches) break;
    }
    if (matches) matching.emplace_back(std::move(distance), format);
  }
  // Best first: the closest to every minimum, the more important first; then
  // the driver's own order.
  std::stable_sort(matching.begin(), matching.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto returned = static_cast<UINT>(std::min<std::size_t>(matching.size(), maxFormats));
  for (UINT i = 0; i < returned; ++i) formats[i] = matching[i].second;
  *formatCount = returned;
  return call.returns(TRUE, Bool);
}

BOOL GetPixelFormatAttribivARB(HDC hdc, int format, int layerPlane, UINT attributeCount, const int* attributes,
                               int* values) {
  Traced call("wglGetPixelFormatAttribivARB", [&] {
    std::string names = "{";
    for (UINT i = 0; attributes && i < attributeCount && i < 64; ++i) {
      names += (i > 0 ? ", " : "") + WglAttributeName(attributes[i]);
    }
    return CallArguments{HandleName(hdc),      Int(format),
                         Int(layerPlane),      Int(attributeCount),
                         attributes ? names + (attributeCount > 64 ? ", ...}" : "}") : "NULL",
                         OutText(values, "values")};
  });
  CoreGuard guard(Mutex());
  Driver* driver = S().driver.get();
  if (!driver || !S().dcs.find(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return call.returns(FALSE, Bool);
  }
  if (attributeCount > 0 && (!attributes || !values)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return call.returns(FALSE, Bool);
  }
  const std::vector<PIXELFORMATDESCRIPTOR>& offered = driver->pixelFormats();
  const int count = static_cast<int>(offered.size());
  // Asking only for the number of formats needs no format.
  const bool onlyCount = std::all_of(attributes, attributes + attributeCount,
                                     [](int attribute) { return attribute == WGL_NUMBER_PIXEL_FORMATS_ARB; });
  if (!onlyCount && (format < 1 || format > count || layerPlane != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return call.returns(FALSE, Bool);
  }
  const PIXELFORMATDESCRIPTOR none{};
  const PIXELFORMATDESCRIPTOR& pfd = onlyCount ? none : offered[static_cast<std::size_t>(format - 1)];
  const platform::FormatExtras extras = onlyCount ? platform::FormatExtras{} : driver->pixelFormatExtras(format);
  std::vector<int> answered(attributeCount);
  for (UINT i = 0; i < attributeCount; ++i) {
    if (!FormatAttribute(pfd, extras, attributes[i], count, &answered[i])) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return call.returns(FALSE, Bool);
    }
  }
  std::copy(answered.begin(), answered.end(), values);
  return call.returns(TRUE, Bool);
}

}  // namespace platform::core

// ---------------------------------------------------------------------------
// Palettes

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  Traced call("CreatePalette", [&] {
    return CallArguments{palette ? "{version=" + Hex(palette->palVersion) +
                                       ", entries=" + Int(palette->palNumEntries) + "}"
                                 : "NULL"};
  });
  CoreGuard guard(Mutex());
  if (!S().driver) return call.returns<HPALETTE>(Fail<HPALETTE>(kNoDriverError, nullptr), "NULL");
  if (!palette || palette->palNumEntries == 0) {
    return call.returns<HPALETTE>(Fail<HPALETTE>(ERROR_INVALID_PARAMETER, nullptr), "NULL");
  }
  Palette made;
  made.version = palette->palVersion;
  // The entries follow the header in one allocation, past the declared array.
  const PALETTEENTRY* entries = palette->palPalEntry;
  made.entries.assign(entries, entries + palette->palNumEntries);
  const HPALETTE handle = S().palettes.add<HPALETTE>(std::move(made));
  return call.returns(handle ? handle : Fail<HPALETTE>(ERROR_NOT_ENOUGH_MEMORY, nullptr), HandleName);
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL forceBackground) {
  Traced call("SelectPalette", [&] {
    return CallArguments{HandleName(hdc), HandleName(palette), Bool(forceBackground)};
  });
  CoreGuard guard(Mutex());
  DeviceContext* dc = S().dcs.find(hdc);
  if (!dc || !FindPalette(palette)) return call.returns<HPALETTE>(Fail<HPALETTE>(ERROR_INVALID_HANDLE, nullptr), "NULL");
  const HPALETTE previous = dc->palette;
  dc->palette = palette;
  dc->paletteBackground = forceBackground != FALSE;
  return call.returns(previous, HandleName);
}

UINT RealizePalette(HDC hdc) {
  Traced call("RealizePalette", [&] { return CallArguments{HandleName(hdc)}; });
  CoreGuard guard(Mutex());
  DeviceContext* dc = S().dcs.find(hdc);
  if (!dc || !S().driver) return call.returns(Fail(ERROR_INVALID_HANDLE, 0u), "0");
  if (dc->palette == DefaultPalette()) return call.returns(0u, "0");
  Palette* palette = FindPalette(dc->palette);
  if (!palette) return call.returns(0u, "0");
  const HWND window = dc->window;
  const bool foreground = !dc->paletteBackground;
  const UINT changed = S().driver->realizePalette(window, palette->entries, !foreground);
  // A foreground palette that changed the system palette is announced to
  // every top-level window, with the window that realized it, so that each
  // realizes its own again. A background realization announces nothing:
  // the windows answering would otherwise set each other off for ever.
  if (changed && foreground && window) {
    const std::vector<HWND> topLevel = S().topLevel;
    for (HWND each : topLevel)
      if (FindWindow(each)) SendInternal(each, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(window), 0);
  }
  return call.returns(changed, Int);
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  Traced call("GetPaletteEntries", [&] {
    return CallArguments{HandleName(palette), Int(start), Int(count), OutText(entries, "entries")};
  });
  CoreGuard guard(Mutex());
  Palette* found = FindPalette(palette);
  if (!found) return call.returns(Fail(ERROR_INVALID_HANDLE, 0u), "0");
  const auto size = static_cast<UINT>(found->entries.size());
  // Without a buffer, the palette's size.
  if (!entries) return call.returns(size, Int);
  if (start >= size) return call.returns(0u, "0");
  const UINT copied = std::min(count, size - start);
  std::copy_n(found->entries.begin() + start, copied, entries);
  return call.returns(copied, Int);
}

// ---------------------------------------------------------------------------
// Presenting

BOOL SwapBuffers(HDC hdc) {
  Traced call("SwapBuffers", [&] { return CallArguments{HandleName(hdc)}; });
  CoreGuard guard(Mutex());
  Window* window = WindowOfDC(hdc);
  if (!window || !S().driver) return call.returns(Fail(ERROR_INVALID_HANDLE, FALSE), Bool);
  if (window->pixelFormat == 0) return call.returns(Fail(ERROR_INVALID_PIXEL_FORMAT, FALSE), Bool);
  Driver* driver = S().driver.get();
  const HWND hwnd = window->handle;
  // Presenting can wait for the display; other threads need not wait behind
  // it. The driver keeps its own lock and refuses a window that is gone.
  Unlocked unlocked;
  if (driver->swapBuffers(hwnd)) return call.returns(TRUE, Bool);
  // The window went meanwhile, or the display did.
  return call.returns(Fail(driver->connectionLost() ? ERROR_CONNECTION_ABORTED : ERROR_INVALID_HANDLE, FALSE), Bool);
}
