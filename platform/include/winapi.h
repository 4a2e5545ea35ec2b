// The Windows-shaped platform API: USER, GDI and WGL as the component and the
// program use them. Our own declarations, with the real platform's values
// (message numbers, flags, structure sizes), so that form files, tests and a
// later Windows build agree. On Windows this header gives way to <windows.h>.
//
// Everything here runs on a driver chosen at start (see platform_driver.h):
// a display (X11 + GLX), a headless renderer (EGL) or the recording driver
// used by unit tests.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Basic types

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
// BOOL is an int, as the real platform's. <X11/Xmd.h> declares a BOOL of its
// own (an unsigned char) in the global namespace, and a program may include
// both, in either order: so this one is declared in an inline namespace (seen
// as ::BOOL wherever Xmd.h's is not), and the API's own declarations name it
// WINBOOL, which nothing else declares.
using WINBOOL = int;
inline namespace winapi_bool {
using BOOL = WINBOOL;
}
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ATOM = WORD;
using COLORREF = DWORD;

constexpr WINBOOL FALSE = 0;
constexpr WINBOOL TRUE = 1;

// Handles are opaque: distinct pointer types, null meaning none.
#define GLPANEL_DECLARE_HANDLE(name) \
  struct name##__;                   \
  using name = name##__*
GLPANEL_DECLARE_HANDLE(HWND);
GLPANEL_DECLARE_HANDLE(HDC);
GLPANEL_DECLARE_HANDLE(HGLRC);
GLPANEL_DECLARE_HANDLE(HPALETTE);
GLPANEL_DECLARE_HANDLE(HBRUSH);
GLPANEL_DECLARE_HANDLE(HINSTANCE);
GLPANEL_DECLARE_HANDLE(HMENU);
GLPANEL_DECLARE_HANDLE(HICON);
GLPANEL_DECLARE_HANDLE(HCURSOR);
#undef GLPANEL_DECLARE_HANDLE
using HGDIOBJ = void*;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
         (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
  return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}

struct POINT {
  LONG x;
  LONG y;
};

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// ---------------------------------------------------------------------------
// Messages

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
constexpr UINT WM_PALETTECHANGED = 0x0311;
constexpr UINT WM_USER = 0x0400;

// WM_SIZE's wParam
constexpr WPARAM SIZE_RESTORED = 0;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

// GetLastError codes. A failing call sets the one Windows gives for that
// failure; a call that succeeds leaves the code as it was.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;          // no such DC, GDI object or context
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;       // no handle left to make the object
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;      // a value out of range, a required pointer null
constexpr DWORD ERROR_BUSY = 170;                  // a context current on another thread
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;     // WS_CHILD without a parent
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_INVALID_INDEX = 1413;        // a window value the index does not name
constexpr DWORD ERROR_DC_NOT_FOUND = 1425;
constexpr DWORD ERROR_NO_SYSTEM_RESOURCES = 1450;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;  // a cursor that is not a standard shape
constexpr DWORD ERROR_INVALID_PIXEL_FORMAT = 2000;
constexpr DWORD ERROR_INVALID_OPERATION = 4317;
// The window system's connection is gone: GetMessage returns -1 with this.
constexpr DWORD ERROR_CONNECTION_ABORTED = 1236;

// PeekMessage's removal flags
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// ---------------------------------------------------------------------------
// Window classes and windows

// The calling convention of functions the system calls back (window
// procedures). It matters on 32-bit Windows only; here it is the default one.
#define CALLBACK
using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  const char* lpszMenuName;
  const char* lpszClassName;
};
using WNDCLASS = WNDCLASSA;

struct CREATESTRUCTA {
  void* lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  const char* lpszName;
  const char* lpszClass;
  DWORD dwExStyle;
};
using CREATESTRUCT = CREATESTRUCTA;

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                      WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

constexpr int GWLP_USERDATA = -21;

// SetWindowPos flags
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;

// ShowWindow commands
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;  // shown as SW_SHOW: the drivers keep no minimized state
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;

// ---------------------------------------------------------------------------
// Painting and GDI objects

struct PAINTSTRUCT {
  HDC hdc;
  WINBOOL fErase;
  RECT rcPaint;
  WINBOOL fRestore;
  WINBOOL fIncUpdate;
  BYTE rgbReserved[32];
};

constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_BTNFACE = 15;

// ---------------------------------------------------------------------------
// Pixel formats

struct PIXELFORMATDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits;
  BYTE cRedShift;
  BYTE cGreenBits;
  BYTE cGreenShift;
  BYTE cBlueBits;
  BYTE cBlueShift;
  BYTE cAlphaBits;
  BYTE cAlphaShift;
  BYTE cAccumBits;
  BYTE cAccumRedBits;
  BYTE cAccumGreenBits;
  BYTE cAccumBlueBits;
  BYTE cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask;
  DWORD dwVisibleMask;
  DWORD dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "the descriptor's size is part of the API");

constexpr DWORD PFD_DOUBLEBUFFER = 0x00000001;
constexpr DWORD PFD_STEREO = 0x00000002;
constexpr DWORD PFD_DRAW_TO_WINDOW = 0x00000004;
constexpr DWORD PFD_DRAW_TO_BITMAP = 0x00000008;
constexpr DWORD PFD_SUPPORT_GDI = 0x00000010;
constexpr DWORD PFD_SUPPORT_OPENGL = 0x00000020;
constexpr DWORD PFD_GENERIC_FORMAT = 0x00000040;
constexpr DWORD PFD_NEED_PALETTE = 0x00000080;
constexpr DWORD PFD_NEED_SYSTEM_PALETTE = 0x00000100;
constexpr DWORD PFD_DOUBLEBUFFER_DONTCARE = 0x40000000;
constexpr DWORD PFD_STEREO_DONTCARE = 0x80000000;
constexpr DWORD PFD_DEPTH_DONTCARE = 0x20000000;

constexpr BYTE PFD_TYPE_RGBA = 0;
constexpr BYTE PFD_TYPE_COLORINDEX = 1;
constexpr BYTE PFD_MAIN_PLANE = 0;

// ---------------------------------------------------------------------------
// Palettes

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};

struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];  // palNumEntries entries follow in one allocation
};

// ---------------------------------------------------------------------------
// Message boxes

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr int IDOK = 1;

// ---------------------------------------------------------------------------
// USER: classes, windows and messages

ATOM RegisterClass(const WNDCLASS* wndClass);
WINBOOL UnregisterClass(const char* className, HINSTANCE instance);
WINBOOL GetClassInfo(HINSTANCE instance, const char* className, WNDCLASS* wndClass);

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                    int x, int y, int width, int height, HWND parent, HMENU menu,
                    HINSTANCE instance, void* param);
WINBOOL DestroyWindow(HWND hwnd);
WINBOOL IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd);
WINBOOL ShowWindow(HWND hwnd, int command);
WINBOOL IsWindowVisible(HWND hwnd);
WINBOOL SetWindowText(HWND hwnd, const char* text);
WINBOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
WINBOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, WINBOOL repaint);
// The outer rectangle in screen coordinates, for child windows too.
WINBOOL GetWindowRect(HWND hwnd, RECT* rect);
WINBOOL GetClientRect(HWND hwnd, RECT* rect);
// Converts points from one window's client coordinates to another's; a null
// window stands for the screen. Returns the horizontal offset added in the low
// word and the vertical one in the high word; 0 for an unknown window.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);

// Rectangle arithmetic. It touches no window, so the call log leaves it out.
// The overlap of a and b; FALSE, and {0, 0, 0, 0}, when they do not overlap.
WINBOOL IntersectRect(RECT* result, const RECT* a, const RECT* b);
// The smallest rectangle holding a and b, an empty one counting for nothing;
// FALSE, and {0, 0, 0, 0}, when both are empty.
WINBOOL UnionRect(RECT* result, const RECT* a, const RECT* b);
// Whether the rectangle has no area: right <= left or bottom <= top.
WINBOOL IsRectEmpty(const RECT* rect);
using LONG_PTR = std::intptr_t;
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
WINBOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Returns 0 for WM_QUIT, -1 on error, otherwise non-zero. With nothing
// pending it waits until something comes: a message posted from any thread,
// input, a paint, a timer's tick or the quit. Once the window
// system is gone it returns -1 at once, and PeekMessage and WaitMessage
// return FALSE at once, each with GetLastError() giving
// ERROR_CONNECTION_ABORTED.
WINBOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
WINBOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// The calling thread's last error code, as the calls above set it.
DWORD GetLastError();
void SetLastError(DWORD error);
WINBOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

WINBOOL InvalidateRect(HWND hwnd, const RECT* rect, WINBOOL erase);
WINBOOL ValidateRect(HWND hwnd, const RECT* rect);
WINBOOL UpdateWindow(HWND hwnd);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
WINBOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
DWORD GetSysColor(int index);

// ---------------------------------------------------------------------------
// GDI: device contexts, brushes, pixel formats, palettes, presenting

HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HWND WindowFromDC(HDC hdc);

HBRUSH CreateSolidBrush(COLORREF color);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
WINBOOL DeleteObject(HGDIOBJ object);

int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* wanted);
WINBOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* descriptor);
int GetPixelFormat(HDC hdc);
// Fills *descriptor (when not null) and returns how many formats the device offers; 0 on error.
int DescribePixelFormat(HDC hdc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor);

HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, WINBOOL forceBackground);
UINT RealizePalette(HDC hdc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);

WINBOOL SwapBuffers(HDC hdc);

// ---------------------------------------------------------------------------
// WGL. The current binding (context and device context) belongs to the calling thread.

HGLRC wglCreateContext(HDC hdc);
WINBOOL wglDeleteContext(HGLRC context);
WINBOOL wglMakeCurrent(HDC hdc, HGLRC context);
HGLRC wglGetCurrentContext();
HDC wglGetCurrentDC();
// Makes SECOND share the objects (display lists, textures, buffers, shaders)
// of FIRST; SECOND must not have been made current yet nor share with any
// context already. Their pixel formats may differ.
WINBOOL wglShareLists(HGLRC first, HGLRC second);

// An entry point as wglGetProcAddress returns it: cast it to the function's
// own type (the PFN...PROC types of <GL/glext.h> and "winapi_wgl.h").
using PROC = std::intptr_t (*)();
// An OpenGL function beyond version 1.1, or a WGL extension function of
// "winapi_wgl.h", as the calling thread's current context offers it. Null
// when no context is current, for a name the context does not know, and for
// the OpenGL 1.1 functions, which the GL library exports by name.
PROC wglGetProcAddress(const char* name);

#include "winapi_input.h"
