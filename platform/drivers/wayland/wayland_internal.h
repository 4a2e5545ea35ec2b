// Shared by the Wayland driver's files; nothing outside this folder includes it.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <wayland-egl.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "egl_common.h"
#include "wayland_driver.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform::wayland {

struct WaylandWindow {
  HWND hwnd = nullptr;
  HWND parent = nullptr;
  DWORD style = 0;
  RECT bounds{};  // outer, as the core last knew it
  bool visible = false;
  std::string title;

  wl_surface* surface = nullptr;
  // A top-level window's roles; configured once the compositor's first
  // configure was acknowledged (no buffer may be attached before).
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  zxdg_toplevel_decoration_v1* decoration = nullptr;
  bool configured = false;
  int configuredWidth = 0, configuredHeight = 0;  // what the last configure asked, 0: ours
  // A child window's role.
  wl_subsurface* subsurface = nullptr;

  // The client area's pixels as background erase left them (XRGB, top row first).
  int width = 0, height = 0;
  std::vector<std::uint32_t> picture;
  bool pictureShown = false;  // the picture is attached (no GL frame replaced it)

  int format = 0;
  wl_egl_window* eglWindow = nullptr;
  EGLSurface eglSurface = EGL_NO_SURFACE;
  bool presented = false;  // a GL frame was presented on the surface
  int swapInterval = 0;
  bool keepFrames = false;  // read each frame back at presenting, for captures
  Image lastFrame;

  bool topLevel() const { return parent == nullptr; }
};

// A context this driver made.
struct WaylandContext {
  EGLContext handle = EGL_NO_CONTEXT;
  int format = 0;
  bool legacy = true;
};

class WaylandDriver final : public Driver {
 public:
  WaylandDriver() = default;
  ~WaylandDriver() override;
  // Binds the globals and opens EGL; false with a reason when it cannot.
  bool connect(std::string* error);

  const char* name() const override { return "wayland"; }
  void createWindow(const NativeWindowSpec& spec) override;
  void destroyWindow(HWND hwnd) override;
  void setWindowBounds(HWND hwnd, const RECT& bounds) override;
  void showWindow(HWND hwnd, bool visible) override;
  void setWindowTitle(HWND hwnd, const std::string& title) override;
  bool pumpEvents(int waitMs) override;
  void wake() override;
  bool connectionLost() const override { return lost_; }
  POINT screenSize() const override { return screen_; }
  void setCursor(HWND topLevel, int shape) override;
  void fillRect(HWND hwnd, const RECT& rect, COLORREF color) override;
  const std::vector<PIXELFORMATDESCRIPTOR>& pixelFormats() override { return formats_.descriptors; }
  bool setPixelFormat(HWND hwnd, int format) override;
  FormatExtras pixelFormatExtras(int format) override;
  GLCapabilities glCapabilities() override { return capabilities_; }
  NativeContext createContext(HWND hwnd, int format) override;
  NativeContext createContextWithAttributes(HWND hwnd, int format, const ContextAttributes& attributes,
                                            NativeContext share, DWORD* error) override;
  void* glProcAddress(const char* name) override;
  bool setSwapInterval(HWND hwnd, NativeContext context, int interval) override;
  void deleteContext(NativeContext context) override;
  bool makeCurrent(HWND hwnd, NativeContext context) override;
  bool swapBuffers(HWND hwnd) override;
  bool captureClientArea(HWND hwnd, Image* image) override;
  int messageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;

  // The listeners' side (called while the display dispatches, mutex_ held).
  void onGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
  void onToplevelConfigure(WaylandWindow* window, int width, int height);
  void onSurfaceConfigure(WaylandWindow* window, std::uint32_t serial);
  void onClose(WaylandWindow* window);
  void onOutputMode(int width, int height) { screen_ = POINT{width, height}; }
  // Input (wayland_input.cpp).
  void bindSeat(wl_seat* seat);
  void onSeatCapabilities(std::uint32_t capabilities);
  void onPointerEnter(std::uint32_t serial, wl_surface* surface, double x, double y);
  void onPointerLeave(wl_surface* surface);
  void onPointerMotion(std::uint32_t time, double x, double y);
  void onPointerButton(std::uint32_t time, std::uint32_t button, bool down);
  void onPointerAxis(std::uint32_t axis, double value);
  void onPointerAxisDiscrete(std::uint32_t axis, int steps);
  void onPointerFrame();
  void onKeymap(std::uint32_t format, int fd, std::uint32_t size);
  void onKeyboardEnter(wl_surface* surface);
  void onKeyboardLeave(wl_surface* surface);
  void onKey(std::uint32_t key, bool down);
  void onModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group);
  void onRepeatInfo(int rate, int delay);

 private:
  // All below: mutex_ held.
  WaylandWindow* find(HWND hwnd);
  WaylandWindow* findBySurface(wl_surface* surface);
  WaylandWindow* topLevelOf(WaylandWindow* window);
  // Where the window's client area starts in its top-level window's.
  POINT originInTopLevel(WaylandWindow* window);
  void clientSize(const WaylandWindow& window, int* width, int* height) const;
  void resizePicture(WaylandWindow& window);
  // Attaches the picture as a new shared-memory buffer and commits, where
  // the window may show it.
  void commitPicture(WaylandWindow& window);
  void makeToplevelRole(WaylandWindow& window);
  void placeSubsurface(WaylandWindow& window);
  void commitParentOf(WaylandWindow& window);
  void exposeTree(WaylandWindow& window);
  bool visibleOnScreen(WaylandWindow* window);
  // Says the loss once and marks the driver lost.
  void markLost();
  bool checkDisplay();
  // Keeps a notification for the next pumpEvents, which a call from another
  // thread than the one waiting there wakes.
  void queue(std::function<void()> call) {
    pending_.push_back(std::move(call));
    wake();
  }
  // Delivers what the listeners collected; without the driver's lock.
  void deliver();
  // Input helpers (wayland_input.cpp).
  unsigned modifiers() const;
  void applyCursor();
  void repeatKey();
  void stopRepeat();
  POINT pointerInTopLevel() const;

  std::string displayName_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_subcompositor* subcompositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  xdg_wm_base* wmBase_ = nullptr;
  zxdg_decoration_manager_v1* decorations_ = nullptr;
  wl_output* output_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  int eventFd_ = -1;
  int repeatFd_ = -1;
  std::atomic<bool> lost_{false};
  POINT screen_{1920, 1080};

  // EGL (wayland_egl.cpp).
  EGLDisplay egl_ = EGL_NO_DISPLAY;
  egl::FormatTable formats_;
  GLCapabilities capabilities_;
  std::vector<std::unique_ptr<WaylandContext>> contexts_;
  bool openEgl(std::string* error);
  void closeEgl();
  bool makeEglSurface(WaylandWindow& window);
  void destroyEglSurface(WaylandWindow& window);
  WaylandContext* findContext(NativeContext context);

  std::recursive_mutex mutex_;
  std::map<HWND, std::unique_ptr<WaylandWindow>> windows_;
  std::vector<std::function<void()>> pending_;

  // Pointer and keyboard state (wayland_input.cpp).
  WaylandWindow* pointerOver_ = nullptr;  // the surface the pointer is on
  std::uint32_t enterSerial_ = 0;
  double pointerX_ = 0, pointerY_ = 0;    // on pointerOver_'s surface
  unsigned buttonsDown_ = 0;
  int axisSteps_[2] = {0, 0};
  double axisValue_[2] = {0, 0};
  bool axisDiscrete_[2] = {false, false};
  HWND keyboardFocus_ = nullptr;
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* keyState_ = nullptr;
  int repeatRate_ = 25, repeatDelay_ = 600;
  std::uint32_t repeatingKey_ = 0;
  wl_cursor_theme* cursorTheme_ = nullptr;
  wl_surface* cursorSurface_ = nullptr;
  std::map<HWND, int> cursorShapes_;
};

}  // namespace platform::wayland
