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

// <windows.h> names its narrow and wide functions through macros. Where the
// class library uses one of those names for something of its own, the macro
// would rename that too, in some files and not in others: such names become
// ordinary functions here.
#undef GetObject
#undef RegisterClass
inline ATOM RegisterClass(const WNDCLASSA* wndClass) { return RegisterClassA(wndClass); }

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
