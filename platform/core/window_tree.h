// The window tree and its geometry, as the rest of the core reads them:
// finding windows, walking the tree, where a window's client area lies, what
// lies under a point, and the sizes windows may take; and sending a message,
// which calls the window's procedure. The bottom of the core's window side:
// it calls only the core's base (internal.h, driver.cpp). Only platform/core
// includes this; the lock is held throughout.
#pragma once

#include <vector>

#include "internal.h"

namespace platform::core {

Window* FindWindow(HWND hwnd);

// Visible together with all its ancestors.
bool EffectivelyVisible(const Window* window);
// Enabled together with all its ancestors; false for null.
bool EnabledWithAncestors(HWND hwnd);
bool IsSelfOrDescendant(HWND ancestor, HWND hwnd);
// The top-level window a window lies in (itself when top-level).
HWND TopLevelOf(HWND hwnd);

// The window and its descendants, parents first or children first.
void Preorder(HWND hwnd, std::vector<HWND>& out);
void Postorder(HWND hwnd, std::vector<HWND>& out);

// The one place the standard frame is applied: every driver lays its windows
// out to match.
void UpdateClientSize(Window& window);
// Where the window's client area starts, in its parent's client area (on the
// screen for a top-level window).
POINT ClientOrigin(const Window& window);
// Where the window's client area starts on the screen; (0, 0) for the screen
// itself and for a window that does not exist.
POINT ClientOriginOnScreen(HWND hwnd);
POINT ToScreen(HWND hwnd, POINT client);
POINT ToClient(HWND hwnd, POINT screen);
// The deepest visible window under a point of the top-level window's client
// area; later children lie on top of earlier ones.
HWND WindowAt(HWND topLevel, POINT client);
// A point as a message's lParam carries it: x in the low word, y in the high.
LPARAM PackPoint(LONG x, LONG y);

// Window sizes as USER takes them (measured under Wine 8): a window the
// user could size (a thick frame, or top-level and no popup) is held to the
// maximum tracking size, the screen plus 12 px each way; a negative size is
// 0. CreateWindowEx keeps any other size, its right and bottom edges stopping
// at the largest coordinate; SetWindowPos and MoveWindow hold every size to
// 32767.
constexpr LONG kMaxMovedSize = 32767;
RECT PlacedBounds(LONG x, LONG y, LONG width, LONG height);
RECT SizedBounds(DWORD style, int x, int y, int width, int height, LONG limit);

// Calls the window's procedure without the core lock (see internal.h); 0 when
// the window is gone or has none.
LRESULT SendInternal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::core
