// The platform API on Windows: the real one. The class library, the component
// and the program include "winapi.h"; on Windows that is <windows.h> in its
// narrow-character form, with user32, gdi32 and opengl32 behind it.
#pragma once

#ifdef UNICODE
#error "The project calls the narrow-character (A) functions: build without UNICODE."
#endif
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max stay functions
#endif
#include <windows.h>

#include <string>

// <windows.h> names its narrow and wide functions through macros. Where the
// class library uses one of those names for something of its own, the macro
// would rename that too, in some files and not in others: such names become
// ordinary functions here.
#undef GetObject
#undef RegisterClass

// Windows are of wide-character classes, and messages are taken and
// dispatched in their wide form, so that WM_CHAR reaches a window procedure
// in UTF-16 as USER's TranslateMessage made it: the narrow forms would turn
// each character into the ANSI code page's, '?' where it has none. Class
// names, window names and captions stay narrow strings, which USER widens.
inline ATOM RegisterClass(const WNDCLASSA* wndClass) {
  auto widen = [](const char* text, std::wstring& wide) -> const wchar_t* {
    if (!text || IS_INTRESOURCE(text)) return reinterpret_cast<const wchar_t*>(text);
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    wide.assign(length > 0 ? static_cast<size_t>(length) : 1, L'\0');
    if (length > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    return wide.c_str();
  };
  std::wstring className, menuName;
  WNDCLASSW wide{};
  wide.style = wndClass->style;
  wide.lpfnWndProc = wndClass->lpfnWndProc;
  wide.cbClsExtra = wndClass->cbClsExtra;
  wide.cbWndExtra = wndClass->cbWndExtra;
  wide.hInstance = wndClass->hInstance;
  wide.hIcon = wndClass->hIcon;
  wide.hCursor = wndClass->hCursor;
  wide.hbrBackground = wndClass->hbrBackground;
  wide.lpszMenuName = widen(wndClass->lpszMenuName, menuName);
  wide.lpszClassName = widen(wndClass->lpszClassName, className);
  return RegisterClassW(&wide);
}
#undef DefWindowProc
inline LRESULT CALLBACK DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}
#undef GetMessage
inline BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last) { return GetMessageW(msg, hwnd, first, last); }
#undef PeekMessage
inline BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove) {
  return PeekMessageW(msg, hwnd, first, last, remove);
}
#undef DispatchMessage
inline LRESULT DispatchMessage(const MSG* msg) { return DispatchMessageW(msg); }

// MessageBoxA, except in a program that runs unattended (it renders to a
// file): there the box is one line on stderr, answered IDOK, as the headless
// driver has it (host-windows/message_box.cpp).
#undef MessageBox
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
namespace platform {
void SetUnattendedMessageBoxes(bool value);
}

// The signed coordinates of a mouse message, as <windowsx.h> gives them; that
// header's many other macros are not wanted here.
#ifndef GET_X_LPARAM
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))
#endif
