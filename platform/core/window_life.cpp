// A window's life: made, shown or hidden, moved and sized, renamed, closed
// and destroyed, and the default window procedure. The top of the core's
// window side: each change here tells the others what follows from it (the
// queue forgets a destroyed window's messages, input its capture, focus and
// timers, painting what a window shown or grown must draw).
//
// As USER does: pop-ups and children hear their first WM_SIZE and WM_MOVE
// inside CreateWindowEx, an overlapped top-level window at its first
// ShowWindow; a window made WS_VISIBLE is shown as ShowWindow shows it
// (WM_SHOWWINDOW, activation); a visible child destroyed is hidden first.
//
// Differences from Windows worth knowing:
// - WM_CREATE returning -1 destroys the window with the usual WM_DESTROY and
//   WM_NCDESTROY, so the window procedure sees a complete life.
#include <unordered_set>
#include <vector>

#include "classes.h"
#include "input.h"
#include "paint.h"
#include "queue.h"
#include "window_tree.h"

using platform::Bool;
using platform::CallArguments;
using platform::HandleName;
using platform::Hex;
using platform::Traced;
using namespace platform::core;

namespace platform::core {

namespace {

void SendSize(HWND hwnd) {
  Window* window = FindWindow(hwnd);
  if (!window) return;
  SendInternal(hwnd, WM_SIZE, SIZE_RESTORED,
               MAKELPARAM(static_cast<WORD>(window->clientWidth),
                          static_cast<WORD>(window->clientHeight)));
}

// WM_MOVE carries the client area's origin, as Windows sends it.
void SendMove(HWND hwnd) {
  Window* window = FindWindow(hwnd);
  if (!window) return;
  const POINT origin = ClientOrigin(*window);
  SendInternal(hwnd, WM_MOVE, 0, PackPoint(origin.x, origin.y));
}

// Drops a window and whatever descendants it still has, children first. The
// tables are swept once for the whole tree, and only its root leaves its
// parent's list of children, so a tree of N windows costs O(N).
void RemoveWindowTree(HWND root) {
  State& s = S();
  std::vector<HWND> childrenFirst;
  Postorder(root, childrenFirst);
  if (childrenFirst.empty()) return;
  if (s.driver) {
    for (HWND hwnd : childrenFirst) s.driver->destroyWindow(hwnd);
  }
  const std::unordered_set<HWND> going(childrenFirst.begin(), childrenFirst.end());
  ReleaseDCsOf(going);
  if (Window* window = s.windows.find(root)) {
    if (Window* parent = s.windows.find(window->parent)) std::erase(parent->children, root);
  }
  std::erase_if(s.topLevel, [&going](HWND hwnd) { return going.count(hwnd) != 0; });
  ForgetMessagesFor(going);
  ForgetWindowsInput(going);
  for (HWND hwnd : childrenFirst) s.windows.erase(hwnd);
}

// A shown window becomes hidden: WM_SHOWWINDOW, nothing left to paint in it,
// the parent's area it covered painted again, and the focus out of it.
void HideWindowInternal(HWND hwnd, bool eraseParentNow) {
  Window* window = FindWindow(hwnd);
  if (!window || !window->visible) return;
  window->visible = false;
  window->style &= ~WS_VISIBLE;
  const HWND parent = window->parent;
  const RECT covered = window->bounds;
  if (S().driver) S().driver->showWindow(hwnd, false);
  SendInternal(hwnd, WM_SHOWWINDOW, FALSE, 0);
  ClearUpdateRegions(hwnd);
  if (parent) {
    InvalidateParentUnder(hwnd, covered, nullptr);
    if (eraseParentNow) EraseNow(parent);
  } else {
    ActivateOtherThan(hwnd);
  }
  if (FindWindow(hwnd)) MoveFocusOutOf(hwnd);
}

// The first WM_SIZE and WM_MOVE of an overlapped window, at its first showing.
void SendFirstSize(HWND hwnd) {
  Window* window = FindWindow(hwnd);
  if (!window || !window->firstSizePending) return;
  window->firstSizePending = false;
  SendSize(hwnd);
  SendMove(hwnd);
}

// What follows a window becoming visible: it is painted, and a top-level
// one is activated unless the command says not to.
void AfterShown(HWND hwnd, bool activate) {
  InvalidateVisibleTree(hwnd);
  const Window* window = FindWindow(hwnd);
  if (activate && window && !window->parent) ActivateWindow(hwnd);
  SendFirstSize(hwnd);
}

bool DestroyWindowInternal(HWND hwnd) {
  Window* window = FindWindow(hwnd);
  if (!window) return false;
  if (window->destroying) return true;
  // A child is hidden first, as ShowWindow hides it; a top-level window
  // that is active hands activation on while it is still whole.
  if (window->parent) {
    // Its parent erases what it covered when it paints, as the panel's
    // recorded sequences of a form losing a child count on.
    HideWindowInternal(hwnd, /*eraseParentNow=*/false);
  } else {
    ActivateOtherThan(hwnd);
  }
  if (!FindWindow(hwnd)) return true;  // a handler destroyed it meanwhile
  MoveFocusOutOf(hwnd);
  if (!FindWindow(hwnd)) return true;
  std::vector<HWND> parentsFirst;
  Preorder(hwnd, parentsFirst);
  std::vector<HWND> childrenFirst;
  Postorder(hwnd, childrenFirst);
  for (HWND each : parentsFirst) FindWindow(each)->destroying = true;
  for (HWND each : parentsFirst) SendInternal(each, WM_DESTROY, 0, 0);
  for (HWND each : childrenFirst) SendInternal(each, WM_NCDESTROY, 0, 0);
  RemoveWindowTree(hwnd);
  return true;
}

HWND CreateWindowInternal(DWORD exStyle, const char* className, const char* windowName,
                          DWORD style, int x, int y, int width, int height, HWND parent,
                          HMENU menu, HINSTANCE instance, void* param) {
  State& s = S();
  if (!s.driver) return Fail<HWND>(kNoDriverError, nullptr);
  if ((style & WS_CHILD) && !parent) return Fail<HWND>(ERROR_TLW_WITH_WSCHILD, nullptr);
  if (parent && !FindWindow(parent)) return Fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  const ClassRecord* record = FindClass(className);
  if (!record) return Fail<HWND>(ERROR_CLASS_DOES_NOT_EXIST, nullptr);

  Window window;
  window.parent = parent;
  window.className = record->name;
  window.classStyle = record->info.style;
  window.proc = record->info.lpfnWndProc;
  window.background = record->info.hbrBackground;
  window.title = windowName ? windowName : "";
  window.style = style;
  window.exStyle = exStyle;
  window.bounds = SizedBounds(style, x, y, width, height, INT32_MAX);
  window.visible = (style & WS_VISIBLE) != 0;
  UpdateClientSize(window);
  const HWND hwnd = s.windows.add<HWND>(std::move(window));
  if (!hwnd) return Fail<HWND>(ERROR_NOT_ENOUGH_MEMORY, nullptr);  // no handle left
  s.windows.find(hwnd)->handle = hwnd;
  if (Window* parentWindow = FindWindow(parent)) {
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

  CREATESTRUCTA create{param,        instance,  menu,     parent, height, width,
                       y,            x,         static_cast<LONG>(style),
                       windowName,   className, exStyle};
  if (SendInternal(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindowInternal(hwnd);
    return nullptr;
  }
  // An overlapped top-level window hears its size and place when it is
  // first shown; pop-ups and children at once.
  if (!parent && !(style & WS_POPUP)) {
    FindWindow(hwnd)->firstSizePending = true;
  } else {
    SendSize(hwnd);
    SendMove(hwnd);
  }
  if (!FindWindow(hwnd)) return nullptr;
  if (style & WS_VISIBLE) {
    SendInternal(hwnd, WM_SHOWWINDOW, TRUE, 0);
    if (!FindWindow(hwnd)) return nullptr;
    AfterShown(hwnd, true);
  }
  return FindWindow(hwnd) ? hwnd : nullptr;
}

// What a change of bounds asks to be painted again: nothing, what it
// exposed (all of it for a class that redraws on that change of size), or
// the whole client area. Unless nothing, the parent paints again what the
// window uncovered. A top-level window that the program moved or sized is
// erased at once, before WM_MOVE and WM_SIZE; a child and its parent erase
// when they paint, since the panel's recorded paint sequences count on it.
enum class Redraw { None, Exposed, Whole };

void ApplyBounds(HWND hwnd, const RECT& bounds, bool tellDriver, Redraw redraw) {
  Window* window = FindWindow(hwnd);
  if (!window) return;
  const RECT old = window->bounds;
  const bool moved = old.left != bounds.left || old.top != bounds.top;
  const bool sized = old.right - old.left != bounds.right - bounds.left ||
                     old.bottom - old.top != bounds.bottom - bounds.top;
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
  if (redraw != Redraw::None && window->visible) InvalidateParentUnder(hwnd, old, &bounds);
  if (redraw == Redraw::Whole ||
      (redraw == Redraw::Exposed && ((widthChanged && (window->classStyle & CS_HREDRAW)) ||
                                     (heightChanged && (window->classStyle & CS_VREDRAW))))) {
    InvalidateInternal(hwnd, nullptr, true, Children::All);
  } else if (redraw == Redraw::Exposed) {
    if (width > oldWidth) {
      const RECT strip{oldWidth, 0, width, height};
      InvalidateInternal(hwnd, &strip, true, Children::All);
    }
    if (height > oldHeight) {
      const RECT strip{0, oldHeight, width, height};
      InvalidateInternal(hwnd, &strip, true, Children::All);
    }
  }
  if (tellDriver && redraw != Redraw::None && !window->parent) {
    EraseNow(hwnd);
    if (!FindWindow(hwnd)) return;
  }
  if (moved) SendMove(hwnd);
  if (sized) SendSize(hwnd);
}

LRESULT DefWindowProcInternal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (DefPaintProc(hwnd, message, wParam, lParam, &result)) return result;
  switch (message) {
    case WM_CLOSE:
      DestroyWindowInternal(hwnd);
      return 0;
    case WM_SETTEXT: {
      Window* window = FindWindow(hwnd);
      if (!window) return FALSE;
      const char* text = reinterpret_cast<const char*>(lParam);
      window->title = text ? text : "";
      if (S().driver) S().driver->setWindowTitle(hwnd, window->title);
      return TRUE;
    }
    default:
      DefInputProc(hwnd, message, wParam, lParam, &result);
      return result;
  }
}

}  // namespace

}  // namespace platform::core

// ---------------------------------------------------------------------------
// What drivers report

void platform::NotifyBoundsChanged(HWND hwnd, const RECT& bounds) {
  CoreGuard guard(Mutex());
  ApplyBounds(hwnd, bounds, false, Redraw::Exposed);
}

void platform::NotifyCloseRequested(HWND hwnd) {
  CoreGuard guard(Mutex());
  PostInternal(hwnd, WM_CLOSE, 0, 0);
}

// ---------------------------------------------------------------------------
// The API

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
  const BOOL done = DestroyWindowInternal(hwnd) ? TRUE : Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return call.returns(done, Bool);
}

BOOL ShowWindow(HWND hwnd, int command) {
  Traced call("ShowWindow", [&] { return CallArguments{HandleName(hwnd), Int(command)}; });
  CoreGuard guard(Mutex());
  Window* window = FindWindow(hwnd);
  if (!window) return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE), Bool);
  const bool wasVisible = window->visible;
  const bool visible = command != SW_HIDE;
  const bool activates = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && command != SW_SHOWMINNOACTIVE;
  if (visible && !wasVisible) {
    window->visible = true;
    window->style |= WS_VISIBLE;
    if (S().driver) S().driver->showWindow(hwnd, true);
    SendInternal(hwnd, WM_SHOWWINDOW, TRUE, 0);
    AfterShown(hwnd, activates);
  } else if (!visible && wasVisible) {
    HideWindowInternal(hwnd, /*eraseParentNow=*/true);
  }
  // A child shown is erased last, once the call has done the rest; a
  // top-level window when it first paints, as the panel's recorded call
  // sequences (the form's first DC) count on.
  if (visible && !wasVisible) {
    if (const Window* shown = FindWindow(hwnd); shown && shown->parent) EraseNow(hwnd);
  }
  const BOOL result = wasVisible ? TRUE : FALSE;
  return call.returns(result, Bool);
}

BOOL SetWindowText(HWND hwnd, const char* text) {
  Traced call("SetWindowText", [&] { return CallArguments{HandleName(hwnd), Quote(text)}; });
  CoreGuard guard(Mutex());
  if (!FindWindow(hwnd)) return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE), Bool);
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
  if (!window) return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE), Bool);
  const RECT& now = window->bounds;
  const LONG left = (flags & SWP_NOMOVE) ? now.left : x;
  const LONG top = (flags & SWP_NOMOVE) ? now.top : y;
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
  if (!window) return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE), Bool);
  const RECT bounds = SizedBounds(window->style, x, y, width, height, kMaxMovedSize);
  ApplyBounds(hwnd, bounds, true, repaint ? Redraw::Whole : Redraw::None);
  return call.returns(TRUE, Bool);
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Traced call("DefWindowProc", [&] { return MessageCallArguments(hwnd, message, wParam, lParam); });
  CoreGuard guard(Mutex());
  const LRESULT result = DefWindowProcInternal(hwnd, message, wParam, lParam);
  return call.returns(result, Int);
}
