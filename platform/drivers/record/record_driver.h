// The recording driver: no display and no OpenGL. Windows exist only in the
// platform core; every platform API call, and every OpenGL call through the
// recording GL library (record_gl.cpp, linked by unit tests in place of
// libGL), goes to the call log with its arguments and result. What the driver
// answers can be scripted per test: failing context creation or binding,
// formats that need a palette, how many entries a palette realization
// changes, the extension string, the formats offered.
//
// Input is scripted: a test queues events (calls of the core's Notify*
// functions, from any thread) that the next pumpEvents delivers, as a window
// system delivers what arrived. Timers run on a clock of the driver's own
// that moves only when a test advances it or the core waits for a timer (a
// wait of n ms moves it n ms at once), so timing is exact and tests never
// sleep. A wait with no timer to wait for is a real one, as on the other
// drivers: it lasts until a message is posted (from any thread), a quit,
// a window to paint or queued input. It is not logged: a GetMessage that
// waited keeps its place in the log where it started, and what other threads
// did meanwhile follows it.
//
// It does not draw, present or show anything: fillRect, SwapBuffers and
// MessageBox are only logged (MessageBox answers IDOK).
//
// It offers every capability of GLCapabilities: contexts by attributes (up to
// a version a test may lower, refusing what a test tells it to refuse, each
// request kept with its arguments), formats with stencil, alpha, samples and
// sRGB after today's six, the swap interval (each one set is kept), and the
// recording GL's functions beyond OpenGL 1.1 through glProcAddress.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform_driver.h"

namespace platform::record {

// A few formats as a software OpenGL offers them: RGBA, 24 colour bits,
// single and double buffered, depth 16, 24 and 32; none with stereo.
// Listed best first: 1..3 double-buffered (PFD_DRAW_TO_WINDOW |
// PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER) with depth 32, 24, 16; 4..6
// single-buffered (PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SUPPORT_GDI)
// with depth 32, 24, 16. 8 bits each of red (shift 16), green (8), blue (0).
std::vector<PIXELFORMATDESCRIPTOR> DefaultFormats();

// The formats offered after DefaultFormats(), numbered from 7, all double
// buffered with depth 24 and stencil 8, each with what it has beyond its
// descriptor: 7 no alpha; 8 alpha 8; 9 alpha 8 and 4 samples; 10 alpha 8 and
// 8 samples; 11 alpha 8, sRGB; 12 alpha 8, 4 samples, sRGB.
struct ExtendedFormat {
  PIXELFORMATDESCRIPTOR descriptor;
  FormatExtras extras;
};
std::vector<ExtendedFormat> ExtendedFormats();
// DefaultFormats() then ExtendedFormats(): what the driver offers unless a test says otherwise.
std::vector<PIXELFORMATDESCRIPTOR> OfferedFormats();
std::vector<FormatExtras> OfferedFormatExtras();

// A context asked of createContextWithAttributes, as the driver received it.
struct ContextRequest {
  HWND hwnd = nullptr;
  int format = 0;
  ContextAttributes attributes;
  NativeContext share = nullptr;
};

// A swap interval set through setSwapInterval.
struct SwapIntervalRequest {
  HWND hwnd = nullptr;
  NativeContext context = nullptr;
  int interval = 0;
};

struct Script {
  bool failCreateContext = false;
  bool failMakeCurrent = false;   // only binding a context fails; unbinding works
  bool needPalette = false;       // every offered format carries PFD_NEED_PALETTE
  UINT realizedEntries = 0;       // what RealizePalette returns
  std::string extensions;         // glGetString(GL_EXTENSIONS) while a context is current
  std::vector<PIXELFORMATDESCRIPTOR> formats = OfferedFormats();
  // What formats[n] has beyond its descriptor; none for formats past its end.
  std::vector<FormatExtras> formatExtras = OfferedFormatExtras();
  GLCapabilities capabilities{true, true, true, true, true};
  // The highest version createContextWithAttributes gives, as 10 * major +
  // minor; above it, ERROR_INVALID_VERSION_ARB.
  int highestContextVersion = 46;
  // Asked of every context by attributes: an error code to refuse it with, 0 to make it.
  std::function<DWORD(const ContextRequest&)> refuseContext;
  bool failSwapInterval = false;
  // Runs inside swapBuffers, where a real driver waits for the display.
  std::function<void(HWND)> whilePresenting;
};

class RecordDriver;

// Installs a fresh recording driver with this script (tearing down whatever
// the previous driver had), clears the call log and starts recording.
RecordDriver& Install(Script script = {});

class RecordDriver final : public Driver {
 public:
  explicit RecordDriver(Script script);

  Script& script() { return script_; }

  // Input the next pumpEvents delivers, in order; from any thread.
  void queueInput(std::function<void()> event);
  void advanceClock(std::uint64_t ms) { clockMs_ += ms; }
  std::uint64_t nowMs() const override { return clockMs_; }
  // What the core last asked for.
  HWND captureWindow() const { return capture_; }
  int cursorShape() const { return cursorShape_; }
  // The native context bound on the calling thread, null when none.
  NativeContext currentContext() const;
  // What the core asked for, in order.
  const std::vector<ContextRequest>& contextRequests() const { return contextRequests_; }
  const std::vector<SwapIntervalRequest>& swapIntervals() const { return swapIntervals_; }
  // The attributes a native context was made with; null for one of
  // createContext (the default context).
  const ContextAttributes* attributesOf(NativeContext context) const;

  const char* name() const override { return "record"; }
  void createWindow(const NativeWindowSpec& spec) override;
  void destroyWindow(HWND hwnd) override;
  bool pumpEvents(int waitMs) override;
  void wake() override;
  void setCapture(HWND topLevel) override { capture_ = topLevel; }
  void setCursor(HWND topLevel, int shape) override {
    (void)topLevel;
    cursorShape_ = shape;
  }
  void fillRect(HWND hwnd, const RECT& rect, COLORREF color) override;
  const std::vector<PIXELFORMATDESCRIPTOR>& pixelFormats() override;
  bool setPixelFormat(HWND hwnd, int format) override;
  FormatExtras pixelFormatExtras(int format) override;
  NativeContext createContext(HWND hwnd, int format) override;
  GLCapabilities glCapabilities() override { return script_.capabilities; }
  NativeContext createContextWithAttributes(HWND hwnd, int format, const ContextAttributes& attributes,
                                            NativeContext share, DWORD* error) override;
  // Defined by the recording GL (record_gl.cpp), which knows its own functions.
  void* glProcAddress(const char* name) override;
  bool setSwapInterval(HWND hwnd, NativeContext context, int interval) override;
  void deleteContext(NativeContext context) override;
  bool makeCurrent(HWND hwnd, NativeContext context) override;
  bool swapBuffers(HWND hwnd) override;
  UINT realizePalette(HWND hwnd, const std::vector<PALETTEENTRY>& entries,
                      bool background) override;
  int messageBox(HWND owner, const std::string& text, const std::string& caption,
                 UINT type) override;

 private:
  Script script_;
  std::vector<PIXELFORMATDESCRIPTOR> offered_;
  int nextContext_ = 1;
  std::vector<ContextRequest> contextRequests_;
  std::vector<SwapIntervalRequest> swapIntervals_;
  std::mutex mutex_;  // guards input_ and woken_, which other threads change
  std::condition_variable wakeUp_;
  std::deque<std::function<void()>> input_;
  bool woken_ = false;
  std::uint64_t clockMs_ = 0;
  HWND capture_ = nullptr;
  int cursorShape_ = 0;
};

}  // namespace platform::record
