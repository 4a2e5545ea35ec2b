// GDI: device contexts, brushes, pixel formats, palettes and presenting.
// A DC belongs to a window (or to the screen); pixel formats belong to the
// window, so every DC of a window shares its format.
#include <bit>

#include "internal.h"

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
  const HDC hdc = GetDCInternal(hwnd);
  return call.returns(hdc, HandleName);
}

int ReleaseDC(HWND hwnd, HDC hdc) {
  Traced call("ReleaseDC", [&] { return CallArguments{HandleName(hwnd), HandleName(hdc)}; });
  CoreGuard guard(Mutex());
  const int released = ReleaseDCInternal(hwnd, hdc);
  return call.returns(released, Int);
}

HWND WindowFromDC(HDC hdc) {
  Traced call("WindowFromDC", [&] { return CallArguments{HandleName(hdc)}; });
  CoreGuard guard(Mutex());
  DeviceContext* dc = S().dcs.find(hdc);
  const HWND hwnd = dc ? dc->window : nullptr;
  return call.returns(hwnd, HandleName);
}

// ---------------------------------------------------------------------------
// Brushes and objects

HBRUSH CreateSolidBrush(COLORREF color) {
  Traced call("CreateSolidBrush", [&] { return CallArguments{Hex(color)}; });
  CoreGuard guard(Mutex());
  const HBRUSH brush = S().driver ? S().brushes.add<HBRUSH>(Brush{color}) : nullptr;
  return call.returns(brush, HandleName);
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  Traced call("FillRect", [&] {
    return CallArguments{HandleName(hdc), RectText(rect), HandleName(brush)};
  });
  CoreGuard guard(Mutex());
  COLORREF color;
  if (!rect || !S().dcs.find(hdc) || !BrushColor(brush, &color)) return call.returns(0, "0");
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
  return call.returns(deleted, Bool);
}

// ---------------------------------------------------------------------------
// Pixel formats

int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* wanted) {
  Traced call("ChoosePixelFormat", [&] { return CallArguments{HandleName(hdc), PfdText(wanted)}; });
  CoreGuard guard(Mutex());
  if (!wanted || !S().driver || !S().dcs.find(hdc)) return call.returns(0, "0");
  const int format = ChooseFormat(S().driver->pixelFormats(), *wanted);
  return call.returns(format, Int);
}

BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* descriptor) {
  Traced call("SetPixelFormat", [&] {
    return CallArguments{HandleName(hdc), Int(format), PfdText(descriptor)};
  });
  CoreGuard guard(Mutex());
  Window* window = WindowOfDC(hdc);
  Driver* driver = S().driver.get();
  if (!window || !driver) return call.returns(FALSE, Bool);
  const int count = static_cast<int>(driver->pixelFormats().size());
  if (format < 1 || format > count) return call.returns(FALSE, Bool);
  // A window's pixel format is set once for its life.
  if (window->pixelFormat != 0) {
    const BOOL same = window->pixelFormat == format ? TRUE : FALSE;
    return call.returns(same, Bool);
  }
  if (!driver->setPixelFormat(window->handle, format)) return call.returns(FALSE, Bool);
  window->pixelFormat = format;
  return call.returns(TRUE, Bool);
}

int GetPixelFormat(HDC hdc) {
  Traced call("GetPixelFormat", [&] { return CallArguments{HandleName(hdc)}; });
  CoreGuard guard(Mutex());
  Window* window = WindowOfDC(hdc);
  const int format = window ? window->pixelFormat : 0;
  return call.returns(format, Int);
}

int DescribePixelFormat(HDC hdc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor) {
  Traced call("DescribePixelFormat", [&] {
    return CallArguments{HandleName(hdc), Int(format), Int(bytes), OutText(descriptor, "pfd")};
  });
  CoreGuard guard(Mutex());
  if (!S().driver || !S().dcs.find(hdc)) return call.returns(0, "0");
  const std::vector<PIXELFORMATDESCRIPTOR>& formats = S().driver->pixelFormats();
  const int count = static_cast<int>(formats.size());
  // Without a descriptor this only counts the formats.
  if (descriptor) {
    if (bytes < sizeof(PIXELFORMATDESCRIPTOR) || format < 1 || format > count) {
      return call.returns(0, "0");
    }
    *descriptor = formats[static_cast<std::size_t>(format - 1)];
  }
  return call.returns(count, Int);
}

// ---------------------------------------------------------------------------
// Palettes

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  Traced call("CreatePalette", [&] {
    return CallArguments{palette ? "{version=" + Hex(palette->palVersion) +
                                       ", entries=" + Int(palette->palNumEntries) + "}"
                                 : "NULL"};
  });
  CoreGuard guard(Mutex());
  if (!palette || palette->palNumEntries == 0 || !S().driver) {
    return call.returns<HPALETTE>(nullptr, "NULL");
  }
  Palette made;
  made.version = palette->palVersion;
  // The entries follow the header in one allocation, past the declared array.
  const PALETTEENTRY* entries = palette->palPalEntry;
  made.entries.assign(entries, entries + palette->palNumEntries);
  const HPALETTE handle = S().palettes.add<HPALETTE>(std::move(made));
  return call.returns(handle, HandleName);
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL forceBackground) {
  Traced call("SelectPalette", [&] {
    return CallArguments{HandleName(hdc), HandleName(palette), Bool(forceBackground)};
  });
  CoreGuard guard(Mutex());
  DeviceContext* dc = S().dcs.find(hdc);
  if (!dc || !FindPalette(palette)) return call.returns<HPALETTE>(nullptr, "NULL");
  const HPALETTE previous = dc->palette;
  dc->palette = palette;
  dc->paletteBackground = forceBackground != FALSE;
  return call.returns(previous, HandleName);
}

UINT RealizePalette(HDC hdc) {
  Traced call("RealizePalette", [&] { return CallArguments{HandleName(hdc)}; });
  CoreGuard guard(Mutex());
  DeviceContext* dc = S().dcs.find(hdc);
  if (!dc || !S().driver || dc->palette == DefaultPalette()) return call.returns(0u, "0");
  Palette* palette = FindPalette(dc->palette);
  if (!palette) return call.returns(0u, "0");
  const UINT changed =
      S().driver->realizePalette(dc->window, palette->entries, dc->paletteBackground);
  return call.returns(changed, Int);
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  Traced call("GetPaletteEntries", [&] {
    return CallArguments{HandleName(palette), Int(start), Int(count), OutText(entries, "entries")};
  });
  CoreGuard guard(Mutex());
  Palette* found = FindPalette(palette);
  if (!found) return call.returns(0u, "0");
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
  if (!window || window->pixelFormat == 0 || !S().driver) return call.returns(FALSE, Bool);
  Driver* driver = S().driver.get();
  const HWND hwnd = window->handle;
  // Presenting can wait for the display; other threads need not wait behind
  // it. The driver keeps its own lock and refuses a window that is gone.
  Unlocked unlocked;
  const BOOL swapped = driver->swapBuffers(hwnd) ? TRUE : FALSE;
  return call.returns(swapped, Bool);
}
