// The driver interface: what the platform core needs from a window system and
// an OpenGL implementation. The core (platform/core) owns everything the
// Windows-shaped API defines — classes, the window tree, messages, device
// contexts, pixel-format choice, palettes, the WGL handle table and the
// thread's current binding. A driver only mirrors windows natively, reports
// native events back, fills rectangles, offers pixel formats, runs native GL
// contexts, presents frames and shows message boxes.
//
// Drivers live in platform/drivers/<name>/, one per folder; they are the only
// code that includes X11, GLX, Wayland or EGL headers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "winapi.h"

namespace platform {

// A window as the driver needs to know it. Positions are relative to the
// parent's client area, or to the screen for a top-level window.
struct NativeWindowSpec {
  HWND hwnd = nullptr;
  HWND parent = nullptr;
  std::string title;
  RECT bounds{};  // outer rectangle
  DWORD style = 0;
  bool visible = false;
};

// A driver's own GL context; the core maps HGLRC handles onto these.
using NativeContext = void*;

// Pixels as a user sees them: rows top to bottom, 8-bit R, G, B per pixel.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;  // width * height * 3 bytes
};

// The frame of a standard top-level window at 96 DPI: a 4 px border left,
// right and bottom and a 23 px caption with border on top; none for a child
// window or a popup without caption or thick frame. The core applies it to
// every window's client area, whatever the driver; drivers lay their native
// windows out to match (on X11 the window manager draws its own frame around
// the client area). 870 x 500 outside leaves 862 x 473 inside.
struct Frame {
  LONG left = 0, top = 0, right = 0, bottom = 0;
};
Frame StandardFrame(DWORD style, bool topLevel);
// The client rectangle (origin 0, 0) inside an outer rectangle with this frame.
RECT ClientRectInside(const RECT& outer, const Frame& frame);

// A window format in RGBA with 8 bits each of red (shift 16), green (8) and
// blue (0), main plane, described as the real platform describes it: double
// buffered, or single buffered with GDI drawing.
PIXELFORMATDESCRIPTOR Rgb24Format(bool doubleBuffered, BYTE depthBits, BYTE stencilBits = 0,
                                  BYTE alphaBits = 0);

// What a pixel format has beyond its descriptor: multisampling and whether
// its colour buffer can be written in sRGB.
struct FormatExtras {
  int samples = 0;  // 0: not multisampled
  bool srgbCapable = false;
};

// A context as wglCreateContextAttribsARB asks for it, after the core checked
// the attributes and filled in their defaults.
struct ContextAttributes {
  int majorVersion = 1;
  int minorVersion = 0;
  // WGL_CONTEXT_CORE_PROFILE_BIT_ARB or WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB
  // (the core passes exactly one; below version 3.2 the profile means nothing).
  int profileMask = 0x0001;
  int flags = 0;  // WGL_CONTEXT_DEBUG_BIT_ARB, WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB
};

// What a driver's GL can do beyond OpenGL contexts of the default kind. The
// core lists the matching WGL extensions in wglGetExtensionsStringARB and
// offers their functions through wglGetProcAddress only when the driver has
// them.
struct GLCapabilities {
  bool contextAttributes = false;  // versions, debug and forward-compatible flags
  bool profiles = false;           // core and compatibility profiles
  bool multisample = false;        // formats with samples
  bool srgb = false;               // sRGB-capable formats
  bool swapControl = false;        // a swap interval
};

enum class MouseButton { Left, Right, Middle };

// Modifier keys down at the time of an input event, as the window system saw them.
enum ModifierKeys : unsigned { kShiftDown = 1u << 0, kControlDown = 1u << 1, kAltDown = 1u << 2 };

struct InjectedInput {
  enum Kind { PointerTo, Button, Wheel, Key } kind = PointerTo;
  POINT screen{};                      // PointerTo: where the pointer goes
  MouseButton button = MouseButton::Left;
  bool down = false;                   // Button, Key
  int wheelDelta = 0;                  // Wheel: in units of WHEEL_DELTA per notch
  UINT virtualKey = 0;                 // Key
  UINT scanCode = 0;                   // Key: as keybd_event gave it; 0x100 marks an extended key
};

class Driver {
 public:
  virtual ~Driver() = default;

  virtual const char* name() const = 0;

  // Windows. Called after the core has made the window; the driver keys its
  // native window by hwnd.
  virtual void createWindow(const NativeWindowSpec& spec) = 0;
  virtual void destroyWindow(HWND hwnd) = 0;
  virtual void setWindowBounds(HWND hwnd, const RECT& bounds) { (void)hwnd, (void)bounds; }
  virtual void showWindow(HWND hwnd, bool visible) { (void)hwnd, (void)visible; }
  virtual void setWindowTitle(HWND hwnd, const std::string& title) { (void)hwnd, (void)title; }

  // Turns pending native events into core notifications (see below). With
  // waitMs 0 it returns at once; otherwise it first blocks until at least one
  // event arrived, wake() was called or waitMs passed (kWaitForever: no
  // limit). Returns false when the driver can never deliver events (nothing
  // to wait for).
  static constexpr int kWaitForever = -1;
  virtual bool pumpEvents(int waitMs) = 0;
  // Makes a blocked pumpEvents(true) return (a message was posted).
  virtual void wake() {}
  // True once the window system has gone away (a lost display connection):
  // nothing shown reaches anyone and no input can arrive, so the message
  // loop ends at once with an error.
  virtual bool connectionLost() const { return false; }

  // Fills a rectangle of the window's client area.
  virtual void fillRect(HWND hwnd, const RECT& rect, COLORREF color) = 0;

  // Pixel formats, 1-based in the API: format n is pixelFormats()[n - 1].
  virtual const std::vector<PIXELFORMATDESCRIPTOR>& pixelFormats() = 0;
  // Called once per window, when the core accepts SetPixelFormat.
  virtual bool setPixelFormat(HWND hwnd, int format) = 0;

  // What pixelFormats()[format - 1] has beyond its descriptor.
  virtual FormatExtras pixelFormatExtras(int format) {
    (void)format;
    return {};
  }

  // GL contexts. makeCurrent(nullptr, nullptr) leaves nothing current.
  virtual NativeContext createContext(HWND hwnd, int format) = 0;
  virtual GLCapabilities glCapabilities() { return {}; }
  // A context of the attributes' version, profile and flags for windows of
  // this format, sharing its objects with SHARE (null: with none). HWND is the
  // window the program named, null when it is gone: a context is made for a
  // format, not a window. On failure returns null with *error set to what
  // wglCreateContextAttribsARB reports: ERROR_INVALID_VERSION_ARB (a version or
  // flags the GL cannot give), ERROR_INVALID_PROFILE_ARB, ERROR_INVALID_OPERATION
  // (SHARE cannot be shared with) or ERROR_NO_SYSTEM_RESOURCES.
  virtual NativeContext createContextWithAttributes(HWND hwnd, int format, const ContextAttributes& attributes,
                                                    NativeContext share, DWORD* error) {
    (void)hwnd, (void)format, (void)attributes, (void)share;
    *error = 0x2095;  // ERROR_INVALID_VERSION_ARB
    return nullptr;
  }
  // The address of a GL function of the current context beyond OpenGL 1.1,
  // null for a name the GL does not know.
  virtual void* glProcAddress(const char* name) {
    (void)name;
    return nullptr;
  }
  // Sets how many vertical refreshes each presented frame of the window waits
  // for, for CONTEXT current on it (0: none). False when it cannot.
  virtual bool setSwapInterval(HWND hwnd, NativeContext context, int interval) {
    (void)hwnd, (void)context, (void)interval;
    return false;
  }
  virtual void deleteContext(NativeContext context) = 0;
  virtual bool makeCurrent(HWND hwnd, NativeContext context) = 0;
  virtual bool swapBuffers(HWND hwnd) = 0;

  // Realizes a logical palette into the system palette; returns how many
  // entries of the system palette it changed.
  virtual UINT realizePalette(HWND hwnd, const std::vector<PALETTEENTRY>& entries,
                              bool background) {
    (void)hwnd, (void)entries, (void)background;
    return 0;
  }

  // What the window's client area shows now, children and presented GL
  // frames included. Drivers that cannot read their screen return false.
  virtual bool captureClientArea(HWND hwnd, Image* image) {
    (void)hwnd, (void)image;
    return false;
  }

  virtual int messageBox(HWND owner, const std::string& text, const std::string& caption,
                         UINT type) = 0;
  virtual COLORREF sysColor(int index) const;

  // Input. While a window has the capture, the driver sends all pointer
  // events to its top-level window (null: none has it).
  virtual void setCapture(HWND topLevel) { (void)topLevel; }
  // The pointer's shape over a top-level window and its children: a standard
  // cursor's number (IDC_ARROW is 32512), 0 for none shown.
  virtual void setCursor(HWND topLevel, int shape) { (void)topLevel, (void)shape; }
  // Input sent as if from the devices (mouse_event, keybd_event,
  // SetCursorPos). A driver that takes it reports it back like real input;
  // false when the driver cannot.
  virtual bool injectInput(const InjectedInput& input) {
    (void)input;
    return false;
  }
  // The clock timers run on, in milliseconds.
  virtual std::uint64_t nowMs() const;
  // The width (x) and height (y) of the screen top-level windows live on.
  // It bounds how large a window the user could size may be made (the
  // maximum tracking size); a driver with no screen of its own keeps this one.
  virtual POINT screenSize() const { return POINT{1920, 1080}; }
};

// The process's driver. Installing one tears down all windows and handles of
// the previous driver's session.
void InstallDriver(std::unique_ptr<Driver> driver);
Driver* CurrentDriver();
// Destroys every window and GL context still alive and removes the driver.
void StopDriver();
// The name programs built against earlier packages used for StopDriver.
[[deprecated("use platform::StopDriver")]] inline void ShutdownDriver() { StopDriver(); }

// Where drivers send errors that no call can return (a failed native request,
// a context that could not be made): one line each, starting with the native
// API's name ("X11: ...", "GLX: ...", "EGL: ..."). stderr by default; an empty
// function restores that.
void SetDriverErrorSink(std::function<void(const std::string& line)> sink);
void ReportDriverError(const std::string& line);

namespace testing {
// The next new object of every kind takes slot number NEXT (and the ones
// after it), so that tests reach the end of the 24-bit slot numbers without
// making millions of objects. Lasts until the next driver is installed.
void StartHandleNumbersAt(std::uint32_t next);
// How many waits with no time limit (nothing pending, no timer to wait for)
// GetMessage and WaitMessage have begun in this process. A test's other
// thread that sees the count grow and then posts posts while the loop's
// thread waits, on any driver.
std::uint64_t UnlimitedWaitsBegun();
}  // namespace testing

// What drivers report back from native events.
void NotifyExposed(HWND hwnd, const RECT& clientArea);
// The window's outer rectangle changed (relative to its parent or the screen).
void NotifyBoundsChanged(HWND hwnd, const RECT& bounds);
void NotifyCloseRequested(HWND hwnd);

// Input drivers report for a top-level window, with positions in its client
// area (beyond it while the pointer is grabbed) and the event's time in
// milliseconds on the driver's own clock (0: now). The core routes each to
// the window under the pointer, the capture or the focus.
void NotifyMouseMove(HWND topLevel, POINT client, unsigned modifiers, DWORD time);
void NotifyMouseButton(HWND topLevel, POINT client, MouseButton button, bool down,
                       unsigned modifiers, DWORD time);
// delta: in units of WHEEL_DELTA per notch, positive away from the user (or to the right).
void NotifyMouseWheel(HWND topLevel, POINT client, int delta, bool horizontal, unsigned modifiers,
                      DWORD time);
// What a key press types, as the driver's keyboard layout and compose
// sequences decided it. TranslateMessage turns it into the key's WM_CHAR
// messages (UTF-16 code units: a character beyond the BMP is two) or its
// WM_DEADCHAR.
struct KeyText {
  enum Kind : unsigned char {
    FromKey,     // the driver does not know: the core derives it from the key (a plain US layout)
    Characters,  // the characters in text, none for a key inside a compose sequence
    DeadKey,     // a dead key: text holds the one character it shows alone
  };
  Kind kind = FromKey;
  std::u32string text;
};
// A key went down (again, while held: auto-repeat) or up, typing what typed
// says (read for presses only). scanCode is the key's scan code (a PC
// keyboard's, set 1), with 0x100 for an extended key (one sent after the 0xE0
// prefix); 0 where the driver does not know it.
void NotifyKey(HWND topLevel, UINT virtualKey, UINT scanCode, bool down, const KeyText& typed,
               unsigned modifiers, DWORD time);
// The same with at most one character: 0 lets the core derive it from the key.
void NotifyKey(HWND topLevel, UINT virtualKey, UINT scanCode, bool down, char32_t text,
               unsigned modifiers, DWORD time);
// The window system gave the top-level window the keyboard focus, or took it.
void NotifyFocus(HWND topLevel, bool gained);

}  // namespace platform
