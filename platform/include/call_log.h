// The call log: one ordered list of the platform API and OpenGL calls made by
// the process, each with its arguments and result, e.g.
//   "GetDC(hwnd1) = hdc1"      "wglMakeCurrent(hdc1, hglrc1) = TRUE"
//   "glBegin(GL_LINES)"         "Set8087CW(0x133F)"
// It records only while enabled (the recording driver enables it); tests read
// it to check the exact order and arguments of what the component does.
//
// The text is stable; tests compare it literally:
//   Name(arg1, arg2) = result     a void function has no " = result".
//   A call's entry is reserved when it starts, so whatever it causes (window
//   procedures and the calls they make) follows it. Calls the platform makes
//   internally (WM_CREATE from CreateWindowEx, BeginPaint inside
//   DefWindowProc) are not logged, only the application's own.
//   Handles     "hwnd1", "hdc2", "hglrc1", "hpal1", "hbrush1", numbered per kind
//               from 1 in each driver session; "hpal0" is the stock default
//               palette; null is "NULL"; anything else in hex.
//   BOOL        "TRUE", "FALSE" (other values, e.g. GetMessage's -1, in decimal)
//   Flags, styles, colours, control words: hex, "0x25", "0x133F", "0x0".
//   Ints        decimal; message parameters too, except WM_ERASEBKGND's DC
//               (a handle), WM_SETTEXT's text and WM_CREATE's CREATESTRUCT.
//   Strings     in double quotes: SetWindowText(hwnd1, "Title"); null as NULL;
//               a class atom as #49152.
//   Messages    by name when winapi.h defines them ("WM_PAINT"), else hex.
//   Pointers of the caller (CreateWindowEx's param, GWLP_USERDATA values):
//               small values in decimal, addresses as "ptr", so that logs do
//               not change from run to run.
//   Out arguments "&msg", "&ps", "&rect", "&pfd", ...; input structures by
//               content: RECT {0, 0, 640, 480}, MSG {hwnd1, WM_PAINT, 0, 0},
//               PIXELFORMATDESCRIPTOR {flags=0x25, color=24, depth=32} (with
//               ", stencil=8" only when non-zero), LOGPALETTE
//               {version=0x300, entries=256}, WNDCLASS
//               {class="GLPanel", style=0x20}.
//   OpenGL      floats with %g ("glVertex3fv(1, 2.5, -3)"), enums by name for
//               the ones the component uses, else hex; masks joined with " | "
//               ("glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)");
//               strings as results: glGetString(GL_EXTENSIONS) = "GL_EXT_a".
// More entries, as they read:
//   CreateWindowEx(0x0, "GLPanel", "", 0x50000000, 0, 0, 640, 480, hwnd1, NULL, NULL, ptr) = hwnd2
//   SendMessage(hwnd1, WM_CLOSE, 0, 0) = 0        PostQuitMessage(0)
//   GetMessage(&msg, NULL, 0, 0) = TRUE           DispatchMessage({hwnd1, WM_PAINT, 0, 0}) = 0
//   ChoosePixelFormat(hdc1, {flags=0x25, color=24, depth=32}) = 3
//   CreatePalette({version=0x300, entries=256}) = hpal1
//   SelectPalette(hdc1, hpal1, FALSE) = hpal0
//   glOrtho(-19, 19, -10, 10, -10, 10)            glGetString(GL_EXTENSIONS) = NULL
//   WGL attribute lists by name, flags and profile masks in hex; entry points as "ptr":
//   wglCreateContextAttribsARB(hdc1, NULL, {WGL_CONTEXT_MAJOR_VERSION_ARB=3, WGL_CONTEXT_PROFILE_MASK_ARB=0x1}) = hglrc2
//   wglGetProcAddress("glGenBuffers") = ptr      wglSwapIntervalEXT(0) = TRUE
#pragma once

#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "winapi.h"

// <X11/Xlib.h> defines Bool as a macro, and a program may include it first.
#pragma push_macro("Bool")
#undef Bool

namespace platform {

class CallLog {
 public:
  bool enabled() const { return enabled_; }
  // While enabled it also records Set8087CW (fpu_control.h).
  void enable(bool on);

  // Reserves the entry for a call when it starts, so that calls made while it
  // runs (a window procedure, say) come after it; finish() adds the result.
  std::size_t begin(std::string call);
  void finish(std::size_t entry, std::string_view result);
  void append(std::string entry);

  std::vector<std::string> entries() const;
  // Entries whose text starts with one of the prefixes, in order.
  std::vector<std::string> entriesStartingWith(std::initializer_list<std::string_view> prefixes) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
  bool enabled_ = false;
};

CallLog& Log();

// Stable readable names for handles in the log: "hwnd1", "hdc2", "NULL", ...
std::string HandleName(const void* handle);
std::string Hex(unsigned long long value);
std::string Bool(WINBOOL value);

using CallArguments = std::vector<std::string>;

// Records one call from start to finish:
//   Traced call("GetDC", [&] { return CallArguments{HandleName(hwnd)}; });
//   return call.returns(result, HandleName);
// The arguments and the result are formatted only while the log records, so
// a program that never reads the log does not pay for it.
class Traced {
 public:
  template <class FormatArguments>
  Traced(const char* function, FormatArguments&& arguments) {
    if (Log().enabled()) start(function, arguments());
  }
  ~Traced();
  Traced(const Traced&) = delete;
  Traced& operator=(const Traced&) = delete;

  // The result as shown: a fixed text, or the value through a formatter.
  template <class T>
  T returns(T value, std::string_view shown) {
    if (active_) result_ = shown;
    return value;
  }
  template <class T, class Formatter>
    requires std::is_invocable_r_v<std::string, Formatter, T>
  T returns(T value, Formatter&& format) {
    if (active_) result_ = format(value);
    return value;
  }

 private:
  void start(const char* function, const CallArguments& arguments);

  std::size_t entry_ = 0;
  bool active_ = false;
  std::string result_;
};

}  // namespace platform

#pragma pop_macro("Bool")
