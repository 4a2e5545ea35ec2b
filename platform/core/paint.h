// Painting, as the rest of the core reaches it: the update regions, which
// window a WM_PAINT is for, and what DefWindowProc does with WM_PAINT and
// WM_ERASEBKGND. Only platform/core includes this; the lock is held
// throughout.
#pragma once

#include "internal.h"

namespace platform::core {

// Adds the rectangle (the whole client area for null) to the window's update
// region when the window is visible with all its ancestors.
void InvalidateInternal(HWND hwnd, const RECT* rect, bool erase);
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
