// The window tree and its geometry: finding windows and walking the tree,
// client areas and coordinates, what lies under a point, the sizes windows
// may take, rectangles, and the calls that only read a window (or its user
// data). Changing the tree (making, showing, moving and destroying windows)
// is window_life.cpp's.
#include "window_tree.h"

#include <algorithm>
#include <cstdint>

using platform::Bool;
using platform::CallArguments;
using platform::HandleName;
using platform::Traced;
using namespace platform::core;

namespace platform::core {

namespace {

bool TracksSize(DWORD style) { return (style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD)); }

// Without a driver the screen counts as 1920 by 1080, which makes the limit 1932 by 1092.
POINT MaxTrackSize() {
  const POINT screen = S().driver ? S().driver->screenSize() : POINT{1920, 1080};
  return POINT{screen.x + 12, screen.y + 12};
}

}  // namespace

// Null for a handle that names no window. The pointer leads into the window table, so look the
// window up again after anything that may run a window procedure, such as SendInternal: a handler
// may have destroyed it.
Window* FindWindow(HWND hwnd) { return S().windows.find(hwnd); }

// Only reaching a visible window without a parent gives true. A null window, or a chain whose
// parent is no longer found, falls out of the loop and counts as hidden.
bool EffectivelyVisible(const Window* window) {
  for (; window; window = FindWindow(window->parent)) {
    if (!window->visible) return false;
    if (!window->parent) return true;
  }
  return false;
}

bool EnabledWithAncestors(HWND hwnd) {
  for (Window* window = FindWindow(hwnd); window; window = FindWindow(window->parent))
    if (window->style & WS_DISABLED) return false;
  return hwnd != nullptr;
}

// Climbs from hwnd instead of searching down from ancestor, so the cost is the depth of the tree.
// An hwnd that names no window gives false.
bool IsSelfOrDescendant(HWND ancestor, HWND hwnd) {
  for (Window* window = FindWindow(hwnd); window; window = FindWindow(window->parent)) {
    if (window->handle == ancestor) return true;
  }
  return false;
}

HWND TopLevelOf(HWND hwnd) {
  Window* window = FindWindow(hwnd);
  while (window && window->parent) {
    Window* parent = FindWindow(window->parent);
    // With a parent that is no longer in the table, the highest window still found is the answer.
    if (!parent) break;
    window = parent;
  }
  return window ? window->handle : nullptr;
}

// Appends to out without clearing it. If A has children B and C, and B has a child D, the order is
// A, B, D, C. DestroyWindowInternal sends WM_DESTROY in this order.
void Preorder(HWND hwnd, std::vector<HWND>& out) {
  Window* window = FindWindow(hwnd);
  if (!window) return;
  out.push_back(hwnd);
  for (HWND child : window->children) Preorder(child, out);
}

// The same tree gives D, B, C, A. RemoveWindowTree and WM_NCDESTROY rely on a window coming after
// all its descendants.
void Postorder(HWND hwnd, std::vector<HWND>& out) {
  Window* window = FindWindow(hwnd);
  if (!window) return;
  for (HWND child : window->children) Postorder(child, out);
  out.push_back(hwnd);
}

// The client size is stored, not worked out on each reading, so this must run again whenever the
// bounds change, as ApplyBounds does. The frame depends on the style and on whether the window has
// a parent, so both must be set first.
void UpdateClientSize(Window& window) {
  const RECT client = ClientRectInside(window.bounds, StandardFrame(window.style, !window.parent));
  window.clientWidth = client.right;
  window.clientHeight = client.bottom;
}

// Takes the same frame as UpdateClientSize, so that origin and stored size describe one rectangle.
POINT ClientOrigin(const Window& window) {
  const Frame frame = StandardFrame(window.style, !window.parent);
  return POINT{window.bounds.left + frame.left, window.bounds.top + frame.top};
}

// Adds up one step per level. A top-level window at (100, 50) whose frame takes 4 on the left and
// 23 on top, holding a frameless child at (10, 20), puts the child's origin at (114, 93).
POINT ClientOriginOnScreen(HWND hwnd) {
  POINT origin{0, 0};
  for (const Window* window = FindWindow(hwnd); window; window = FindWindow(window->parent)) {
    const POINT step = ClientOrigin(*window);
    origin.x += step.x;
    origin.y += step.y;
    if (!window->parent) break;
  }
  return origin;
}

POINT ToScreen(HWND hwnd, POINT client) {
  const POINT origin = ClientOriginOnScreen(hwnd);
  return POINT{client.x + origin.x, client.y + origin.y};
}

// Undoes ToScreen. For a null handle the origin is (0, 0) and the point comes back unchanged.
POINT ToClient(HWND hwnd, POINT screen) {
  const POINT origin = ClientOriginOnScreen(hwnd);
  return POINT{screen.x - origin.x, screen.y - origin.y};
}

// Goes down one level per pass until no visible child holds the point. The top-level window itself
// is tested neither for visibility nor for containing the point, so a point outside all its
// children gives topLevel. Disabled windows are found like others.
HWND WindowAt(HWND topLevel, POINT client) {
  HWND found = topLevel;
  for (;;) {
    Window* window = FindWindow(found);
    if (!window) return nullptr;
    HWND deeper = nullptr;
    // Backwards, because a later child lies on top and must win where siblings overlap.
    for (auto it = window->children.rbegin(); it != window->children.rend(); ++it) {
      Window* child = FindWindow(*it);
      if (!child || !child->visible) continue;
      const RECT& b = child->bounds;
      // Right and bottom edges are outside: a child from 10 to 20 takes x from 10 to 19, so
      // siblings that only touch never share a point.
      if (client.x >= b.left && client.x < b.right && client.y >= b.top && client.y < b.bottom) {
        deeper = *it;
        client.x -= b.left;
        client.y -= b.top;
        break;
      }
    }
    if (!deeper) return found;
    found = deeper;
  }
}

// Keeps the low 16 bits of each coordinate, so a negative one survives for a receiver that reads
// the words as signed: -5 travels as 0xFFFB.
LPARAM PackPoint(LONG x, LONG y) {
  return MAKELPARAM(static_cast<WORD>(static_cast<std::int16_t>(x)),
                    static_cast<WORD>(static_cast<std::int16_t>(y)));
}

RECT PlacedBounds(LONG x, LONG y, LONG width, LONG height) {
  auto edge = [](LONG start, LONG extent) {
    // Added in 64 bits, since the sum may not fit a LONG. A start of 2147483640 with an extent of
    // 100 stops at 2147483647, leaving a width of 7. Only the upper end is held, so extents are
    // expected not to be negative.
    return static_cast<LONG>(std::min<std::int64_t>(std::int64_t{start} + extent, INT32_MAX));
  };
  return RECT{x, y, edge(x, width), edge(y, height)};
}

// On a 1920 by 1080 screen an overlapped window asked to be 5000 wide becomes 1932, while a plain
// child keeps 5000. A child moved to a width of 40000 gets 32767 when the limit is kMaxMovedSize.
// The tracking size is only an upper bound, so a negative size passes it and becomes 0 in the
// clamp.
RECT SizedBounds(DWORD style, int x, int y, int width, int height, LONG limit) {
  if (TracksSize(style)) {
    const POINT track = MaxTrackSize();
    width = std::min<LONG>(width, track.x);
    height = std::min<LONG>(height, track.y);
  }
  return PlacedBounds(x, y, std::clamp<LONG>(width, 0, limit), std::clamp<LONG>(height, 0, limit));
}

LRESULT SendInternal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = FindWindow(hwnd);
  if (!window || !window->proc) return 0;
  // Copied while the lock is still held. Once it is let go the window may be destroyed, so nothing
  // below may touch the window pointer.
  const WNDPROC proc = window->proc;
  // Lives until the function returns, so the whole procedure runs unlocked. Callers must expect
  // any window, this one included, to have changed or gone afterwards.
  Unlocked unlocked;
  return proc(hwnd, message, wParam, lParam);
}

}  // namespace platform::core

// ---------------------------------------------------------------------------
// Rectangles

BOOL IsRectEmpty(const RECT* rect) {
  // A null or inverted rectangle counts as empty too.
  return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL IntersectRect(RECT* result, const RECT* a, const RECT* b) {
  if (!result || !a || !b) return FALSE;
  // Built apart before the result is written, so result may be the same rectangle as a or b.
  // Rectangles that share only an edge, such as x from 0 to 10 and from 10 to 20, overlap in zero
  // width: the result is all zeros and the answer FALSE.
  const RECT overlap{std::max(a->left, b->left), std::max(a->top, b->top),
                     std::min(a->right, b->right), std::min(a->bottom, b->bottom)};
  *result = IsRectEmpty(&overlap) ? RECT{} : overlap;
  return IsRectEmpty(result) ? FALSE : TRUE;
}

BOOL UnionRect(RECT* result, const RECT* a, const RECT* b) {
  if (!result || !a || !b) return FALSE;
  // An empty rectangle is left out instead of stretching the union to its corner: (0, 0, 0, 0)
  // with (50, 50, 60, 60) gives the second one unchanged.
  if (IsRectEmpty(a)) {
    *result = IsRectEmpty(b) ? RECT{} : *b;
  } else if (IsRectEmpty(b)) {
    *result = *a;
  } else {
    *result = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                   std::max(a->bottom, b->bottom)};
  }
  return IsRectEmpty(result) ? FALSE : TRUE;
}

// ---------------------------------------------------------------------------
// What a window is and where it lies

BOOL IsWindow(HWND hwnd) {
  // The traced calls below share one shape: the trace object first, then the lock, then checks
  // that answer through Fail with an error code, and the result handed back through call.returns.
  Traced call("IsWindow", [&] { return CallArguments{HandleName(hwnd)}; });
  CoreGuard guard(Mutex());
  const BOOL alive = FindWindow(hwnd) ? TRUE : Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return call.returns(alive, Bool);
}

HWND GetParent(HWND hwnd) {
  Traced call("GetParent", [&] { return CallArguments{HandleName(hwnd)}; });
  CoreGuard guard(Mutex());
  Window* window = FindWindow(hwnd);
  // A top-level window also gives null, but without going through Fail, so only the error tells it
  // from a bad handle.
  const HWND parent = window ? window->parent : Fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  return call.returns(parent, HandleName);
}

BOOL IsWindowVisible(HWND hwnd) {
  Traced call("IsWindowVisible", [&] { return CallArguments{HandleName(hwnd)}; });
  CoreGuard guard(Mutex());
  const Window* window = FindWindow(hwnd);
  if (!window) return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE), Bool);
  // A window shown inside a hidden parent answers FALSE, though its own visible flag is set.
  const BOOL visible = EffectivelyVisible(window) ? TRUE : FALSE;
  return call.returns(visible, Bool);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  Traced call("GetWindowRect", [&] {
    return CallArguments{HandleName(hwnd), OutText(rect, "rect")};
  });
  CoreGuard guard(Mutex());
  Window* window = FindWindow(hwnd);
  if (!window) return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE), Bool);
  if (!rect) return call.returns(Fail(ERROR_INVALID_PARAMETER, FALSE), Bool);
  // Windows reports every window's outer rectangle on the screen.
  const POINT parentOrigin = window->parent ? ClientOriginOnScreen(window->parent) : POINT{0, 0};
  // Coordinates wrap as they do there when a child reaches the largest one.
  auto shifted = [](LONG coordinate, LONG by) {
    // Unsigned addition wraps where signed overflow would be undefined: 2147483647 shifted by 10
    // becomes -2147483639.
    return static_cast<LONG>(static_cast<std::uint32_t>(coordinate) + static_cast<std::uint32_t>(by));
  };
  const RECT& b = window->bounds;
  *rect = RECT{shifted(b.left, parentOrigin.x), shifted(b.top, parentOrigin.y), shifted(b.right, parentOrigin.x),
               shifted(b.bottom, parentOrigin.y)};
  return call.returns(TRUE, Bool);
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  Traced call("MapWindowPoints", [&] {
    return CallArguments{HandleName(from), HandleName(to), Int(static_cast<int>(count))};
  });
  CoreGuard guard(Mutex());
  // A null handle stands for the screen and is accepted; any other handle must name a window.
  if ((from && !FindWindow(from)) || (to && !FindWindow(to))) {
    return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, 0), Int);
  }
  const POINT source = ClientOriginOnScreen(from);
  const POINT target = ClientOriginOnScreen(to);
  // Windows differ only by where they start, so one offset serves every point. From an origin of
  // (114, 93) to one of (100, 50) the offset is (14, 43), and (1, 1) becomes (15, 44).
  const LONG dx = source.x - target.x;
  const LONG dy = source.y - target.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // Two windows with the same origin return 0, which is also the failure value, so a caller must
  // look at the error to tell them apart.
  return call.returns(static_cast<int>(MAKELPARAM(static_cast<WORD>(dx), static_cast<WORD>(dy))), Int);
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  Traced call("GetClientRect", [&] {
    return CallArguments{HandleName(hwnd), OutText(rect, "rect")};
  });
  CoreGuard guard(Mutex());
  Window* window = FindWindow(hwnd);
  if (!window) return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE), Bool);
  if (!rect) return call.returns(Fail(ERROR_INVALID_PARAMETER, FALSE), Bool);
  *rect = RECT{0, 0, window->clientWidth, window->clientHeight};
  return call.returns(TRUE, Bool);
}

// A control converts coordinates for every input message, so these two are
// not logged (see input.cpp).
BOOL ClientToScreen(HWND hwnd, POINT* point) {
  CoreGuard guard(Mutex());
  // Unlike MapWindowPoints, a null handle is refused here and does not mean the screen.
  if (!FindWindow(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (!point) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *point = ToScreen(hwnd, *point);
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  CoreGuard guard(Mutex());
  if (!FindWindow(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (!point) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *point = ToClient(hwnd, *point);
  return TRUE;
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  Traced call("SetWindowLongPtr", [&] {
    return CallArguments{HandleName(hwnd), index == GWLP_USERDATA ? "GWLP_USERDATA" : Int(index),
                         LongPtrText(value)};
  });
  CoreGuard guard(Mutex());
  Window* window = FindWindow(hwnd);
  if (!window) return call.returns<LONG_PTR>(Fail<LONG_PTR>(ERROR_INVALID_WINDOW_HANDLE, 0), "0");
  // User data is the one value kept per window for this call; every other index is refused before
  // anything is written.
  if (index != GWLP_USERDATA) return call.returns<LONG_PTR>(Fail<LONG_PTR>(ERROR_INVALID_INDEX, 0), "0");
  // The value replaced is returned, so a first call normally gives 0, the same as a failure.
  const LONG_PTR previous = window->userData;
  window->userData = value;
  return call.returns(previous, LongPtrText);
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  Traced call("GetWindowLongPtr", [&] {
    return CallArguments{HandleName(hwnd), index == GWLP_USERDATA ? "GWLP_USERDATA" : Int(index)};
  });
  CoreGuard guard(Mutex());
  Window* window = FindWindow(hwnd);
  if (!window) return call.returns<LONG_PTR>(Fail<LONG_PTR>(ERROR_INVALID_WINDOW_HANDLE, 0), "0");
  if (index != GWLP_USERDATA) return call.returns<LONG_PTR>(Fail<LONG_PTR>(ERROR_INVALID_INDEX, 0), "0");
  return call.returns(window->userData, LongPtrText);
}
