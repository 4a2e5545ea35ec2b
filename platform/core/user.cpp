// USER: window classes, the window tree, messages and painting.
//
// Differences from Windows worth knowing:
// - Only windows that are visible together with all their ancestors collect
//   an update region; showing a window invalidates it and its visible
//   descendants.
// - The update region is kept as its bounding rectangle.
// - WM_CREATE returning -1 destroys the window with the usual WM_DESTROY and
//   WM_NCDESTROY, so the window procedure sees a complete life.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_set>
#include <strings.h>

#include "input.h"
#include "internal.h"

using platform::Bool;
using platform::HandleName;
using platform::Hex;
using platform::Driver;
using platform::NativeContext;
using platform::CallArguments;
using platform::Traced;
using namespace platform::core;

namespace platform::core {

namespace {

// Class names share one pointer parameter with atoms: an address under 0x10000 is read as a
// number, not as text. Null counts as an atom here too, so FindClass tests for null first.
bool IsAtom(const char* name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

// Searches the session's classes by atom or by name, ignoring case, so "Edit" and "EDIT" are the
// same class. The result points into the class list itself, so it must not be used once that
// record has been erased.
ClassRecord* FindClass(const char* name) {
  if (!name) return nullptr;
  for (ClassRecord& record : S().classes) {
    if (IsAtom(name) ? record.atom == reinterpret_cast<std::uintptr_t>(name)
                     : strcasecmp(record.name.c_str(), name) == 0) {
      return &record;
    }
  }
  return nullptr;
}

// Shared edges count as inside, so a rectangle contains itself; ValidateInternal relies on this
// when asked to validate exactly the invalid area.
bool Contains(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

// The one place the standard frame is applied: every driver lays its windows
// out to match.
void UpdateClientSize(Window& window) {
  // The right and bottom edges are stored as width and height, so the client rectangle has to
  // start at (0, 0). Bounds, style and parent must already be set, since the frame depends on
  // them; ApplyBounds therefore writes the new bounds before it calls this.
  const RECT client = ClientRectInside(window.bounds, StandardFrame(window.style, !window.parent));
  window.clientWidth = client.right;
  window.clientHeight = client.bottom;
}

// Keeps the low 16 bits of each coordinate, with x in the low half. (-5, 10) packs to 0x000AFFFB,
// and a receiver that sign-extends the halves gets -5 and 10 back.
LPARAM PackPoint(LONG x, LONG y) {
  return MAKELPARAM(static_cast<WORD>(static_cast<std::int16_t>(x)),
                    static_cast<WORD>(static_cast<std::int16_t>(y)));
}

// Looks the window up afresh and reads its present client size. After an earlier handler has
// resized the window, the message carries the latest size; after one has destroyed it, nothing is
// sent.
void SendSize(HWND hwnd) {
  Window* window = FindWindow(hwnd);
  if (!window) return;
  SendInternal(hwnd, WM_SIZE, SIZE_RESTORED,
               MAKELPARAM(static_cast<WORD>(window->clientWidth),
                          static_cast<WORD>(window->clientHeight)));
}

// Where the window's client area starts, in its parent's client area (on the
// screen for a top-level window).
POINT ClientOrigin(const Window& window) {
  // The second argument tells a top-level window from one with a parent. UpdateClientSize passes
  // the same pair, so origin and size come from the same frame.
  const Frame frame = StandardFrame(window.style, !window.parent);
  return POINT{window.bounds.left + frame.left, window.bounds.top + frame.top};
}

// Where the window's client area starts on the screen; (0, 0) for the screen itself.
POINT ClientOriginOnScreen(HWND hwnd) {
  // Adds up one step per level, from the window to its top-level ancestor. A child whose client
  // area starts at (10, 20) in a top-level window whose client area starts at (100, 120) on the
  // screen gives (110, 140).
  POINT origin{0, 0};
  for (const Window* window = FindWindow(hwnd); window; window = FindWindow(window->parent)) {
    const POINT step = ClientOrigin(*window);
    origin.x += step.x;
    origin.y += step.y;
    // A top-level step is already in screen coordinates, so the walk ends here.
    if (!window->parent) break;
  }
  return origin;
}

// WM_MOVE carries the client area's origin, as Windows sends it.
void SendMove(HWND hwnd) {
  // Like SendSize, it starts from the handle, so a window destroyed by an earlier handler is
  // passed over.
  Window* window = FindWindow(hwnd);
  if (!window) return;
  const POINT origin = ClientOrigin(*window);
  SendInternal(hwnd, WM_MOVE, 0, PackPoint(origin.x, origin.y));
}

// Appends the window, then its children in list order, each followed by its own subtree. The
// result is a list of handles, not pointers, so a caller can send messages while going through it
// and look each window up again. An unknown handle adds nothing.
void Preorder(HWND hwnd, std::vector<HWND>& out) {
  Window* window = FindWindow(hwnd);
  if (!window) return;
  out.push_back(hwnd);
  for (HWND child : window->children) Preorder(child, out);
}

// The reverse nesting of Preorder: a window comes after its descendants. Teardown uses it so that
// no parent goes before its children.
void Postorder(HWND hwnd, std::vector<HWND>& out) {
  Window* window = FindWindow(hwnd);
  if (!window) return;
  for (HWND child : window->children) Postorder(child, out);
  out.push_back(hwnd);
}

// Drops a window and whatever descendants it still has, children first. The
// tables are swept once for the whole tree, and only its root leaves its
// parent's list of children, so a tree of N windows costs O(N).
void RemoveWindowTree(HWND root) {
  // The steps up to the last one still need the table entries: the root's parent is read from its
  // own entry. That is why the windows themselves are erased at the very end.
  State& s = S();
  std::vector<HWND> childrenFirst;
  Postorder(root, childrenFirst);
  // The root has already left the table, so there is nothing to take down.
  if (childrenFirst.empty()) return;
  if (s.driver) {
    for (HWND hwnd : childrenFirst) s.driver->destroyWindow(hwnd);
  }
  // A set makes the sweeps below one lookup per entry, however many windows are going.
  const std::unordered_set<HWND> going(childrenFirst.begin(), childrenFirst.end());
  ReleaseDCsOf(going);
  if (Window* window = s.windows.find(root)) {
    // Descendants stay in their parents' lists, because those parents are erased with them.
    if (Window* parent = s.windows.find(window->parent)) std::erase(parent->children, root);
  }
  // Has an effect only when the root is a top-level window; for a child the handles are not in
  // this list.
  std::erase_if(s.topLevel, [&going](HWND hwnd) { return going.count(hwnd) != 0; });
  // Messages posted to the thread have a null window, which is not in the set, so they stay
  // queued.
  std::erase_if(s.queue, [&going](const MSG& msg) { return going.count(msg.hwnd) != 0; });
  ForgetWindowsInput(going);
  for (HWND hwnd : childrenFirst) s.windows.erase(hwnd);
}

// Walks up from the window to its top-level ancestor and compares handles on the way. A handle
// that is no longer in the table gives false, whatever the ancestor.
bool IsSelfOrDescendant(HWND ancestor, HWND hwnd) {
  for (Window* window = FindWindow(hwnd); window; window = FindWindow(window->parent)) {
    if (window->handle == ancestor) return true;
  }
  return false;
}

// Two zeros mean no filter. Otherwise both ends are included: 0x100 to 0x109 accepts WM_KEYDOWN
// (0x100) and turns down WM_PAINT (0x0F). A minimum above the maximum accepts nothing.
bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return true;
  return message >= filterMin && message <= filterMax;
}

// The window filter covers the whole subtree, so a filter on a parent also takes messages for its
// children. With a window given, thread messages do not match, as their window is null.
bool Matches(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (hwnd && !IsSelfOrDescendant(hwnd, msg.hwnd)) return false;
  return InRange(msg.message, filterMin, filterMax);
}

// Finds the first window in tree order, parents before children, that has an update region and can
// be seen. Each search starts from the top again, so a window that stays invalid is found again
// before those after it.
HWND FindWindowToPaint(HWND root) {
  std::vector<HWND> order;
  if (root) {
    Preorder(root, order);
  } else {
    for (HWND top : S().topLevel) Preorder(top, order);
  }
  for (HWND hwnd : order) {
    Window* window = FindWindow(hwnd);
    // Visibility is checked again here because a window or its ancestor may have been hidden since
    // the region was recorded.
    if (window && window->invalid && EffectivelyVisible(window)) return hwnd;
  }
  return nullptr;
}

// The next message by Windows' priorities: posted messages, input, then
// (with the queue drained) the quit request, a paint for an invalid window,
// and last a timer's tick.
bool NextMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove) {
  State& s = S();
  // Scans from the oldest message, so matching messages come out in the order they were posted and
  // the others keep their places. The iterator is not used after the erase.
  auto findPosted = [&]() -> bool {
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
      if (!Matches(*it, hwnd, filterMin, filterMax)) continue;
      *msg = *it;
      if (remove) s.queue.erase(it);
      return true;
    }
    return false;
  };
  const MessageFilter accepts = [&](const MSG& each) { return Matches(each, hwnd, filterMin, filterMax); };
  if (findPosted()) return true;
  // Zero means collect what the driver has without waiting. Handling those events may post
  // messages, so the queue is searched a second time before input is considered.
  if (s.driver) s.driver->pumpEvents(0);
  if (findPosted() || TakeInput(msg, accepts, remove)) return true;
  // The window filter plays no part here, but the range has to admit WM_QUIT and the whole queue
  // has to be empty, counting messages this call would not match.
  if (s.quitPending && s.queue.empty() && InRange(WM_QUIT, filterMin, filterMax)) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(s.quitCode), 0, MessageTime(), {0, 0}};
    // The request is a flag, so taking it once clears it; a peek without removal finds it again
    // next time.
    if (remove) s.quitPending = false;
    return true;
  }
  if (InRange(WM_PAINT, filterMin, filterMax)) {
    // The paint message is made up from the update region and not stored anywhere, so the remove
    // flag has no bearing on it. It keeps coming until BeginPaint or a validation clears the
    // region.
    if (HWND paint = FindWindowToPaint(hwnd)) {
      *msg = MSG{paint, WM_PAINT, 0, 0, MessageTime(), {0, 0}};
      return true;
    }
  }
  return TakeTimer(msg, accepts, remove);
}

// Takes the update region over into the PAINTSTRUCT, marks the window valid, then has the
// background erased if that was asked for. Returns null, with the region untouched, when the
// window, the structure or a DC is missing.
HDC BeginPaintInternal(HWND hwnd, PAINTSTRUCT* paint) {
  Window* window = FindWindow(hwnd);
  if (!window || !paint) return nullptr;
  HDC hdc = GetDCInternal(hwnd);
  if (!hdc) return nullptr;
  *paint = PAINTSTRUCT{};
  paint->hdc = hdc;
  // A window painted without an update region gets an empty rcPaint, as the structure was zeroed
  // above.
  if (window->invalid) paint->rcPaint = window->invalidRect;
  // Read now because both flags are cleared before the erase message goes out.
  const bool erase = window->invalid && window->eraseNeeded;
  // The update region is taken now, so that drawing which invalidates again
  // asks for a new paint.
  window->invalid = false;
  window->eraseNeeded = false;
  window->invalidRect = RECT{};
  if (erase) {
    // The window procedure runs without the lock and may destroy the window, so the window pointer
    // is not touched from here on. A nonzero answer means the background is done and fErase is
    // FALSE; zero leaves fErase TRUE, telling the painter to do it.
    paint->fErase = SendInternal(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE
                                                                                         : TRUE;
  }
  return hdc;
}

// Gives back the DC that BeginPaintInternal put in the structure. The update region needs nothing
// here: it was cleared at the start, and whatever became invalid while drawing must survive for
// the next paint.
BOOL EndPaintInternal(HWND hwnd, const PAINTSTRUCT* paint) {
  if (!FindWindow(hwnd) || !paint) return FALSE;
  ReleaseDCInternal(hwnd, paint->hdc);
  return TRUE;
}

// Takes an area out of the update region. As the region is a single rectangle, it can shrink only
// when what is left is a rectangle too. The window must not be null.
void ValidateInternal(Window* window, const RECT* rect) {
  if (!window->invalid) return;
  RECT& bad = window->invalidRect;
  // Null stands for the whole client area. Once full coverage is dealt with here, the trimming
  // below cannot leave an empty rectangle marked as invalid.
  if (!rect || Contains(*rect, bad)) {
    window->invalid = false;
    window->eraseNeeded = false;
    bad = RECT{};
    return;
  }
  // A rectangle spanning the whole width (height) trims the top or bottom
  // (left or right); anything else leaves the bounding rectangle as it is.
  if (rect->left <= bad.left && rect->right >= bad.right) {
    // With (0, 0, 100, 50) invalid, validating (0, 0, 100, 20) leaves (0, 20, 100, 50). Validating
    // (0, 10, 100, 20) would leave two pieces, so nothing changes. The second comparison ignores a
    // rectangle that ends above the invalid area.
    if (rect->top <= bad.top && rect->bottom > bad.top) bad.top = rect->bottom;
    else if (rect->bottom >= bad.bottom && rect->top < bad.bottom) bad.bottom = rect->top;
  } else if (rect->top <= bad.top && rect->bottom >= bad.bottom) {
    // The same trimming sideways, for a rectangle that spans the full height: of (0, 0, 100, 50),
    // validating (80, 0, 100, 50) leaves (0, 0, 80, 50).
    if (rect->left <= bad.left && rect->right > bad.left) bad.left = rect->right;
    else if (rect->right >= bad.right && rect->left < bad.right) bad.right = rect->left;
  }
}

void ClearUpdateRegions(HWND root) {
  std::vector<HWND> order;
  Preorder(root, order);
  // The lookup cannot fail here: Preorder has just listed windows it found, and no message is sent
  // in between that could destroy one.
  for (HWND hwnd : order) ValidateInternal(FindWindow(hwnd), nullptr);
}

// Gives each window its own region in its own client coordinates. Hidden descendants are in the
// list as well, but InvalidateInternal turns them down.
void InvalidateVisibleTree(HWND root) {
  std::vector<HWND> order;
  Preorder(root, order);
  for (HWND hwnd : order) InvalidateInternal(hwnd, nullptr, true);
}

// The default answers, run with the lock held. Cases that reach window procedures, such as the
// erase message inside a paint or the destroy messages on WM_CLOSE, release it through
// SendInternal.
LRESULT DefWindowProcInternal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // Beginning and ending a paint without drawing still erases the background and clears the
      // update region. Without this, a window that leaves WM_PAINT to the default would be handed
      // the same paint again and again.
      if (BeginPaintInternal(hwnd, &paint)) EndPaintInternal(hwnd, &paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      Window* window = FindWindow(hwnd);
      // Without a background brush the answer is 0, which BeginPaintInternal turns into fErase
      // TRUE.
      if (!window || !window->background) return 0;
      const RECT client{0, 0, window->clientWidth, window->clientHeight};
      HBRUSH brush = window->background;
      HDC hdc = reinterpret_cast<HDC>(wParam);
      // Uses the DC the sender passed if it is a known one, so the erase goes to the same DC as
      // the paint. Otherwise a DC is fetched for this fill alone and released at once.
      if (S().dcs.find(hdc)) {
        FillInternal(hdc, client, brush);
      } else {
        hdc = GetDCInternal(hwnd);
        FillInternal(hdc, client, brush);
        ReleaseDCInternal(hwnd, hdc);
      }
      return 1;
    }
    case WM_CLOSE:
      DestroyWindowInternal(hwnd);
      return 0;
    case WM_SETTEXT: {
      Window* window = FindWindow(hwnd);
      if (!window) return FALSE;
      const char* text = reinterpret_cast<const char*>(lParam);
      // Null text sets an empty title. The title changes here, not in SetWindowText, so a window
      // procedure that handles WM_SETTEXT itself decides whether it changes at all.
      window->title = text ? text : "";
      if (S().driver) S().driver->setWindowTitle(hwnd, window->title);
      return TRUE;
    }
    default: {
      LRESULT result = 0;
      // The result stays 0 unless the input code sets it.
      DefInputProc(hwnd, message, wParam, lParam, &result);
      return result;
    }
  }
}

// Window sizes as USER takes them (measured under Wine 8): a window the
// user could size (a thick frame, or top-level and no popup) is held to the
// maximum tracking size, the screen plus 12 px each way; a negative size is
// 0. CreateWindowEx keeps any other size, its right and bottom edges stopping
// at the largest coordinate; SetWindowPos and MoveWindow hold every size to
// 32767.
bool TracksSize(DWORD style) { return (style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD)); }

// On a 1920 by 1080 screen the limit is 1932 by 1092; the same figures apply when no driver is
// installed.
POINT MaxTrackSize() {
  const POINT screen = S().driver ? S().driver->screenSize() : POINT{1920, 1080};
  return POINT{screen.x + 12, screen.y + 12};
}

// The largest signed 16-bit value, so a size held to it fits the 16-bit halves of WM_SIZE.
constexpr LONG kMaxMovedSize = 32767;

// Turns position and size into edges. The sum is done in 64 bits, since it could overflow a LONG:
// x 2147483000 with width 1000 stops at 2147483647, leaving a width of 647. Only the upper end is
// capped, so the extents must not be negative.
RECT PlacedBounds(LONG x, LONG y, LONG width, LONG height) {
  auto edge = [](LONG start, LONG extent) {
    return static_cast<LONG>(std::min<std::int64_t>(std::int64_t{start} + extent, INT32_MAX));
  };
  return RECT{x, y, edge(x, width), edge(y, height)};
}

// Applies the tracking limit first, then the range 0 to limit. On a 1920 by 1080 screen a plain
// top-level window asked to be 5000 wide becomes 1932, while a popup stays at 5000. A popup moved
// to a width of 40000 gets 32767, and a width of -5 becomes 0.
RECT SizedBounds(DWORD style, int x, int y, int width, int height, LONG limit) {
  if (TracksSize(style)) {
    const POINT track = MaxTrackSize();
    width = std::min<LONG>(width, track.x);
    height = std::min<LONG>(height, track.y);
  }
  return PlacedBounds(x, y, std::clamp<LONG>(width, 0, limit), std::clamp<LONG>(height, 0, limit));
}

// Enters the window in the table, links it into the tree and creates it in the driver before the
// first message goes out, so that a WM_CREATE handler can already use the handle. Then come
// WM_CREATE, WM_SIZE and WM_MOVE, and last the first invalidation. A null result means the window
// does not exist.
HWND CreateWindowInternal(DWORD exStyle, const char* className, const char* windowName,
                          DWORD style, int x, int y, int width, int height, HWND parent,
                          HMENU menu, HINSTANCE instance, void* param) {
  State& s = S();
  if (!s.driver) return nullptr;
  // The record is read only before the first message is sent; a handler could change the class
  // list after that.
  const ClassRecord* record = FindClass(className);
  if (!record) return nullptr;
  if (parent && !FindWindow(parent)) return nullptr;
  // WS_CHILD needs a parent; a window without that style may have one or not.
  if ((style & WS_CHILD) && !parent) return nullptr;

  Window window;
  window.parent = parent;
  window.className = record->name;
  window.classStyle = record->info.style;
  window.proc = record->info.lpfnWndProc;
  window.background = record->info.hbrBackground;
  window.title = windowName ? windowName : "";
  window.style = style;
  window.exStyle = exStyle;
  // Creation passes INT32_MAX as the limit, so beyond the tracking size only the coordinate range
  // restricts the window.
  window.bounds = SizedBounds(style, x, y, width, height, INT32_MAX);
  window.visible = (style & WS_VISIBLE) != 0;
  UpdateClientSize(window);
  const HWND hwnd = s.windows.add<HWND>(std::move(window));
  if (!hwnd) return nullptr;  // no handle left
  // The table hands out the handle on insertion, so it can be stored in the window only now.
  // IsSelfOrDescendant compares this field.
  s.windows.find(hwnd)->handle = hwnd;
  if (Window* parentWindow = FindWindow(parent)) {
    // New windows go to the end of the list, so siblings are visited in the order they were
    // created.
    parentWindow->children.push_back(hwnd);
  } else {
    s.topLevel.push_back(hwnd);
  }

  const Window& made = *FindWindow(hwnd);
  NativeWindowSpec native;
  native.hwnd = hwnd;
  native.parent = parent;
  native.title = made.title;
  native.bounds = made.bounds;
  native.style = style;
  native.visible = made.visible;
  s.driver->createWindow(native);

  // CREATESTRUCT lists height before width and y before x. It carries the sizes the caller asked
  // for, not the limited ones in the window's bounds, and lives on this stack frame, so a handler
  // must not keep the pointer.
  CREATESTRUCTA create{param,        instance,  menu,     parent, height, width,
                       y,            x,         static_cast<LONG>(style),
                       windowName,   className, exStyle};
  // From this point handlers may have destroyed the window or ended the session, so the rest works
  // from the handle and not from the references above.
  if (SendInternal(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindowInternal(hwnd);
    return nullptr;
  }
  SendSize(hwnd);
  SendMove(hwnd);
  // One of the three messages may have led to the window's destruction; the caller then gets null
  // and not a dead handle.
  if (!FindWindow(hwnd)) return nullptr;
  // Does nothing if an ancestor is hidden or a handler has hidden the window meanwhile.
  if (style & WS_VISIBLE) InvalidateInternal(hwnd, nullptr, true);
  return hwnd;
}

}  // namespace

// The pointer leads into the window table and holds only while the window exists. After sending a
// message, look the window up again by handle, because the handler may have destroyed it.
Window* FindWindow(HWND hwnd) { return S().windows.find(hwnd); }

// Goes by the class name stored in the window. UnregisterClass refuses to drop a class that still
// has windows, so the record stays available for them.
HCURSOR ClassCursor(HWND hwnd) {
  Window* window = FindWindow(hwnd);
  const ClassRecord* record = window ? FindClass(window->className.c_str()) : nullptr;
  return record ? record->info.hCursor : nullptr;
}

// True only if the window and its whole chain of ancestors have their visible flag set. A null
// window, or a chain that breaks before a top-level window, counts as not visible.
bool EffectivelyVisible(const Window* window) {
  for (; window; window = FindWindow(window->parent)) {
    if (!window->visible) return false;
    if (!window->parent) return true;
  }
  return false;
}

DWORD MessageTime() {
  using namespace std::chrono;
  // Times count in milliseconds from the first call, on a clock that setting the system time does
  // not move. As a DWORD the value wraps to 0 after about 49.7 days, so compare times by unsigned
  // subtraction.
  static const steady_clock::time_point start = steady_clock::now();
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

// Calls the window procedure directly on the calling thread, with the core lock released so that
// it can call back into the API and other threads can proceed. A window that is gone yields 0.
LRESULT SendInternal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = FindWindow(hwnd);
  if (!window || !window->proc) return 0;
  // Copied while the lock is held: once it is released, the window may be destroyed and the
  // pointer with it.
  const WNDPROC proc = window->proc;
  Unlocked unlocked;
  return proc(hwnd, message, wParam, lParam);
}

BOOL PostInternal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = S();
  if (!s.driver) return FALSE;
  if (hwnd && !FindWindow(hwnd)) return FALSE;
  // The message goes in before the wake, so a GetMessage roused from the driver finds it. A null
  // window posts to the thread.
  s.queue.push_back(MSG{hwnd, message, wParam, lParam, MessageTime(), {0, 0}});
  s.driver->wake();
  return TRUE;
}

// Adds an area to the window's update region. Invisible windows are left alone, since ShowWindow
// invalidates them when they appear.
void InvalidateInternal(HWND hwnd, const RECT* rect, bool erase) {
  Window* window = FindWindow(hwnd);
  if (!window || !EffectivelyVisible(window)) return;
  const RECT client{0, 0, window->clientWidth, window->clientHeight};
  RECT area = client;
  // Clips to the client area: for a client of 200 by 100, (150, 50, 300, 80) becomes (150, 50,
  // 200, 80). A rectangle wholly outside changes nothing.
  if (rect && !IntersectRect(&area, rect, &client)) return;
  if (IsRectEmpty(&area)) return;
  // The union is a bounding box, so two small corners can cover everything: (0, 0, 10, 10) and
  // (90, 90, 100, 100) make (0, 0, 100, 100).
  if (window->invalid) UnionRect(&window->invalidRect, &window->invalidRect, &area);
  else window->invalidRect = area;
  window->invalid = true;
  // Once an erase has been asked for it stays wanted until a paint or a full validation, even if
  // later calls pass false.
  window->eraseNeeded = window->eraseNeeded || erase;
  // A GetMessage blocked on another thread has a paint to synthesize now.
  if (S().driver) S().driver->wake();
}

// The common path for moving and sizing: store the bounds, pass them to the driver if wanted, mark
// what needs drawing, and then tell the window. The messages come last because their handlers may
// move, resize or destroy it.
void ApplyBounds(HWND hwnd, const RECT& bounds, bool tellDriver, Redraw redraw) {
  Window* window = FindWindow(hwnd);
  if (!window) return;
  // A copy, since the bounds are overwritten below; the same goes for the old client size.
  const RECT old = window->bounds;
  const bool moved = old.left != bounds.left || old.top != bounds.top;
  const bool sized = old.right - old.left != bounds.right - bounds.left ||
                     old.bottom - old.top != bounds.bottom - bounds.top;
  // Unchanged bounds send no message and cause no redraw.
  if (!moved && !sized) return;
  const LONG oldWidth = window->clientWidth;
  const LONG oldHeight = window->clientHeight;
  window->bounds = bounds;
  UpdateClientSize(*window);
  if (tellDriver && S().driver) S().driver->setWindowBounds(hwnd, bounds);

  const LONG width = window->clientWidth;
  const LONG height = window->clientHeight;
  const bool widthChanged = width != oldWidth;
  const bool heightChanged = height != oldHeight;
  // CS_HREDRAW and CS_VREDRAW ask for a full redraw when the client width or height changes, even
  // if it shrinks. Redraw::None falls through both branches and invalidates nothing.
  if (redraw == Redraw::Whole ||
      (redraw == Redraw::Exposed && ((widthChanged && (window->classStyle & CS_HREDRAW)) ||
                                     (heightChanged && (window->classStyle & CS_VREDRAW))))) {
    InvalidateInternal(hwnd, nullptr, true);
  } else if (redraw == Redraw::Exposed) {
    // Only newly uncovered strips are marked: growing from 100 by 50 to 120 by 50 invalidates
    // (100, 0, 120, 50). Growing in both directions marks two strips, whose bounding box is the
    // whole client area.
    if (width > oldWidth) {
      const RECT strip{oldWidth, 0, width, height};
      InvalidateInternal(hwnd, &strip, true);
    }
    if (height > oldHeight) {
      const RECT strip{0, oldHeight, width, height};
      InvalidateInternal(hwnd, &strip, true);
    }
  }
  // WM_MOVE goes before WM_SIZE. Both take the handle, so a handler that destroys the window on
  // the first message stops the second.
  if (moved) SendMove(hwnd);
  if (sized) SendSize(hwnd);
}

bool DestroyWindowInternal(HWND hwnd) {
  Window* window = FindWindow(hwnd);
  if (!window) return false;
  // A WM_DESTROY handler may call DestroyWindow again on this window or a descendant. The mark
  // makes that call succeed without sending the messages twice.
  if (window->destroying) return true;
  std::vector<HWND> parentsFirst;
  Preorder(hwnd, parentsFirst);
  std::vector<HWND> childrenFirst;
  Postorder(hwnd, childrenFirst);
  // The whole tree is marked before the first message, so no handler can start a second
  // destruction inside it. The lookups cannot fail, as nothing has released the lock since the
  // lists were made.
  for (HWND each : parentsFirst) FindWindow(each)->destroying = true;
  // WM_DESTROY reaches parents before children, WM_NCDESTROY children before parents. The windows
  // stay in the table throughout, so handlers can still use their handles.
  for (HWND each : parentsFirst) SendInternal(each, WM_DESTROY, 0, 0);
  for (HWND each : childrenFirst) SendInternal(each, WM_NCDESTROY, 0, 0);
  RemoveWindowTree(hwnd);
  return true;
}

}  // namespace platform::core

// ---------------------------------------------------------------------------
// Rectangles

BOOL IsRectEmpty(const RECT* rect) {
  // Null and inverted rectangles count as empty, as do those with no width or no height.
  return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL IntersectRect(RECT* result, const RECT* a, const RECT* b) {
  if (!result || !a || !b) return FALSE;
  // The overlap is worked out in a local, so the result may be the same object as an input.
  // Rectangles that merely touch, such as 0 to 10 and 10 to 20, have no overlap and give a zeroed
  // result.
  const RECT overlap{std::max(a->left, b->left), std::max(a->top, b->top),
                     std::min(a->right, b->right), std::min(a->bottom, b->bottom)};
  *result = IsRectEmpty(&overlap) ? RECT{} : overlap;
  return IsRectEmpty(result) ? FALSE : TRUE;
}

BOOL UnionRect(RECT* result, const RECT* a, const RECT* b) {
  if (!result || !a || !b) return FALSE;
  // An empty rectangle is left out of the union; otherwise a zeroed one would stretch the result
  // to the origin.
  if (IsRectEmpty(a)) {
    *result = IsRectEmpty(b) ? RECT{} : *b;
  } else if (IsRectEmpty(b)) {
    *result = *a;
  } else {
    *result = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                   std::max(a->bottom, b->bottom)};
  }
  // The result may be the same object as an input, as in InvalidateInternal, because the new
  // rectangle is complete before it is assigned.
  return IsRectEmpty(result) ? FALSE : TRUE;
}

// ---------------------------------------------------------------------------
// Classes

ATOM RegisterClass(const WNDCLASS* wndClass) {
  // The trace object is declared before the guard, so it is destroyed only after the lock has been
  // released.
  Traced call("RegisterClass", [&] {
    return CallArguments{wndClass ? "{class=" + Quote(wndClass->lpszClassName) +
                                        ", style=" + Hex(wndClass->style) + "}"
                                  : "NULL"};
  });
  CoreGuard guard(Mutex());
  State& s = S();
  // The order of the tests matters: the name's first character may be read only once null and
  // atoms are ruled out. A name already registered is refused even if its case differs.
  if (!s.driver || !wndClass || !wndClass->lpfnWndProc || !wndClass->lpszClassName ||
      IsAtom(wndClass->lpszClassName) || !*wndClass->lpszClassName ||
      FindClass(wndClass->lpszClassName)) {
    return call.returns<ATOM>(0, "0");
  }
  ClassRecord record;
  record.name = wndClass->lpszClassName;
  const bool hasMenuName = wndClass->lpszMenuName && !IsAtom(wndClass->lpszMenuName);
  if (hasMenuName) record.menuName = wndClass->lpszMenuName;
  record.info = *wndClass;
  // The record has its own copies of the strings, so the caller's pointers are cleared; they need
  // not outlive this call.
  record.info.lpszClassName = nullptr;
  record.info.lpszMenuName = nullptr;
  record.atom = s.nextAtom++;
  s.classes.push_back(std::move(record));
  const ATOM atom = s.classes.back().atom;
  return call.returns(atom, Int);
}

BOOL UnregisterClass(const char* className, HINSTANCE instance) {
  Traced call("UnregisterClass", [&] {
    return CallArguments{Quote(className), HandleName(instance)};
  });
  CoreGuard guard(Mutex());
  State& s = S();
  ClassRecord* record = FindClass(className);
  if (!record) return call.returns(FALSE, Bool);
  // A class with living windows cannot go, since they find it by name. An exact comparison is
  // enough, as each window took its class name from the record.
  for (auto& [number, window] : s.windows.items()) {
    if (window->className == record->name) return call.returns(FALSE, Bool);
  }
  std::erase_if(s.classes, [record](const ClassRecord& each) { return &each == record; });
  return call.returns(TRUE, Bool);
}

BOOL GetClassInfo(HINSTANCE instance, const char* className, WNDCLASS* wndClass) {
  Traced call("GetClassInfo", [&] {
    return CallArguments{HandleName(instance), Quote(className), OutText(wndClass, "wc")};
  });
  CoreGuard guard(Mutex());
  const ClassRecord* record = FindClass(className);
  if (!record || !wndClass) return call.returns(FALSE, Bool);
  *wndClass = record->info;
  // The caller gets its own name pointer back, which may be an atom. The menu name points into the
  // class record and is good only as long as that record stays.
  wndClass->lpszClassName = className;
  wndClass->lpszMenuName = record->menuName.empty() ? nullptr : record->menuName.c_str();
  return call.returns(TRUE, Bool);
}

// ---------------------------------------------------------------------------
// Windows

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                    int x, int y, int width, int height, HWND parent, HMENU menu,
                    HINSTANCE instance, void* param) {
  Traced call("CreateWindowEx", [&] {
    return CallArguments{Hex(exStyle), Quote(className), Quote(windowName), Hex(style), Int(x),
                         Int(y), Int(width), Int(height), HandleName(parent), HandleName(menu),
                         HandleName(instance), PtrText(param)};
  });
  CoreGuard guard(Mutex());
  const HWND hwnd = CreateWindowInternal(exStyle, className, windowName, style, x, y, width,
                                         height, parent, menu, instance, param);
  return call.returns(hwnd, HandleName);
}

BOOL DestroyWindow(HWND hwnd) {
  Traced call("DestroyWindow", [&] { return CallArguments{HandleName(hwnd)}; });
  CoreGuard guard(Mutex());
  // TRUE also for a window whose destruction is already under way.
  const BOOL done = DestroyWindowInternal(hwnd) ? TRUE : FALSE;
  return call.returns(done, Bool);
}

BOOL IsWindow(HWND hwnd) {
  Traced call("IsWindow", [&] { return CallArguments{HandleName(hwnd)}; });
  CoreGuard guard(Mutex());
  // Still TRUE inside WM_DESTROY and WM_NCDESTROY handlers, because the table entry is erased
  // after them.
  const BOOL alive = FindWindow(hwnd) ? TRUE : FALSE;
  return call.returns(alive, Bool);
}

HWND GetParent(HWND hwnd) {
  Traced call("GetParent", [&] { return CallArguments{HandleName(hwnd)}; });
  CoreGuard guard(Mutex());
  Window* window = FindWindow(hwnd);
  // Null means either a top-level window or an unknown handle.
  const HWND parent = window ? window->parent : nullptr;
  return call.returns(parent, HandleName);
}

BOOL ShowWindow(HWND hwnd, int command) {
  Traced call("ShowWindow", [&] { return CallArguments{HandleName(hwnd), Int(command)}; });
  CoreGuard guard(Mutex());
  Window* window = FindWindow(hwnd);
  if (!window) return call.returns(FALSE, Bool);
  // The return value is the window's own earlier flag, not success; a first successful show
  // returns FALSE.
  const bool wasVisible = window->visible;
  // Commands other than SW_HIDE are all treated as a plain show.
  const bool visible = command != SW_HIDE;
  if (visible != wasVisible) {
    window->visible = visible;
    // The style bit is kept in step with the visible flag.
    window->style = visible ? (window->style | WS_VISIBLE) : (window->style & ~WS_VISIBLE);
    if (S().driver) S().driver->showWindow(hwnd, visible);
    // The handler may destroy the window. The calls after it start from the handle, and for a
    // window that is gone their lists are empty.
    SendInternal(hwnd, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
    if (visible) {
      InvalidateVisibleTree(hwnd);
    } else {
      // Regions of the whole subtree are dropped, as hidden windows collect none; the next show
      // invalidates them afresh.
      ClearUpdateRegions(hwnd);
    }
  }
  const BOOL result = wasVisible ? TRUE : FALSE;
  return call.returns(result, Bool);
}

BOOL IsWindowVisible(HWND hwnd) {
  Traced call("IsWindowVisible", [&] { return CallArguments{HandleName(hwnd)}; });
  CoreGuard guard(Mutex());
  // Takes ancestors into account, so a child shown inside a hidden parent gives FALSE although
  // ShowWindow would report it as visible before.
  const BOOL visible = EffectivelyVisible(FindWindow(hwnd)) ? TRUE : FALSE;
  return call.returns(visible, Bool);
}

BOOL SetWindowText(HWND hwnd, const char* text) {
  Traced call("SetWindowText", [&] { return CallArguments{HandleName(hwnd), Quote(text)}; });
  CoreGuard guard(Mutex());
  if (!FindWindow(hwnd)) return call.returns(FALSE, Bool);
  const BOOL done =
      SendInternal(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
  return call.returns(done, Bool);
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  Traced call("SetWindowPos", [&] {
    return CallArguments{HandleName(hwnd), HandleName(insertAfter), Int(x), Int(y), Int(cx),
                         Int(cy), Hex(flags)};
  });
  CoreGuard guard(Mutex());
  Window* window = FindWindow(hwnd);
  if (!window) return call.returns(FALSE, Bool);
  const RECT& now = window->bounds;
  const LONG left = (flags & SWP_NOMOVE) ? now.left : x;
  const LONG top = (flags & SWP_NOMOVE) ? now.top : y;
  // With SWP_NOSIZE the present size is kept without applying the size limits again. With both
  // flags set the bounds come out the same and ApplyBounds returns at once.
  const RECT bounds = (flags & SWP_NOSIZE)
                          ? PlacedBounds(left, top, now.right - now.left, now.bottom - now.top)
                          : SizedBounds(window->style, left, top, cx, cy, kMaxMovedSize);
  ApplyBounds(hwnd, bounds, true, Redraw::Exposed);
  return call.returns(TRUE, Bool);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  Traced call("MoveWindow", [&] {
    return CallArguments{HandleName(hwnd), Int(x), Int(y), Int(width), Int(height), Bool(repaint)};
  });
  CoreGuard guard(Mutex());
  const Window* window = FindWindow(hwnd);
  if (!window) return call.returns(FALSE, Bool);
  const RECT bounds = SizedBounds(window->style, x, y, width, height, kMaxMovedSize);
  // Without repaint nothing is invalidated, not even newly uncovered parts; with it the whole
  // client area is, provided the bounds changed.
  ApplyBounds(hwnd, bounds, true, repaint ? Redraw::Whole : Redraw::None);
  return call.returns(TRUE, Bool);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  Traced call("GetWindowRect", [&] {
    return CallArguments{HandleName(hwnd), OutText(rect, "rect")};
  });
  CoreGuard guard(Mutex());
  Window* window = FindWindow(hwnd);
  if (!window || !rect) return call.returns(FALSE, Bool);
  // Windows reports every window's outer rectangle on the screen.
  const POINT parentOrigin = window->parent ? ClientOriginOnScreen(window->parent) : POINT{0, 0};
  // Coordinates wrap as they do there when a child reaches the largest one.
  auto shifted = [](LONG coordinate, LONG by) {
    // Adding as unsigned makes the wrap well defined: 2147483647 shifted by 8 gives -2147483641.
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
  // A null handle stands for the screen. A result of 0 is ambiguous, since two windows with the
  // same origin give it as well.
  if ((from && !FindWindow(from)) || (to && !FindWindow(to))) return call.returns(0, Int);
  const POINT source = ClientOriginOnScreen(from);
  const POINT target = ClientOriginOnScreen(to);
  // One offset serves all the points. From a client area at (110, 140) to the screen, (5, 5)
  // becomes (115, 145), and the packed result is 0x008C006E.
  const LONG dx = source.x - target.x;
  const LONG dy = source.y - target.y;
  // With null points the offset is still returned.
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return call.returns(static_cast<int>(MAKELPARAM(static_cast<WORD>(dx), static_cast<WORD>(dy))), Int);
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  Traced call("GetClientRect", [&] {
    return CallArguments{HandleName(hwnd), OutText(rect, "rect")};
  });
  CoreGuard guard(Mutex());
  Window* window = FindWindow(hwnd);
  if (!window || !rect) return call.returns(FALSE, Bool);
  *rect = RECT{0, 0, window->clientWidth, window->clientHeight};
  return call.returns(TRUE, Bool);
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  Traced call("SetWindowLongPtr", [&] {
    return CallArguments{HandleName(hwnd), index == GWLP_USERDATA ? "GWLP_USERDATA" : Int(index),
                         LongPtrText(value)};
  });
  CoreGuard guard(Mutex());
  Window* window = FindWindow(hwnd);
  // GWLP_USERDATA is the one index supported. The 0 for a failure looks the same as a previous
  // value of 0.
  if (!window || index != GWLP_USERDATA) return call.returns<LONG_PTR>(0, "0");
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
  if (!window || index != GWLP_USERDATA) return call.returns<LONG_PTR>(0, "0");
  return call.returns(window->userData, LongPtrText);
}

// ---------------------------------------------------------------------------
// Messages

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Traced call("SendMessage", [&] {
    return CallArguments{HandleName(hwnd), MessageName(message), WParamText(message, wParam),
                         LParamText(message, lParam)};
  });
  CoreGuard guard(Mutex());
  // Bypasses the queue and returns once the window procedure has finished. An unknown window gives
  // 0, just as a procedure might.
  const LRESULT result = SendInternal(hwnd, message, wParam, lParam);
  return call.returns(result, Int);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Traced call("PostMessage", [&] {
    return CallArguments{HandleName(hwnd), MessageName(message), WParamText(message, wParam),
                         LParamText(message, lParam)};
  });
  CoreGuard guard(Mutex());
  const BOOL posted = PostInternal(hwnd, message, wParam, lParam);
  return call.returns(posted, Bool);
}

void PostQuitMessage(int exitCode) {
  Traced call("PostQuitMessage", [&] { return CallArguments{Int(exitCode)}; });
  CoreGuard guard(Mutex());
  State& s = S();
  // The request is a flag beside the queue, not a message in it. A second call before it is taken
  // replaces the exit code.
  s.quitPending = true;
  s.quitCode = exitCode;
  // Rouses a thread asleep in GetMessage, which would otherwise not notice the flag.
  if (s.driver) s.driver->wake();
}

namespace {
// Each thread has its own value, so an error in one does not overwrite another's.
thread_local DWORD lastError = ERROR_SUCCESS;
std::atomic<std::uint64_t> unlimitedWaitsBegun{0};

// Asleep in the driver, without the core lock, until an event, a wake() or
// waitMs (-1: no limit).
bool WaitInDriver(Driver* driver, int waitMs) {
  // Counted before the lock is released and the wait begins; the counter is atomic because
  // UnlimitedWaitsBegun reads it without the lock.
  if (waitMs < 0) ++unlimitedWaitsBegun;
  // Holding the lock through the wait would keep other threads from posting the very message this
  // one waits for.
  Unlocked unlocked;
  return driver->pumpEvents(waitMs < 0 ? Driver::kWaitForever : waitMs);
}
}  // namespace

std::uint64_t platform::testing::UnlimitedWaitsBegun() { return unlimitedWaitsBegun.load(); }

// Alternates between looking for a message and sleeping in the driver. Returns TRUE for a message,
// FALSE for WM_QUIT and -1 for an error, so a loop that tests only for nonzero would take an error
// for a message.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  Traced call("GetMessage", [&] {
    return CallArguments{OutText(msg, "msg"), HandleName(hwnd), Int(filterMin), Int(filterMax)};
  });
  CoreGuard guard(Mutex());
  if (!msg) return call.returns(-1, Bool);
  for (;;) {
    Driver* driver = S().driver.get();
    if (!driver) return call.returns(-1, Bool);
    if (driver->connectionLost()) {
      // Lets the caller tell a lost connection from the other causes of -1.
      lastError = ERROR_CONNECTION_ABORTED;
      return call.returns(-1, Bool);
    }
    if (NextMessage(msg, hwnd, filterMin, filterMax, true)) {
      const BOOL result = msg->message == WM_QUIT ? FALSE : TRUE;
      return call.returns(result, Bool);
    }
    // Asleep in the driver until an event, a wake() or the next tick of a
    // timer this call would take.
    const int waitMs = MillisecondsToNextTimer(
        [&](const MSG& tick) { return Matches(tick, hwnd, filterMin, filterMax); });
    const bool canDeliver = WaitInDriver(driver, waitMs);
    // Gives up only if the driver can bring nothing more, no timer is due and a last look finds
    // nothing. That look is needed because another thread may have posted while the lock was
    // released; it does not remove the message, so the next round takes it.
    if (!canDeliver && waitMs < 0 && !driver->connectionLost() && !NextMessage(msg, hwnd, filterMin, filterMax, false)) {
      // Nothing pending and nothing can ever arrive: blocking would hang.
      return call.returns(-1, Bool);
    }
  }
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  Traced call("PeekMessage", [&] {
    return CallArguments{OutText(msg, "msg"), HandleName(hwnd), Int(filterMin), Int(filterMax),
                         Hex(removeFlags)};
  });
  CoreGuard guard(Mutex());
  // Does not wait: NextMessage pumps the driver once with a timeout of 0. A WM_QUIT counts as
  // found and gives TRUE here, unlike in GetMessage.
  if (!msg || !S().driver) return call.returns(FALSE, Bool);
  if (S().driver->connectionLost()) {
    lastError = ERROR_CONNECTION_ABORTED;
    return call.returns(FALSE, Bool);
  }
  const BOOL found =
      NextMessage(msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
  return call.returns(found, Bool);
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD error) { lastError = error; }

BOOL TranslateMessage(const MSG* msg) {
  Traced call("TranslateMessage", [&] { return CallArguments{MsgText(msg)}; });
  CoreGuard guard(Mutex());
  const BOOL translated = msg && TranslateKey(*msg) ? TRUE : FALSE;
  return call.returns(translated, Bool);
}

BOOL WaitMessage() {
  Traced call("WaitMessage", [] { return CallArguments{}; });
  CoreGuard guard(Mutex());
  MSG msg;
  for (;;) {
    Driver* driver = S().driver.get();
    if (!driver) return call.returns(FALSE, Bool);
    if (driver->connectionLost()) {
      lastError = ERROR_CONNECTION_ABORTED;
      return call.returns(FALSE, Bool);
    }
    // Looks without removing, into a local that is thrown away, so the message is still there for
    // the next GetMessage or PeekMessage.
    if (NextMessage(&msg, nullptr, 0, 0, false)) return call.returns(TRUE, Bool);
    // This wait has no filter, so the next tick of any timer ends it.
    const int waitMs = MillisecondsToNextTimer([](const MSG&) { return true; });
    const bool canDeliver = WaitInDriver(driver, waitMs);
    if (!canDeliver && waitMs < 0 && !NextMessage(&msg, nullptr, 0, 0, false))
      return call.returns(FALSE, Bool);
  }
}

LRESULT DispatchMessage(const MSG* msg) {
  Traced call("DispatchMessage", [&] { return CallArguments{MsgText(msg)}; });
  CoreGuard guard(Mutex());
  if (!msg) return call.returns<LRESULT>(0, "0");
  // A message the timer code handles itself does not go to the window procedure.
  if (DispatchTimer(*msg)) return call.returns<LRESULT>(0, "0");
  // As on Windows, a window procedure that does not validate in WM_PAINT is
  // sent WM_PAINT again.
  const LRESULT result = SendInternal(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  return call.returns(result, Int);
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Traced call("DefWindowProc", [&] {
    return CallArguments{HandleName(hwnd), MessageName(message), WParamText(message, wParam),
                         LParamText(message, lParam)};
  });
  CoreGuard guard(Mutex());
  const LRESULT result = DefWindowProcInternal(hwnd, message, wParam, lParam);
  return call.returns(result, Int);
}

// ---------------------------------------------------------------------------
// Painting

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  Traced call("InvalidateRect", [&] {
    return CallArguments{HandleName(hwnd), RectText(rect), Bool(erase)};
  });
  CoreGuard guard(Mutex());
  if (!FindWindow(hwnd)) return call.returns(FALSE, Bool);
  // The call succeeds for a hidden window too, though InvalidateInternal then records nothing.
  InvalidateInternal(hwnd, rect, erase != FALSE);
  return call.returns(TRUE, Bool);
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  Traced call("ValidateRect", [&] { return CallArguments{HandleName(hwnd), RectText(rect)}; });
  CoreGuard guard(Mutex());
  Window* window = FindWindow(hwnd);
  if (!window) return call.returns(FALSE, Bool);
  ValidateInternal(window, rect);
  return call.returns(TRUE, Bool);
}

BOOL UpdateWindow(HWND hwnd) {
  Traced call("UpdateWindow", [&] { return CallArguments{HandleName(hwnd)}; });
  CoreGuard guard(Mutex());
  if (!FindWindow(hwnd)) return call.returns(FALSE, Bool);
  // Paints the window and its descendants at once by sending WM_PAINT past the queue. The list is
  // made beforehand, and each window is looked up again, since an earlier paint handler may have
  // destroyed, hidden or validated it.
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
  const HDC hdc = BeginPaintInternal(hwnd, paint);
  return call.returns(hdc, HandleName);
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  Traced call("EndPaint", [&] { return CallArguments{HandleName(hwnd), OutText(paint, "ps")}; });
  CoreGuard guard(Mutex());
  const BOOL done = EndPaintInternal(hwnd, paint);
  return call.returns(done, Bool);
}

// ---------------------------------------------------------------------------
// Message boxes and system colours

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  Traced call("MessageBox", [&] {
    return CallArguments{HandleName(owner), Quote(text), Quote(caption), Hex(type)};
  });
  CoreGuard guard(Mutex());
  Driver* driver = S().driver.get();
  if (!driver) return call.returns(0, "0");
  // An owner that does not exist is not an error: the box appears without one.
  const HWND shownOwner = FindWindow(owner) ? owner : nullptr;
  int answer;
  {
    Unlocked unlocked;  // modal: other threads keep running
    answer = driver->messageBox(shownOwner, text ? text : "", caption ? caption : "", type);
  }
  return call.returns(answer, Int);
}

DWORD GetSysColor(int index) {
  Traced call("GetSysColor", [&] { return CallArguments{Int(index)}; });
  CoreGuard guard(Mutex());
  // Without a driver the answer is 0, which is also the value of black.
  const DWORD color = S().driver ? S().driver->sysColor(index) : 0;
  return call.returns(color, Hex);
}
