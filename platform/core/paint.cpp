// Painting: update regions, WM_PAINT and WM_ERASEBKGND, BeginPaint and
// EndPaint, and the exposures drivers report.
//
// As USER does: invalidating a window without WS_CLIPCHILDREN invalidates
// its visible children under the area too (its background covers them); a
// WS_CLIPCHILDREN window's paint area leaves its visible children out; the
// position path (showing, hiding, moving, sizing) erases at once what it
// made invalid (EraseNow), and BeginPaint erases only what still waits.
//
// Differences from Windows worth knowing:
// - Only windows that are visible together with all their ancestors collect
//   an update region; showing a window invalidates it and its visible
//   descendants.
// - The update region is kept as its bounding rectangle, and the area a
//   window's children leave out of it as that area's bounding rectangle.
#include "paint.h"

#include <algorithm>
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
    window->eraseUnanswered = false;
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

// The children a window's paint leaves out: its visible children when it has
// WS_CLIPCHILDREN, as outer rectangles in its client area.
std::vector<RECT> ClippedChildren(const Window& window) {
  std::vector<RECT> covered;
  if (!(window.style & WS_CLIPCHILDREN)) return covered;
  for (HWND hwnd : window.children) {
    const Window* child = FindWindow(hwnd);
    if (child && child->visible) covered.push_back(child->bounds);
  }
  return covered;
}

// The bounding rectangle of what its update region leaves to the window
// itself to draw; empty when its children cover all of it.
RECT PaintArea(const Window& window) {
  if (!window.invalid) return RECT{};
  return BoundsOfDifference(window.invalidRect, ClippedChildren(window));
}

HDC BeginPaintInternal(HWND hwnd, PAINTSTRUCT* paint) {
  Window* window = FindWindow(hwnd);
  if (!window || !paint) return nullptr;
  HDC hdc = GetDCInternal(hwnd);
  if (!hdc) return nullptr;
  *paint = PAINTSTRUCT{};
  paint->hdc = hdc;
  paint->rcPaint = PaintArea(*window);
  const bool erase = window->invalid && window->eraseNeeded;
  bool unanswered = window->invalid && window->eraseUnanswered;
  // The update region is taken now, so that drawing which invalidates again
  // asks for a new paint.
  window->invalid = false;
  window->eraseNeeded = false;
  window->eraseUnanswered = false;
  window->invalidRect = RECT{};
  // Nothing to erase where the children cover everything: no message, and
  // the caller is told the background is still its own to draw.
  if (erase && IsRectEmpty(&paint->rcPaint)) unanswered = true;
  else if (erase) unanswered = SendInternal(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) == 0;
  paint->fErase = unanswered ? TRUE : FALSE;
  return hdc;
}

BOOL EndPaintInternal(HWND hwnd, const PAINTSTRUCT* paint) {
  if (!FindWindow(hwnd) || !paint) return FALSE;
  ReleaseDCInternal(hwnd, paint->hdc);
  return TRUE;
}

void InvalidateWithChildren(Window* window, const RECT& area, bool erase, Children children) {
  if (window->invalid) UnionRect(&window->invalidRect, &window->invalidRect, &area);
  else window->invalidRect = area;
  window->invalid = true;
  window->eraseNeeded = window->eraseNeeded || erase;
  if (children == Children::None) return;
  if (children == Children::UnlessClipped && (window->style & WS_CLIPCHILDREN)) return;
  const std::vector<HWND> handles = window->children;
  for (HWND hwnd : handles) {
    Window* child = FindWindow(hwnd);
    if (!child || !child->visible) continue;
    const POINT origin = ClientOrigin(*child);
    const RECT childClient{origin.x, origin.y, origin.x + child->clientWidth,
                           origin.y + child->clientHeight};
    RECT under{};
    if (!IntersectRect(&under, &area, &childClient)) continue;
    under = RECT{under.left - origin.x, under.top - origin.y, under.right - origin.x,
                 under.bottom - origin.y};
    InvalidateWithChildren(child, under, erase, children);
  }
}

}  // namespace

RECT BoundsOfDifference(const RECT& area, const std::vector<RECT>& holes) {
  if (IsRectEmpty(&area)) return RECT{};
  // The holes' edges cut the area into cells, each wholly inside or wholly
  // outside every hole; the answer bounds the cells no hole covers.
  std::vector<LONG> xs{area.left, area.right};
  std::vector<LONG> ys{area.top, area.bottom};
  for (const RECT& hole : holes) {
    for (LONG x : {hole.left, hole.right})
      if (x > area.left && x < area.right) xs.push_back(x);
    for (LONG y : {hole.top, hole.bottom})
      if (y > area.top && y < area.bottom) ys.push_back(y);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  RECT bounds{};
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      const RECT cell{xs[i], ys[j], xs[i + 1], ys[j + 1]};
      const bool covered = std::any_of(holes.begin(), holes.end(),
                                       [&cell](const RECT& hole) { return Contains(hole, cell); });
      if (covered) continue;
      if (IsRectEmpty(&bounds)) bounds = cell;
      else UnionRect(&bounds, &bounds, &cell);
    }
  }
  return bounds;
}

void InvalidateInternal(HWND hwnd, const RECT* rect, bool erase, Children children) {
  Window* window = FindWindow(hwnd);
  if (!window || !EffectivelyVisible(window)) return;
  const RECT client{0, 0, window->clientWidth, window->clientHeight};
  RECT area = client;
  if (rect && !IntersectRect(&area, rect, &client)) return;
  if (IsRectEmpty(&area)) return;
  InvalidateWithChildren(window, area, erase, children);
  // A GetMessage blocked on another thread has a paint to synthesize now.
  if (S().driver) S().driver->wake();
}

void InvalidateParentUnder(HWND hwnd, const RECT& was, const RECT* now) {
  const Window* window = FindWindow(hwnd);
  if (!window || !window->parent) return;
  std::vector<RECT> stillCovered;
  if (now) stillCovered.push_back(*now);
  const RECT uncovered = BoundsOfDifference(was, stillCovered);
  if (!IsRectEmpty(&uncovered)) {
    InvalidateInternal(window->parent, &uncovered, true, Children::UnlessClipped);
  }
}

void EraseNow(HWND hwnd) {
  Window* window = FindWindow(hwnd);
  if (!window || !EffectivelyVisible(window)) return;
  if (window->invalid && window->eraseNeeded) {
    window->eraseNeeded = false;
    const RECT own = PaintArea(*window);
    if (IsRectEmpty(&own)) {
      window->eraseUnanswered = true;  // nothing of its own shows: no message
    } else {
      HDC hdc = GetDCInternal(hwnd);
      const bool answered = hdc && SendInternal(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) != 0;
      if (hdc) ReleaseDCInternal(hwnd, hdc);
      window = FindWindow(hwnd);
      if (!window) return;
      window->eraseUnanswered = !answered;
    }
  }
  // The children of a window without WS_CLIPCHILDREN erase when they paint,
  // after their parent has drawn over them.
  if (!(window->style & WS_CLIPCHILDREN)) return;
  const std::vector<HWND> children = window->children;
  for (HWND child : children) EraseNow(child);
}

void InvalidateVisibleTree(HWND root) {
  std::vector<HWND> order;
  Preorder(root, order);
  for (HWND hwnd : order) InvalidateInternal(hwnd, nullptr, true, Children::None);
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
  // The display reports each window it exposes on its own.
  InvalidateInternal(hwnd, &clientArea, true, Children::None);
}

// ---------------------------------------------------------------------------
// The API

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  Traced call("InvalidateRect", [&] {
    return CallArguments{HandleName(hwnd), RectText(rect), Bool(erase)};
  });
  CoreGuard guard(Mutex());
  if (!FindWindow(hwnd)) return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE), Bool);
  InvalidateInternal(hwnd, rect, erase != FALSE, Children::UnlessClipped);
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
