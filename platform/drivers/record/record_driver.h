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

struct Script {
  bool failCreateContext = false;
  bool failMakeCurrent = false;   // only binding a context fails; unbinding works
  bool needPalette = false;       // every offered format carries PFD_NEED_PALETTE
  UINT realizedEntries = 0;       // what RealizePalette returns
  std::string extensions;         // glGetString(GL_EXTENSIONS) while a context is current
  std::vector<PIXELFORMATDESCRIPTOR> formats = DefaultFormats();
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
  NativeContext createContext(HWND hwnd, int format) override;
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
  std::mutex mutex_;  // guards input_ and woken_, which other threads change
  std::condition_variable wakeUp_;
  std::deque<std::function<void()>> input_;
  bool woken_ = false;
  std::uint64_t clockMs_ = 0;
  HWND capture_ = nullptr;
  int cursorShape_ = 0;
};

}  // namespace platform::record
