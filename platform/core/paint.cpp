// Painting: update regions, WM_PAINT and WM_ERASEBKGND, BeginPaint and
// EndPaint, and the exposures drivers report.
//
// Differences from Windows worth knowing:
// - Only windows that are visible together with all their ancestors collect
//   an update region; showing a window invalidates it and its visible
//   descendants.
// - The update region is kept as its bounding rectangle.
#include "paint.h"

#include <vector>

#include "window_tree.h"

using platform::Bool;
using platform::CallArguments;
using platform::HandleName;
using platform::Traced;
using namespace platform::core;

namespace platform::core {

namespace {

bool Contains(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

void ValidateInternal(Window* window, const RECT* rect) {
  if (!window->invalid) return;
  RECT& bad = window->invalidRect;
  if (!rect || Contains(*rect, bad)) {
    window->invalid = false;
    window->eraseNeeded = false;
    bad = RECT{};
    return;
  }
  // A rectangle spanning the whole width (height) trims the top or bottom
  // (left or right); anything else leaves the bounding rectangle as it is.
  if (rect->left <= bad.left && rect->right >= bad.right) {
    if (rect->top <= bad.top && rect->bottom > bad.top) bad.top = rect->bottom;
    else if (rect->bottom >= bad.bottom && rect->top < bad.bottom) bad.bottom = rect->top;
  } else if (rect->top <= bad.top && rect->bottom >= bad.bottom) {
    if (rect->left <= bad.left && rect->right > bad.left) bad.left = rect->right;
    else if (rect->right >= bad.right && rect->left < bad.right) bad.right = rect->left;
  }
}

HDC BeginPaintInternal(HWND hwnd, PAINTSTRUCT* paint) {
  Window* window = FindWindow(hwnd);
  if (!window || !paint) return nullptr;
  HDC hdc = GetDCInternal(hwnd);
  if (!hdc) return nullptr;
  *paint = PAINTSTRUCT{};
  paint->hdc = hdc;
  if (window->invalid) paint->rcPaint = window->invalidRect;
  const bool erase = window->invalid && window->eraseNeeded;
  // The update region is taken now, so that drawing which invalidates again
  // asks for a new paint.
  window->invalid = false;
  window->eraseNeeded = false;
  window->invalidRect = RECT{};
  if (erase) {
    paint->fErase = SendInternal(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE
                                                                                         : TRUE;
  }
  return hdc;
}

BOOL EndPaintInternal(HWND hwnd, const PAINTSTRUCT* paint) {
  if (!FindWindow(hwnd) || !paint) return FALSE;
  ReleaseDCInternal(hwnd, paint->hdc);
  return TRUE;
}

}  // namespace

void InvalidateInternal(HWND hwnd, const RECT* rect, bool erase) {
  Window* window = FindWindow(hwnd);
  if (!window || !EffectivelyVisible(window)) return;
  const RECT client{0, 0, window->clientWidth, window->clientHeight};
  RECT area = client;
  if (rect && !IntersectRect(&area, rect, &client)) return;
  if (IsRectEmpty(&area)) return;
  if (window->invalid) UnionRect(&window->invalidRect, &window->invalidRect, &area);
  else window->invalidRect = area;
  window->invalid = true;
  window->eraseNeeded = window->eraseNeeded || erase;
  // A GetMessage blocked on another thread has a paint to synthesize now.
  if (S().driver) S().driver->wake();
}

void InvalidateVisibleTree(HWND root) {
  std::vector<HWND> order;
  Preorder(root, order);
  for (HWND hwnd : order) InvalidateInternal(hwnd, nullptr, true);
}

void ClearUpdateRegions(HWND root) {
  std::vector<HWND> order;
  Preorder(root, order);
  for (HWND hwnd : order) ValidateInternal(FindWindow(hwnd), nullptr);
}

HWND FindWindowToPaint(HWND root) {
  std::vector<HWND> order;
  if (root) {
    Preorder(root, order);
  } else {
    for (HWND top : S().topLevel) Preorder(top, order);
  }
  for (HWND hwnd : order) {
    Window* window = FindWindow(hwnd);
    if (window && window->invalid && EffectivelyVisible(window)) return hwnd;
  }
  return nullptr;
}

bool DefPaintProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  (void)lParam;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      if (BeginPaintInternal(hwnd, &paint)) EndPaintInternal(hwnd, &paint);
      *result = 0;
      return true;
    }
    case WM_ERASEBKGND: {
      *result = 0;
      Window* window = FindWindow(hwnd);
      if (!window || !window->background) return true;
      const RECT client{0, 0, window->clientWidth, window->clientHeight};
      HBRUSH brush = window->background;
      HDC hdc = reinterpret_cast<HDC>(wParam);
      if (S().dcs.find(hdc)) {
        FillInternal(hdc, client, brush);
      } else {
        hdc = GetDCInternal(hwnd);
        FillInternal(hdc, client, brush);
        ReleaseDCInternal(hwnd, hdc);
      }
      *result = 1;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace platform::core

// ---------------------------------------------------------------------------
// What drivers report

void platform::NotifyExposed(HWND hwnd, const RECT& clientArea) {
  CoreGuard guard(Mutex());
  InvalidateInternal(hwnd, &clientArea, true);
}

// ---------------------------------------------------------------------------
// The API

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  Traced call("InvalidateRect", [&] {
    return CallArguments{HandleName(hwnd), RectText(rect), Bool(erase)};
  });
  CoreGuard guard(Mutex());
  if (!FindWindow(hwnd)) return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE), Bool);
  InvalidateInternal(hwnd, rect, erase != FALSE);
  return call.returns(TRUE, Bool);
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  Traced call("ValidateRect", [&] { return CallArguments{HandleName(hwnd), RectText(rect)}; });
  CoreGuard guard(Mutex());
  Window* window = FindWindow(hwnd);
  if (!window) return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE), Bool);
  ValidateInternal(window, rect);
  return call.returns(TRUE, Bool);
}

BOOL UpdateWindow(HWND hwnd) {
  Traced call("UpdateWindow", [&] { return CallArguments{HandleName(hwnd)}; });
  CoreGuard guard(Mutex());
  if (!FindWindow(hwnd)) return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE), Bool);
  std::vector<HWND> order;
  Preorder(hwnd, order);
  for (HWND each : order) {
    Window* window = FindWindow(each);
    if (window && window->invalid && EffectivelyVisible(window)) {
      SendInternal(each, WM_PAINT, 0, 0);
    }
  }
  return call.returns(TRUE, Bool);
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  Traced call("BeginPaint", [&] { return CallArguments{HandleName(hwnd), OutText(paint, "ps")}; });
  CoreGuard guard(Mutex());
  if (!FindWindow(hwnd)) return call.returns(Fail<HDC>(ERROR_INVALID_WINDOW_HANDLE, nullptr), HandleName);
  if (!paint) return call.returns(Fail<HDC>(ERROR_INVALID_PARAMETER, nullptr), HandleName);
  const HDC hdc = BeginPaintInternal(hwnd, paint);
  return call.returns(hdc ? hdc : Fail<HDC>(ERROR_NOT_ENOUGH_MEMORY, nullptr), HandleName);  // no DC handle left
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  Traced call("EndPaint", [&] { return CallArguments{HandleName(hwnd), OutText(paint, "ps")}; });
  CoreGuard guard(Mutex());
  if (!FindWindow(hwnd)) return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE), Bool);
  if (!paint) return call.returns(Fail(ERROR_INVALID_PARAMETER, FALSE), Bool);
  const BOOL done = EndPaintInternal(hwnd, paint);
  return call.returns(done, Bool);
}
