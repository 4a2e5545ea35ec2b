// What the drivers share (the error sink, the standard frame, the RGB pixel
// format, the Driver defaults) and the base of the core every part stands
// on: its lock, its state, the stock palette and the clock messages carry.
// Starting and ending a driver's session is session.cpp's.
#include <chrono>
#include <cstdio>
#include <functional>

#include "internal.h"
#include "message_text.h"

namespace platform {

namespace {
// Guards errorSink alone and is separate from the core's lock.
std::mutex errorSinkMutex;
std::function<void(const std::string&)> errorSink;
}  // namespace

// An empty function brings back the output to stderr.
void SetDriverErrorSink(std::function<void(const std::string& line)> sink) {
  std::lock_guard<std::mutex> lock(errorSinkMutex);
  errorSink = std::move(sink);
}

// The sink runs while errorSinkMutex is held, and that mutex is not recursive: a sink that reports
// an error or sets another sink would block itself.
void ReportDriverError(const std::string& line) {
  std::lock_guard<std::mutex> lock(errorSinkMutex);
  if (errorSink) {
    errorSink(line);
  } else {
    const std::string printable = PrintableText(line) + "\n";
    std::fwrite(printable.data(), 1, printable.size(), stderr);
  }
}

// WS_CAPTION covers two style bits, one of them WS_BORDER, so a popup with only a border still
// gets the frame.
Frame StandardFrame(DWORD style, bool topLevel) {
  if (!topLevel) return Frame{};
  if ((style & WS_POPUP) && !(style & (WS_CAPTION | WS_THICKFRAME))) return Frame{};
  return Frame{4, 23, 4, 4};
}

// The result starts at 0, 0 whatever the outer position. A width of 100 with 4 on each side gives
// 92, and a window smaller than its frame gives 0, not a negative size.
RECT ClientRectInside(const RECT& outer, const Frame& frame) {
  const LONG width = outer.right - outer.left - frame.left - frame.right;
  const LONG height = outer.bottom - outer.top - frame.top - frame.bottom;
  return RECT{0, 0, width > 0 ? width : 0, height > 0 ? height : 0};
}

// The shifts describe a pixel as 0xAARRGGBB. cColorBits stays 24 even with alpha, and a format has
// either double buffering or GDI support, not both.
PIXELFORMATDESCRIPTOR Rgb24Format(bool doubleBuffered, BYTE depthBits, BYTE stencilBits, BYTE alphaBits) {
  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (doubleBuffered ? PFD_DOUBLEBUFFER : PFD_SUPPORT_GDI);
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 24;
  format.cRedBits = 8;
  format.cRedShift = 16;
  format.cGreenBits = 8;
  format.cGreenShift = 8;
  format.cBlueBits = 8;
  format.cBlueShift = 0;
  format.cAlphaBits = alphaBits;
  format.cAlphaShift = alphaBits ? 24 : 0;
  format.cDepthBits = depthBits;
  format.cStencilBits = stencilBits;
  format.iLayerType = PFD_MAIN_PLANE;
  return format;
}

// The steady clock ignores changes to the system time, but its starting point is arbitrary, so
// only differences mean anything.
std::uint64_t Driver::nowMs() const {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// An index not listed gives 0, which is black.
COLORREF Driver::sysColor(int index) const {
  switch (index) {
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    default: return 0;
  }
}

namespace core {

namespace {
// How many times the current thread holds the core lock, which it may take repeatedly.
thread_local int lockDepth = 0;
}  // namespace

void CoreMutex::lock() {
  mutex_.lock();
  ++lockDepth;
}

void CoreMutex::unlock() {
  --lockDepth;
  mutex_.unlock();
}

// The depth is copied first because unlock lowers lockDepth. A thread with three holds unlocks
// three times and gets 3 back, to hand to reacquire.
int CoreMutex::releaseAll() {
  const int depth = lockDepth;
  for (int i = 0; i < depth; ++i) unlock();
  return depth;
}

// Restores as many holds as were given up, so that each outer guard still has one to release.
void CoreMutex::reacquire(int depth) {
  for (int i = 0; i < depth; ++i) lock();
}

CoreMutex& Mutex() {
  static CoreMutex mutex;
  return mutex;
}

State& S() {
  static State* state = [] {
    auto* created = new State;  // never destroyed: windows may outlive static destruction
    const std::uint32_t session = created->session.load();
    created->windows.reset(session);
    created->dcs.reset(session);
    created->contexts.reset(session);
    created->palettes.reset(session);
    created->brushes.reset(session);
    return created;
  }();
  return *state;
}

}  // namespace core

// Takes the core lock itself and moves all five handle tables to the same next number.
void testing::StartHandleNumbersAt(std::uint32_t next) {
  core::CoreGuard guard(core::Mutex());
  core::State& s = core::S();
  s.windows.startNumberingAt(next);
  s.dcs.startNumberingAt(next);
  s.contexts.startNumberingAt(next);
  s.palettes.startNumberingAt(next);
  s.brushes.startNumberingAt(next);
}

namespace core {

// A fixed value that is not in the palette table, which is why FindPalette compares against it
// before looking there.
HPALETTE DefaultPalette() {
  return reinterpret_cast<HPALETTE>(EncodeHandle(Kind::Palette, 0, 0));
}

Palette* FindPalette(HPALETTE palette) {
  static Palette stock;
  if (palette == DefaultPalette()) return &stock;
  return S().palettes.find(palette);
}

// Counts from the first call, not from program start. The DWORD wraps to 0 after 2^32 ms, about
// 49.7 days.
DWORD MessageTime() {
  using namespace std::chrono;
  static const steady_clock::time_point start = steady_clock::now();
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

}  // namespace core

}  // namespace platform
