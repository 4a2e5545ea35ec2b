// Painting, as the rest of the core reaches it: the update regions, which
// window a WM_PAINT is for, and what DefWindowProc does with WM_PAINT and
// WM_ERASEBKGND. Only platform/core includes this; the lock is held
// throughout.
#pragma once

#include <vector>

#include "internal.h"

namespace platform::core {

// Which children an invalidation reaches under its area: none, the visible
// ones unless the window has WS_CLIPCHILDREN (as InvalidateRect does), or
// all visible descendants (as a window that redraws whole does).
enum class Children { None, UnlessClipped, All };

// Adds the rectangle (the whole client area for null) to the window's update
// region when the window is visible with all its ancestors, and to its
// children's as `children` says.
void InvalidateInternal(HWND hwnd, const RECT* rect, bool erase, Children children);
// The part of `was` (the window's outer rectangle before, in its parent's
// client area) that `now` (null: nothing) does not cover is the parent's to
// paint and erase again. Nothing for a top-level window.
void InvalidateParentUnder(HWND hwnd, const RECT& was, const RECT* now);
// Sends WM_ERASEBKGND now to the window if its erase is pending, then to its
// children likewise when it has WS_CLIPCHILDREN, as USER erases inside
// ShowWindow, SetWindowPos and MoveWindow. An erase nobody answered shows in
// the coming BeginPaint's fErase.
void EraseNow(HWND hwnd);
// The bounding rectangle of what of `area` no hole covers (empty if they
// cover all of it).
RECT BoundsOfDifference(const RECT& area, const std::vector<RECT>& holes);
// The window and its descendants that are visible invalidate all of their
// client areas, as a window that is shown does.
void InvalidateVisibleTree(HWND root);
// The window and its descendants have nothing left to paint, as a window that
// is hidden does.
void ClearUpdateRegions(HWND root);
// The first window, parents first, that is visible and has something to
// paint: in the tree under root, or in all windows for null.
HWND FindWindowToPaint(HWND root);

// What DefWindowProc does with the paint messages; false for other messages.
bool DefPaintProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

}  // namespace platform::core
