// The input half of the Windows-shaped API: mouse, keyboard, focus, capture,
// cursors and timers, with the real platform's values. winapi.h includes it;
// include winapi.h, not this (it is complete on its own all the same).
#pragma once

#include "winapi.h"

// ---------------------------------------------------------------------------
// Messages (WM_KEYDOWN, WM_TIMER and WM_LBUTTONDOWN are in winapi.h)

constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_DEADCHAR = 0x0103;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_SYSDEADCHAR = 0x0107;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_MOUSEHWHEEL = 0x020E;
constexpr UINT WM_CAPTURECHANGED = 0x0215;

constexpr UINT WM_KEYFIRST = WM_KEYDOWN;
constexpr UINT WM_KEYLAST = 0x0109;
constexpr UINT WM_MOUSEFIRST = WM_MOUSEMOVE;
constexpr UINT WM_MOUSELAST = WM_MOUSEHWHEEL;

// WM_ACTIVATE's wParam
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM WA_CLICKACTIVE = 2;

// WM_SETCURSOR's hit-test code (low word of lParam)
constexpr WORD HTCLIENT = 1;

// The key state in a mouse message's wParam
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

// One notch of a wheel
constexpr int WHEEL_DELTA = 120;

constexpr DWORD WS_DISABLED = 0x08000000;

// Mouse coordinates: signed 16-bit halves of lParam.
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lp))); }
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lp))); }
constexpr short GET_WHEEL_DELTA_WPARAM(WPARAM wp) { return static_cast<short>(HIWORD(wp)); }
constexpr WORD GET_KEYSTATE_WPARAM(WPARAM wp) { return LOWORD(wp); }

// ---------------------------------------------------------------------------
// Virtual keys

constexpr UINT VK_LBUTTON = 0x01;
constexpr UINT VK_RBUTTON = 0x02;
constexpr UINT VK_MBUTTON = 0x04;
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_MENU = 0x12;  // Alt
constexpr UINT VK_PAUSE = 0x13;
constexpr UINT VK_CAPITAL = 0x14;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21;  // Page Up
constexpr UINT VK_NEXT = 0x22;   // Page Down
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_INSERT = 0x2D;
constexpr UINT VK_DELETE = 0x2E;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A: the characters themselves.
constexpr UINT VK_F1 = 0x70;
constexpr UINT VK_F12 = 0x7B;
// The punctuation keys, named by where they are on a US keyboard.
constexpr UINT VK_OEM_1 = 0xBA;       // ;:
constexpr UINT VK_OEM_PLUS = 0xBB;    // =+
constexpr UINT VK_OEM_COMMA = 0xBC;   // ,<
constexpr UINT VK_OEM_MINUS = 0xBD;   // -_
constexpr UINT VK_OEM_PERIOD = 0xBE;  // .>
constexpr UINT VK_OEM_2 = 0xBF;       // /?
constexpr UINT VK_OEM_3 = 0xC0;       // `~
constexpr UINT VK_OEM_4 = 0xDB;       // [{
constexpr UINT VK_OEM_5 = 0xDC;       // \|
constexpr UINT VK_OEM_6 = 0xDD;       // ]}
constexpr UINT VK_OEM_7 = 0xDE;       // '"
constexpr UINT VK_OEM_102 = 0xE2;     // the key beside the left Shift on ISO keyboards
// A key that types a character and has no virtual key of its own.
constexpr UINT VK_PACKET = 0xE7;

// ---------------------------------------------------------------------------
// Cursors: the standard shapes, loaded with LoadCursor(NULL, IDC_...)

#define GLPANEL_CURSOR_ID(n) reinterpret_cast<const char*>(static_cast<std::uintptr_t>(n))
inline const char* const IDC_ARROW = GLPANEL_CURSOR_ID(32512);
inline const char* const IDC_IBEAM = GLPANEL_CURSOR_ID(32513);
inline const char* const IDC_WAIT = GLPANEL_CURSOR_ID(32514);
inline const char* const IDC_CROSS = GLPANEL_CURSOR_ID(32515);
inline const char* const IDC_UPARROW = GLPANEL_CURSOR_ID(32516);
inline const char* const IDC_SIZENWSE = GLPANEL_CURSOR_ID(32642);
inline const char* const IDC_SIZENESW = GLPANEL_CURSOR_ID(32643);
inline const char* const IDC_SIZEWE = GLPANEL_CURSOR_ID(32644);
inline const char* const IDC_SIZENS = GLPANEL_CURSOR_ID(32645);
inline const char* const IDC_SIZEALL = GLPANEL_CURSOR_ID(32646);
inline const char* const IDC_NO = GLPANEL_CURSOR_ID(32648);
inline const char* const IDC_HAND = GLPANEL_CURSOR_ID(32649);
inline const char* const IDC_APPSTARTING = GLPANEL_CURSOR_ID(32650);
inline const char* const IDC_HELP = GLPANEL_CURSOR_ID(32651);
#undef GLPANEL_CURSOR_ID

// ---------------------------------------------------------------------------
// Injected input (what automation and tests send as if from the devices)

constexpr DWORD MOUSEEVENTF_MOVE = 0x0001;
constexpr DWORD MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr DWORD MOUSEEVENTF_LEFTUP = 0x0004;
constexpr DWORD MOUSEEVENTF_RIGHTDOWN = 0x0008;
constexpr DWORD MOUSEEVENTF_RIGHTUP = 0x0010;
constexpr DWORD MOUSEEVENTF_MIDDLEDOWN = 0x0020;
constexpr DWORD MOUSEEVENTF_MIDDLEUP = 0x0040;
constexpr DWORD MOUSEEVENTF_WHEEL = 0x0800;
constexpr DWORD KEYEVENTF_EXTENDEDKEY = 0x0001;  // the scan code follows the 0xE0 prefix
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;

using ULONG_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;
using TIMERPROC = void(CALLBACK*)(HWND, UINT, UINT_PTR, DWORD);

// ---------------------------------------------------------------------------
// Functions

// Mouse capture: mouse messages go to this window wherever the pointer is.
HWND SetCapture(HWND hwnd);
WINBOOL ReleaseCapture();
HWND GetCapture();

// Keyboard focus and the active top-level window.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();
WINBOOL EnableWindow(HWND hwnd, WINBOOL enable);  // returns whether it was disabled before
WINBOOL IsWindowEnabled(HWND hwnd);

// The state of a virtual key: the high bit set while it is down.
short GetKeyState(int virtualKey);

UINT GetDoubleClickTime();
WINBOOL SetDoubleClickTime(UINT milliseconds);  // 0 sets the default, 500 ms

// Screen positions; the screen is the coordinate space of top-level windows.
WINBOOL GetCursorPos(POINT* point);
WINBOOL SetCursorPos(int x, int y);  // moves the pointer, as if the user moved it
WINBOOL ClientToScreen(HWND hwnd, POINT* point);
WINBOOL ScreenToClient(HWND hwnd, POINT* point);

HCURSOR LoadCursor(HINSTANCE instance, const char* name);  // standard shapes only (instance NULL)
HCURSOR SetCursor(HCURSOR cursor);

// Input as if from the devices: positions and wheel data as mouse_event takes
// them with MOUSEEVENTF_MOVE relative; the pointer is placed with SetCursorPos.
// Delivered through the driver like real input, in the order sent.
void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extraInfo);
void keybd_event(BYTE virtualKey, BYTE scanCode, DWORD flags, ULONG_PTR extraInfo);

// Timers: WM_TIMER (or a call of proc from DispatchMessage) every elapse ms.
// With a null window the returned identifier is new and names the timer.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
WINBOOL KillTimer(HWND hwnd, UINT_PTR id);

// Blocks until a message is there for the calling thread (a timer due counts).
WINBOOL WaitMessage();
