// Shared between the headless driver's files: the EGL side (egl_context.cpp)
// and the driver with its screen and windows (headless_window.cpp).
//
// The driver owns one lock; the EGL side is called only with it held, so it
// has none of its own.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "headless_driver.h"
#include "platform_driver.h"

namespace platform::headless {

// EGL on Mesa's surfaceless platform: the pixel formats, one pbuffer per
// window with a pixel format, the contexts and which thread has which bound.
class EglRenderer {
 public:
  static std::unique_ptr<EglRenderer> Open(std::string* error);
  ~EglRenderer();
  EglRenderer(const EglRenderer&) = delete;
  EglRenderer& operator=(const EglRenderer&) = delete;

  const std::vector<PIXELFORMATDESCRIPTOR>& formats() const { return descriptors_; }
  // Format n's samples and sRGB at n - 1.
  const std::vector<FormatExtras>& formatExtras() const { return extras_; }
  GLCapabilities capabilities() const { return capabilities_; }

  // The window's pbuffer takes this format; it is made at the first bind.
  void setWindowFormat(HWND hwnd, int format);
  // The window's client area has a new size: the pbuffer is rebuilt now when
  // it is current on the calling thread or on none, otherwise by the thread
  // that has it current, at its next bind or swap.
  void resizeWindow(HWND hwnd, int width, int height);
  void forgetWindow(HWND hwnd);

  NativeContext createContext(int format);
  // A context of the attributes' version, profile and flags sharing with
  // SHARE (one of this renderer's contexts, or null); null and *error set as
  // Driver::createContextWithAttributes describes.
  NativeContext createContext(int format, const ContextAttributes& attributes, NativeContext share,
                              DWORD* error);
  // Whether one of this renderer's contexts is current on the calling thread.
  bool hasCurrentContext() const { return currentHere() != nullptr; }
  void deleteContext(NativeContext context);
  // Binds the context to the window's pbuffer (of width x height) on the
  // calling thread; a null context releases the thread's binding.
  bool makeCurrent(HWND hwnd, int width, int height, NativeContext context);

  // What the window's pbuffer holds, rows top to bottom. False when the
  // window never had a context bound, or its pbuffer is current on another
  // thread.
  bool readFrame(HWND hwnd, Image* frame);
  // When the calling thread's current context has a single-buffered format
  // and a window, what it drew there: its "front buffer".
  bool readSingleBufferedFrame(HWND* hwnd, Image* frame);
  // Whether binding this (or releasing with null) changes what the calling
  // thread has bound.
  bool bindingChanges(HWND hwnd, NativeContext context) const;

 private:
  struct Display;
  struct Context;
  struct Surface;

  EglRenderer() = default;
  Context* currentHere() const;
  bool boundElsewhere(HWND hwnd) const;
  // A pbuffer of the window's client size (an EGLSurface), or none.
  void* newPbuffer(const Surface& surface);
  void replacePbuffer(Surface& surface, void* pbuffer);
  void rebuildIfStale(HWND hwnd, Surface& surface, Context* boundHere);
  void readBound(const Surface& surface, bool legacy, Image* frame);
  bool readWithHelper(Surface& surface, Image* frame);

  std::shared_ptr<Display> display_;
  std::vector<void*> configs_;  // format n's EGLConfig at n - 1, as its descriptor
  std::vector<PIXELFORMATDESCRIPTOR> descriptors_;
  std::vector<FormatExtras> extras_;
  GLCapabilities capabilities_;
  std::map<HWND, std::unique_ptr<Surface>> surfaces_;
  std::vector<std::unique_ptr<Context>> contexts_;
  std::map<int, void*> helpers_;  // per format: an EGLContext for reading unbound pbuffers
  // The context Open made to prove desktop OpenGL works, kept for the first
  // context asked for on its configuration instead of being thrown away.
  void* spareContext_ = nullptr;
  void* spareConfig_ = nullptr;
};

// The driver: windows as rectangles in an in-memory screen, GL through EGL.
class HeadlessDriver final : public Driver {
 public:
  explicit HeadlessDriver(std::unique_ptr<EglRenderer> renderer);
  ~HeadlessDriver() override;

  const char* name() const override { return "headless"; }
  void createWindow(const NativeWindowSpec& spec) override;
  void destroyWindow(HWND hwnd) override;
  void setWindowBounds(HWND hwnd, const RECT& bounds) override;
  void showWindow(HWND hwnd, bool visible) override;
  bool pumpEvents(int waitMs) override;
  bool injectInput(const InjectedInput& input) override;
  void setCapture(HWND topLevel) override;
  void wake() override;
  void fillRect(HWND hwnd, const RECT& rect, COLORREF color) override;
  const std::vector<PIXELFORMATDESCRIPTOR>& pixelFormats() override;
  bool setPixelFormat(HWND hwnd, int format) override;
  NativeContext createContext(HWND hwnd, int format) override;
  void deleteContext(NativeContext context) override;
  bool makeCurrent(HWND hwnd, NativeContext context) override;
  bool swapBuffers(HWND hwnd) override;
  FormatExtras pixelFormatExtras(int format) override;
  GLCapabilities glCapabilities() override;
  NativeContext createContextWithAttributes(HWND hwnd, int format, const ContextAttributes& attributes,
                                            NativeContext share, DWORD* error) override;
  void* glProcAddress(const char* name) override;
  bool setSwapInterval(HWND hwnd, NativeContext context, int interval) override;
  bool captureClientArea(HWND hwnd, Image* image) override;
  int messageBox(HWND owner, const std::string& text, const std::string& caption,
                 UINT type) override;

 private:
  struct Window;
  struct Expose {
    HWND hwnd;
    RECT area;
  };

  Window* find(HWND hwnd);
  Window* topLevelOf(HWND hwnd);
  POINT clientOriginOnScreen(HWND hwnd);
  bool drawsOnScreen(HWND hwnd);
  RECT outerInParent(const Window& window) const;
  void resizePicture(Window& window);
  // Calls paint(row, left, right) for each run of the window's client area
  // inside `area` (client coordinates) that the window may draw on, in its
  // top-level window's picture.
  template <class Paint>
  void forEachDrawableRun(HWND hwnd, const RECT& area, Paint paint);
  void present(HWND hwnd, const Image& frame);
  void presentSingleBufferedFrame();
  void exposeTree(HWND hwnd);
  // Turns injected input into the core's input notifications; called
  // without the driver's lock.
  void deliver(const InjectedInput& input);

  std::mutex mutex_;
  std::unique_ptr<EglRenderer> renderer_;
  std::map<HWND, std::unique_ptr<Window>> windows_;
  std::deque<Expose> exposes_;
  std::deque<InjectedInput> input_;
  POINT pointer_{};
  HWND grabbedBy_ = nullptr;
  std::vector<HWND> stacking_;  // top-level windows, bottom first: the last shown is on top
  unsigned buttons_ = 0;
  unsigned modifiers_ = 0;
  bool woken_ = false;
  std::condition_variable wakeUp_;
};

}  // namespace platform::headless
