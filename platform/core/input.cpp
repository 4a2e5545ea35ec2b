// Input state: what drivers report becomes mouse and keyboard messages in
// the input queue, routed to the window under the pointer, the capture or the
// focus; capture, focus, activation, enabled windows, the keys and buttons
// held, the cursor, injected input and timers. The queue (queue.cpp) takes
// input and timer ticks from here; this file reads the window tree and sends
// messages, and calls nothing above it.
//
// Rules worth knowing:
// - Input messages come after posted messages and before WM_QUIT, WM_PAINT
//   and WM_TIMER. Consecutive moves over one top-level window are merged
//   into the last.
// - Which window an input message goes to is decided when it is taken from
//   the queue, so a capture (or focus) set while handling one event holds
//   for the events after it even when they had already arrived.
// - A second press of the same button on the same window of a CS_DBLCLKS
//   class less than the double-click time after the first and less than half
//   the double-click box (4 x 4 px, USER's SM_CXDOUBLECLK and SM_CYDOUBLECLK)
//   from it in each direction, so at most 1 px off, is a WM_xBUTTONDBLCLK;
//   the press after that starts over.
// - Without a capture, each mouse message taken is preceded by WM_SETCURSOR
//   to its window, with HTCLIENT and the message (a press, not its
//   double-click) in lParam, as USER sends it.
// - A window that is disabled, or has a disabled ancestor, gets no mouse or
//   key input; disabling the focus window takes the focus away.
// - Activation as USER does it by itself: a top-level window shown (unless
//   with SW_SHOWNA, SW_SHOWNOACTIVATE or SW_SHOWMINNOACTIVE), focused into
//   or pressed becomes active; the one it replaces hears WM_ACTIVATE first,
//   then it gets WM_QUERYNEWPALETTE and WM_ACTIVATE, and DefWindowProc's
//   WM_ACTIVATE gives it the focus. The active window hidden or destroyed
//   hands activation to the most recently active visible, enabled top-level
//   window, or to none, and then the focus goes too.
// - A key pressed again while down is auto-repeat: lParam's bit 30 (the
//   previous state) is set; bits 16-23 carry the scan code the driver or
//   keybd_event gave, bit 24 an extended key. With Alt down (and Ctrl up)
//   keys are WM_SYSKEY*, and F10 always; Alt's own release is WM_SYSKEYUP
//   only when no other key came between its press and release (USER's
//   rule), else WM_KEYUP. Keys taken while no window has the focus go to the
//   active window as WM_SYSKEY*, with bit 29 (Alt down) as it was.
// - A timer makes a WM_TIMER only when nothing else is waiting, at most one
//   at a time, and never a burst after a stall (see TakeTimer).
#include "input.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <vector>

#include "classes.h"
#include "window_tree.h"

using platform::Bool;
using platform::CallArguments;
using platform::HandleName;
using platform::Hex;
using platform::Traced;
using namespace platform::core;

namespace platform::core {

namespace {

constexpr UINT kDefaultDoubleClickTime = 500;
constexpr LONG kDoubleClickBox = 4;  // SM_CXDOUBLECLK and SM_CYDOUBLECLK, centred on the first press
constexpr UINT kMinimumTimerInterval = 10;

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  std::uint64_t due = 0;
};

struct LastPress {
  HWND hwnd = nullptr;
  MouseButton button = MouseButton::Left;
  DWORD time = 0;
  POINT screen{};
  bool valid = false;
};

// Input as reported, waiting to be taken as a message.
struct PendingInput {
  bool pointer = true;      // a pointer event, else a key
  UINT message = 0;         // for a button press, the single-click message
  HWND topLevel = nullptr;  // where it happened
  POINT client{};           // pointer: in the top-level window's client area
  MouseButton button = MouseButton::Left;
  WPARAM wParam = 0;  // the key state then (and a wheel's delta); a key's virtual key
  LPARAM lParam = 0;  // keys only
  DWORD time = 0;
  platform::KeyText typed;  // a key press: what it types
};

struct InputState {
  std::deque<PendingInput> queue;
  HWND capture = nullptr;
  HWND focus = nullptr;
  HWND active = nullptr;
  std::vector<std::pair<HWND, HWND>> lastFocus;  // top-level -> focus it had when deactivated
  std::vector<HWND> activationOrder;             // top-level windows, the most recently active last
  POINT pointer{};                               // on the screen
  HWND pointerTop = nullptr;                     // the top-level window the pointer was last over
  unsigned buttons = 0;                          // MK_LBUTTON | MK_RBUTTON | MK_MBUTTON
  std::array<bool, 256> keys{};
  // Alt went down with no other key since: its release is then WM_SYSKEYUP.
  bool altAlone = false;
  // What each key (scan code, 0x100: extended) typed when its press was last taken.
  std::array<platform::KeyText, 512> typedOfScan{};
  LastPress lastPress;
  UINT doubleClickTime = kDefaultDoubleClickTime;
  HCURSOR cursor = nullptr;
  HWND cursorShownOn = nullptr;
  int cursorShape = -1;
  std::vector<Timer> timers;
  UINT_PTR nextThreadTimer = 1;
};

InputState& In() {
  static InputState* state = new InputState;  // never destroyed, like the core's state
  return *state;
}

DWORD TimeOr(DWORD time) { return time ? time : MessageTime(); }

WPARAM KeyStateFlags(unsigned modifiers) {
  WPARAM flags = In().buttons;
  if (modifiers & kShiftDown) flags |= MK_SHIFT;
  if (modifiers & kControlDown) flags |= MK_CONTROL;
  return flags;
}

void SyncModifiers(unsigned modifiers) {
  auto& keys = In().keys;
  keys[VK_SHIFT] = (modifiers & kShiftDown) != 0;
  keys[VK_CONTROL] = (modifiers & kControlDown) != 0;
  keys[VK_MENU] = (modifiers & kAltDown) != 0;
}

void PostInput(const PendingInput& input) {
  InputState& in = In();
  if (input.message == WM_MOUSEMOVE && !in.queue.empty()) {
    PendingInput& last = in.queue.back();
    if (last.message == WM_MOUSEMOVE && last.topLevel == input.topLevel) {
      last = input;
      return;
    }
  }
  in.queue.push_back(input);
  if (S().driver) S().driver->wake();
}

void ShowCursorShape(HWND topLevel, HCURSOR cursor) {
  InputState& in = In();
  const int shape = static_cast<int>(reinterpret_cast<std::uintptr_t>(cursor));
  if (!topLevel || (topLevel == in.cursorShownOn && shape == in.cursorShape)) return;
  in.cursorShownOn = topLevel;
  in.cursorShape = shape;
  if (S().driver) S().driver->setCursor(topLevel, shape);
}

HWND SetCaptureInternal(HWND hwnd) {
  InputState& in = In();
  const HWND previous = in.capture;
  if (previous != hwnd) {
    in.capture = hwnd;
    if (S().driver) S().driver->setCapture(TopLevelOf(hwnd));
  }
  // USER tells the window that had the capture even when it takes it again.
  if (previous) SendInternal(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return previous;
}

HWND SetFocusInternal(HWND hwnd);

// USER's order: the window losing activation hears it first, then the one
// gaining it is asked for its palette and told; the focus then moves into
// the active window (its WM_ACTIVATE's default has usually put it there
// already), or goes when no window is active.
void Activate(HWND topLevel, WPARAM how) {
  InputState& in = In();
  if (in.active == topLevel) return;
  const HWND previous = in.active;
  in.active = topLevel;
  if (topLevel) {
    std::erase(in.activationOrder, topLevel);
    in.activationOrder.push_back(topLevel);
  }
  if (previous && FindWindow(previous))
    SendInternal(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(topLevel));
  if (topLevel && FindWindow(topLevel)) {
    SendInternal(topLevel, WM_QUERYNEWPALETTE, 0, 0);
    SendInternal(topLevel, WM_ACTIVATE, how, reinterpret_cast<LPARAM>(previous));
  }
  if (in.active != topLevel) return;  // a handler activated another window
  if (!topLevel) {
    SetFocusInternal(nullptr);
  } else if (FindWindow(topLevel) && (!in.focus || TopLevelOf(in.focus) != topLevel)) {
    SetFocusInternal(topLevel);
  }
}

// Focus into an inactive top-level window activates it first; the previous
// focus returned is the one after that activation, as USER returns it.
HWND SetFocusInternal(HWND hwnd) {
  InputState& in = In();
  if (hwnd && (!FindWindow(hwnd) || !EnabledWithAncestors(hwnd))) return nullptr;
  if (hwnd) {
    const HWND topLevel = TopLevelOf(hwnd);
    if (in.active != topLevel) {
      Activate(topLevel, WA_ACTIVE);
      if (in.active != topLevel || !FindWindow(hwnd)) return nullptr;
    }
  }
  const HWND previous = in.focus;
  if (hwnd == previous) return previous;
  in.focus = hwnd;
  if (previous && FindWindow(previous))
    SendInternal(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd && in.focus == hwnd && FindWindow(hwnd))
    SendInternal(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

// A top-level window became the active one: the focus goes back to where it
// was in it, or to the window itself.
void ActivateWithFocus(HWND topLevel, WPARAM how) {
  InputState& in = In();
  if (in.focus && TopLevelOf(in.focus) == topLevel) return;
  HWND focus = topLevel;
  for (auto& [top, remembered] : in.lastFocus)
    if (top == topLevel && FindWindow(remembered) && EnabledWithAncestors(remembered)) focus = remembered;
  Activate(topLevel, how);
  SetFocusInternal(focus);
}

// The press or release message; a press becomes a double-click (+2) when taken.
UINT ButtonMessage(MouseButton button, bool down) {
  const UINT base = button == MouseButton::Left    ? WM_LBUTTONDOWN
                    : button == MouseButton::Right ? WM_RBUTTONDOWN
                                                   : WM_MBUTTONDOWN;
  return down ? base : base + 1;
}

unsigned ButtonFlag(MouseButton button) {
  return button == MouseButton::Left ? MK_LBUTTON : button == MouseButton::Right ? MK_RBUTTON : MK_MBUTTON;
}

// The message pending input makes now: the window under the pointer or with
// the capture, the focus for keys. False when it goes nowhere (its window is
// gone or takes no input). With commit, the pointer's position and the
// double-click state move on.
bool Resolve(const PendingInput& input, MSG* msg, bool commit) {
  InputState& in = In();
  if (!input.pointer) {
    HWND target = in.focus;
    UINT message = input.message;
    if (!target || !FindWindow(target)) {
      // No focus: the active window gets the key as a system key.
      target = in.active;
      if (message == WM_KEYDOWN || message == WM_KEYUP) message += WM_SYSKEYDOWN - WM_KEYDOWN;
    }
    if (!target || !FindWindow(target)) target = FindWindow(input.topLevel) ? input.topLevel : nullptr;
    if (!target || !EnabledWithAncestors(target)) return false;
    *msg = MSG{target, message, input.wParam, input.lParam, input.time, in.pointer};
    return true;
  }
  if (!FindWindow(input.topLevel)) return false;
  const POINT screen = ToScreen(input.topLevel, input.client);
  if (commit) {
    in.pointer = screen;
    in.pointerTop = input.topLevel;
  }
  const HWND target =
      in.capture && FindWindow(in.capture) ? in.capture : WindowAt(input.topLevel, input.client);
  if (!target || !EnabledWithAncestors(target)) return false;
  UINT message = input.message;
  const bool press = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
  if (press) {
    Window* window = FindWindow(target);
    LastPress& last = in.lastPress;
    const bool doubleClick = window && (window->classStyle & CS_DBLCLKS) && last.valid &&
                             last.hwnd == target && last.button == input.button &&
                             input.time - last.time < in.doubleClickTime &&
                             std::labs(screen.x - last.screen.x) < kDoubleClickBox / 2 &&
                             std::labs(screen.y - last.screen.y) < kDoubleClickBox / 2;
    if (doubleClick) message += 2;  // WM_xBUTTONDBLCLK
    if (commit) last = doubleClick ? LastPress{} : LastPress{target, input.button, input.time, screen, true};
  }
  const bool wheel = message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL;
  const POINT where = wheel ? screen : ToClient(target, screen);
  *msg = MSG{target, message, input.wParam, PackPoint(where.x, where.y), input.time, screen};
  return true;
}

// Windows' translation of a key to a character on a plain US layout: what a
// key makes when the driver does not say.
char32_t CharacterOf(UINT vk, bool shift, bool control) {
  if (vk >= 'A' && vk <= 'Z') {
    if (control) return vk - 'A' + 1;
    return shift ? vk : vk - 'A' + 'a';
  }
  if (control) return 0;
  if (vk >= '0' && vk <= '9') return shift ? U")!@#$%^&*("[vk - '0'] : vk;
  switch (vk) {
    case VK_SPACE:
      return U' ';
    case VK_RETURN:
      return U'\r';
    case VK_ESCAPE:
      return 0x1B;
    case VK_BACK:
      return 0x08;
    case VK_TAB:
      return U'\t';
    default:
      return 0;
  }
}

std::uint64_t Now() { return S().driver ? S().driver->nowMs() : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// The queue's side

bool TakeInput(MSG* msg, const MessageFilter& accepts, bool remove) {
  InputState& in = In();
  for (std::size_t i = 0; i < in.queue.size();) {
    MSG candidate;
    if (!Resolve(in.queue[i], &candidate, false)) {
      if (remove) {
        in.queue.erase(in.queue.begin() + static_cast<std::ptrdiff_t>(i));  // it goes nowhere
      } else {
        ++i;
      }
      continue;
    }
    if (!accepts(candidate)) {
      ++i;
      continue;
    }
    if (!remove) {
      *msg = candidate;
      return true;
    }
    const PendingInput taken = in.queue[i];
    in.queue.erase(in.queue.begin() + static_cast<std::ptrdiff_t>(i));
    Resolve(taken, msg, true);
    // What a press types is read when the program translates it: several
    // presses of one key may be waiting, each typing something else (a dead
    // key pressed twice).
    if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN)
      in.typedOfScan[(static_cast<std::uintptr_t>(msg->lParam) >> 16) & 0x1FF] = taken.typed;
    // The window under the pointer sets the cursor as each mouse message
    // arrives; a press names itself, not the double-click it became.
    if (taken.pointer && !in.capture) {
      const MSG mouse = *msg;
      SendInternal(mouse.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(mouse.hwnd),
                   MAKELPARAM(HTCLIENT, static_cast<WORD>(taken.message)));
      *msg = mouse;
    }
    return true;
  }
  return false;
}

bool TakeTimer(MSG* msg, const MessageFilter& accepts, bool remove) {
  InputState& in = In();
  const std::uint64_t now = Now();
  Timer* due = nullptr;
  for (Timer& timer : in.timers) {
    if (timer.due > now) continue;
    const MSG candidate{timer.hwnd,    WM_TIMER,  timer.id, reinterpret_cast<LPARAM>(timer.proc),
                        MessageTime(), in.pointer};
    if (!accepts(candidate)) continue;
    if (!due || timer.due < due->due) due = &timer;
  }
  if (!due) return false;
  *msg = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), MessageTime(), in.pointer};
  if (remove) {
    due->due += due->elapse;
    if (due->due <= now) due->due = now + due->elapse;
  }
  return true;
}

int MillisecondsToNextTimer(const MessageFilter& accepts) {
  InputState& in = In();
  std::uint64_t next = UINT64_MAX;
  for (const Timer& timer : in.timers) {
    const MSG tick{timer.hwnd, WM_TIMER, timer.id, 0, 0, {}};
    if (accepts(tick)) next = std::min(next, timer.due);
  }
  if (next == UINT64_MAX) return -1;
  const std::uint64_t now = Now();
  return next <= now ? 0 : static_cast<int>(std::min<std::uint64_t>(next - now, INT32_MAX));
}

bool DefInputProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  Window* window = FindWindow(hwnd);
  switch (message) {
    case WM_RBUTTONUP: {
      // The context menu request follows the right button's release.
      const POINT screen = ToScreen(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      SendInternal(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), PackPoint(screen.x, screen.y));
      *result = 0;
      return true;
    }
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      // Unhandled, they go up to the parent.
      *result = window && window->parent ? SendInternal(window->parent, message, wParam, lParam) : 0;
      return true;
    case WM_SETCURSOR: {
      // The parent decides first; otherwise the class cursor, the arrow
      // when the class has none.
      if (window && window->parent && SendInternal(window->parent, message, wParam, lParam)) {
        *result = TRUE;
        return true;
      }
      HCURSOR cursor = ClassCursor(hwnd);
      if (!cursor && window && !window->parent) cursor = reinterpret_cast<HCURSOR>(std::uintptr_t{32512});
      if (cursor) {
        In().cursor = cursor;
        ShowCursorShape(TopLevelOf(hwnd), cursor);
      }
      *result = FALSE;
      return true;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_DEADCHAR:
    case WM_SYSDEADCHAR:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_CAPTURECHANGED:
    case WM_ENABLE:
    case WM_TIMER:
      *result = 0;
      return true;
    case WM_ACTIVATE:
      // An activated window that is not minimized takes the focus.
      if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) SetFocusInternal(hwnd);
      *result = 0;
      return true;
    default:
      return false;
  }
}

std::vector<MSG> CharacterMessages(const MSG& key) {
  std::vector<MSG> characters;
  if (key.message != WM_KEYDOWN && key.message != WM_SYSKEYDOWN) return characters;
  InputState& in = In();
  const bool system = key.message == WM_SYSKEYDOWN;
  const UINT scan = (static_cast<std::uintptr_t>(key.lParam) >> 16) & 0x1FF;
  const platform::KeyText& typed = in.typedOfScan[scan];
  auto post = [&](UINT message, char32_t unit) {
    characters.push_back(MSG{key.hwnd, message, unit, key.lParam, 0, {0, 0}});
  };
  if (typed.kind == platform::KeyText::DeadKey) {
    if (!typed.text.empty()) post(system ? WM_SYSDEADCHAR : WM_DEADCHAR, typed.text[0]);
    return characters;
  }
  std::u32string text = typed.text;
  if (typed.kind == platform::KeyText::FromKey) {
    const char32_t derived =
        CharacterOf(static_cast<UINT>(key.wParam), in.keys[VK_SHIFT], in.keys[VK_CONTROL]);
    text = derived ? std::u32string(1, derived) : std::u32string();
  }
  const UINT message = system ? WM_SYSCHAR : WM_CHAR;
  for (char32_t c : text) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;  // no character
    if (c < 0x10000) {
      post(message, c);
    } else {
      // Beyond the BMP: a surrogate pair, high half first.
      post(message, 0xD800 + ((c - 0x10000) >> 10));
      post(message, 0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return characters;
}

bool DispatchTimer(const MSG& msg) {
  if (msg.message != WM_TIMER || !msg.lParam) return false;
  const auto proc = reinterpret_cast<TIMERPROC>(msg.lParam);
  // Only a procedure of a live timer is called: lParam may come from anywhere.
  bool live = false;
  for (const Timer& timer : In().timers) live = live || (timer.proc == proc && timer.id == msg.wParam);
  if (!live) return false;
  Unlocked unlocked;
  proc(msg.hwnd, WM_TIMER, msg.wParam, msg.time);
  return true;
}

void ActivateWindow(HWND topLevel) {
  if (FindWindow(topLevel) && EnabledWithAncestors(topLevel)) Activate(topLevel, WA_ACTIVE);
}

void ActivateOtherThan(HWND topLevel) {
  InputState& in = In();
  if (!topLevel || in.active != topLevel) return;
  auto eligible = [topLevel](HWND candidate) {
    const Window* window = FindWindow(candidate);
    return candidate != topLevel && window && !window->destroying && window->visible &&
           !(window->style & WS_DISABLED);
  };
  HWND next = nullptr;
  for (auto it = in.activationOrder.rbegin(); !next && it != in.activationOrder.rend(); ++it)
    if (eligible(*it)) next = *it;
  for (auto it = S().topLevel.rbegin(); !next && it != S().topLevel.rend(); ++it)
    if (eligible(*it)) next = *it;
  Activate(next, WA_ACTIVE);
}

void MoveFocusOutOf(HWND hwnd) {
  InputState& in = In();
  if (!in.focus || !IsSelfOrDescendant(hwnd, in.focus)) return;
  const Window* window = FindWindow(hwnd);
  const HWND parent = window ? window->parent : nullptr;
  if (!parent || !SetFocusInternal(parent)) {
    if (in.focus && IsSelfOrDescendant(hwnd, in.focus)) SetFocusInternal(nullptr);
  }
}

void ForgetWindowsInput(const std::unordered_set<HWND>& going) {
  InputState& in = In();
  auto gone = [&going](HWND hwnd) { return going.count(hwnd) != 0; };
  std::erase_if(in.queue, [&](const PendingInput& input) { return gone(input.topLevel); });
  std::erase_if(in.timers, [&](const Timer& timer) { return gone(timer.hwnd); });
  std::erase_if(in.lastFocus, [&](const auto& entry) { return gone(entry.first) || gone(entry.second); });
  std::erase_if(in.activationOrder, gone);
  if (gone(in.capture)) {
    in.capture = nullptr;
    if (S().driver) S().driver->setCapture(nullptr);
  }
  if (gone(in.focus)) in.focus = nullptr;
  if (gone(in.active)) in.active = nullptr;
  if (gone(in.pointerTop)) in.pointerTop = nullptr;
  if (gone(in.cursorShownOn)) in.cursorShownOn = nullptr;
  if (gone(in.lastPress.hwnd)) in.lastPress.valid = false;
}

void ResetInput() { In() = InputState{}; }

}  // namespace platform::core

// ---------------------------------------------------------------------------
// What drivers report

namespace platform {

// A pointer event as a driver reports it: where, with which keys held, when.
static PendingInput PointerInput(UINT message, HWND topLevel, POINT client, unsigned modifiers, DWORD time) {
  PendingInput input;
  input.message = message;
  input.topLevel = topLevel;
  input.client = client;
  input.wParam = KeyStateFlags(modifiers);
  input.time = TimeOr(time);
  return input;
}

void NotifyMouseMove(HWND topLevel, POINT client, unsigned modifiers, DWORD time) {
  CoreGuard guard(Mutex());
  if (!FindWindow(topLevel)) return;
  SyncModifiers(modifiers);
  PostInput(PointerInput(WM_MOUSEMOVE, topLevel, client, modifiers, time));
}

void NotifyMouseButton(HWND topLevel, POINT client, MouseButton button, bool down, unsigned modifiers,
                       DWORD time) {
  CoreGuard guard(Mutex());
  if (!FindWindow(topLevel)) return;
  InputState& in = In();
  SyncModifiers(modifiers);
  if (down) {
    in.buttons |= ButtonFlag(button);
    // A press activates its top-level window, as a click does.
    if (in.active != topLevel && EnabledWithAncestors(topLevel)) ActivateWithFocus(topLevel, WA_CLICKACTIVE);
    if (!FindWindow(topLevel)) return;
  } else {
    in.buttons &= ~ButtonFlag(button);
  }
  PendingInput press = PointerInput(ButtonMessage(button, down), topLevel, client, modifiers, time);
  press.button = button;
  PostInput(press);
}

void NotifyMouseWheel(HWND topLevel, POINT client, int delta, bool horizontal, unsigned modifiers,
                      DWORD time) {
  CoreGuard guard(Mutex());
  if (!FindWindow(topLevel)) return;
  SyncModifiers(modifiers);
  PendingInput wheel = PointerInput(horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, topLevel, client, modifiers, time);
  wheel.wParam |= static_cast<WPARAM>(static_cast<WORD>(static_cast<std::int16_t>(delta))) << 16;
  PostInput(wheel);
}

void NotifyKey(HWND topLevel, UINT virtualKey, UINT scanCode, bool down, char32_t text, unsigned modifiers,
               DWORD time) {
  KeyText typed;
  if (text) {
    typed.kind = KeyText::Characters;
    typed.text.assign(1, text);
  }
  NotifyKey(topLevel, virtualKey, scanCode, down, typed, modifiers, time);
}

void NotifyKey(HWND topLevel, UINT virtualKey, UINT scanCode, bool down, const KeyText& typed,
               unsigned modifiers, DWORD time) {
  CoreGuard guard(Mutex());
  InputState& in = In();
  virtualKey &= 0xFF;
  scanCode &= 0x1FF;  // bit 8: an extended key
  const bool wasDown = in.keys[virtualKey];
  SyncModifiers(modifiers);
  const bool control = in.keys[VK_CONTROL];
  // USER's rule for system keys: Alt (without Ctrl) and the keys pressed
  // with it, and F10; Alt's release only when nothing came between.
  bool system;
  if (virtualKey == VK_MENU && down) {
    system = !control;
    in.altAlone = !control;
  } else if (virtualKey == VK_MENU) {
    system = in.altAlone;
    in.altAlone = false;
  } else {
    system = (in.keys[VK_MENU] && !control) || virtualKey == 0x79 /* F10 */;
    if (system) in.altAlone = false;
  }
  in.keys[virtualKey] = down;
  const bool alt = in.keys[VK_MENU];
  std::uintptr_t lParam = 1 | (static_cast<std::uintptr_t>(scanCode) << 16);
  if (alt) lParam |= 1u << 29;
  if (wasDown || !down) lParam |= 1u << 30;
  if (!down) lParam |= 1u << 31;
  PendingInput key;
  key.pointer = false;
  key.message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  key.topLevel = topLevel;
  key.wParam = virtualKey;
  key.lParam = static_cast<LPARAM>(lParam);
  key.time = TimeOr(time);
  if (down) key.typed = typed;
  PostInput(key);
}

void NotifyFocus(HWND topLevel, bool gained) {
  CoreGuard guard(Mutex());
  InputState& in = In();
  if (!FindWindow(topLevel)) return;
  if (gained) {
    if (EnabledWithAncestors(topLevel)) ActivateWithFocus(topLevel, WA_ACTIVE);
    return;
  }
  if (in.active != topLevel) return;
  // Keys let go while another window had the keyboard never come back up.
  in.keys = {};
  if (in.focus && TopLevelOf(in.focus) == topLevel) {
    std::erase_if(in.lastFocus, [topLevel](const auto& entry) { return entry.first == topLevel; });
    in.lastFocus.emplace_back(topLevel, in.focus);
    SetFocusInternal(nullptr);
  }
  Activate(nullptr, WA_INACTIVE);
}

}  // namespace platform

// ---------------------------------------------------------------------------
// The API. The queries a control makes for every input message (GetKeyState,
// GetDoubleClickTime, GetCursorPos and the coordinate conversions) are not
// logged, so that call logs show what a program does rather than how often
// it asks.

HWND SetCapture(HWND hwnd) {
  Traced call("SetCapture", [&] { return CallArguments{HandleName(hwnd)}; });
  CoreGuard guard(Mutex());
  if (!FindWindow(hwnd)) {
    return call.returns<HWND>(hwnd ? Fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr) : nullptr, "NULL");
  }
  const HWND previous = SetCaptureInternal(hwnd);
  return call.returns(previous, HandleName(previous));
}

BOOL ReleaseCapture() {
  Traced call("ReleaseCapture", [] { return CallArguments{}; });
  CoreGuard guard(Mutex());
  SetCaptureInternal(nullptr);
  return call.returns(TRUE, Bool);
}

HWND GetCapture() {
  Traced call("GetCapture", [] { return CallArguments{}; });
  CoreGuard guard(Mutex());
  return call.returns(In().capture, HandleName(In().capture));
}

HWND SetFocus(HWND hwnd) {
  Traced call("SetFocus", [&] { return CallArguments{HandleName(hwnd)}; });
  CoreGuard guard(Mutex());
  if (hwnd && !FindWindow(hwnd)) return call.returns<HWND>(Fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr), "NULL");
  const HWND previous = SetFocusInternal(hwnd);
  return call.returns(previous, HandleName(previous));
}

HWND GetFocus() {
  Traced call("GetFocus", [] { return CallArguments{}; });
  CoreGuard guard(Mutex());
  return call.returns(In().focus, HandleName(In().focus));
}

HWND GetActiveWindow() {
  Traced call("GetActiveWindow", [] { return CallArguments{}; });
  CoreGuard guard(Mutex());
  return call.returns(In().active, HandleName(In().active));
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Traced call("EnableWindow", [&] { return CallArguments{HandleName(hwnd), Bool(enable)}; });
  CoreGuard guard(Mutex());
  Window* window = FindWindow(hwnd);
  if (!window) return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE), Bool);
  const BOOL wasDisabled = (window->style & WS_DISABLED) ? TRUE : FALSE;
  if ((enable != FALSE) == !wasDisabled) return call.returns(wasDisabled, Bool);
  if (enable) {
    window->style &= ~WS_DISABLED;
  } else {
    window->style |= WS_DISABLED;
    InputState& in = In();
    if (in.focus && IsSelfOrDescendant(hwnd, in.focus)) SetFocusInternal(nullptr);
    if (in.capture && IsSelfOrDescendant(hwnd, in.capture)) SetCaptureInternal(nullptr);
  }
  SendInternal(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return call.returns(wasDisabled, Bool);
}

BOOL IsWindowEnabled(HWND hwnd) {
  Traced call("IsWindowEnabled", [&] { return CallArguments{HandleName(hwnd)}; });
  CoreGuard guard(Mutex());
  Window* window = FindWindow(hwnd);
  if (!window) return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE), Bool);
  const BOOL enabled = !(window->style & WS_DISABLED) ? TRUE : FALSE;
  return call.returns(enabled, Bool);
}

short GetKeyState(int virtualKey) {
  CoreGuard guard(Mutex());
  const InputState& in = In();
  bool down = false;
  if (virtualKey == VK_LBUTTON)
    down = in.buttons & MK_LBUTTON;
  else if (virtualKey == VK_RBUTTON)
    down = in.buttons & MK_RBUTTON;
  else if (virtualKey == VK_MBUTTON)
    down = in.buttons & MK_MBUTTON;
  else if (virtualKey >= 0 && virtualKey < 256)
    down = in.keys[static_cast<std::size_t>(virtualKey)];
  return down ? static_cast<short>(0x8000) : 0;
}

UINT GetDoubleClickTime() {
  CoreGuard guard(Mutex());
  return In().doubleClickTime;
}

BOOL SetDoubleClickTime(UINT milliseconds) {
  Traced call("SetDoubleClickTime", [&] { return CallArguments{Int(milliseconds)}; });
  CoreGuard guard(Mutex());
  In().doubleClickTime = milliseconds ? milliseconds : kDefaultDoubleClickTime;
  return call.returns(TRUE, Bool);
}

BOOL GetCursorPos(POINT* point) {
  CoreGuard guard(Mutex());
  if (!point) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *point = In().pointer;
  return TRUE;
}

HCURSOR LoadCursor(HINSTANCE instance, const char* name) {
  const auto id = reinterpret_cast<std::uintptr_t>(name);
  Traced call("LoadCursor", [&] {
    return CallArguments{HandleName(instance), Int(static_cast<long long>(id))};
  });
  const bool standard = !instance && ((id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32651));
  const HCURSOR cursor = standard ? reinterpret_cast<HCURSOR>(id) : Fail<HCURSOR>(ERROR_RESOURCE_NAME_NOT_FOUND, nullptr);
  return call.returns(cursor, standard ? Int(static_cast<long long>(id)) : "NULL");
}

HCURSOR SetCursor(HCURSOR cursor) {
  const auto shape = reinterpret_cast<std::uintptr_t>(cursor);
  Traced call("SetCursor", [&] { return CallArguments{Int(static_cast<long long>(shape))}; });
  CoreGuard guard(Mutex());
  InputState& in = In();
  const HCURSOR previous = in.cursor;
  in.cursor = cursor;
  HWND over = in.capture ? TopLevelOf(in.capture) : in.pointerTop;
  ShowCursorShape(over, cursor);
  return call.returns(previous, Int(static_cast<long long>(reinterpret_cast<std::uintptr_t>(previous))));
}

BOOL SetCursorPos(int x, int y) {
  Traced call("SetCursorPos", [&] { return CallArguments{Int(x), Int(y)}; });
  CoreGuard guard(Mutex());
  platform::InjectedInput input;
  input.kind = platform::InjectedInput::PointerTo;
  input.screen = POINT{x, y};
  if (!S().driver) return call.returns(Fail(kNoDriverError, FALSE), Bool);
  // A driver that cannot move the pointer refuses, as USER does for a desktop it may not use.
  const BOOL done = S().driver->injectInput(input) ? TRUE : Fail(ERROR_ACCESS_DENIED, FALSE);
  return call.returns(done, Bool);
}

void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extraInfo) {
  (void)extraInfo;
  Traced call("mouse_event", [&] {
    return CallArguments{Hex(flags), Int(static_cast<std::int32_t>(dx)), Int(static_cast<std::int32_t>(dy)),
                         Int(static_cast<std::int32_t>(data))};
  });
  CoreGuard guard(Mutex());
  platform::Driver* driver = S().driver.get();
  if (!driver) return;
  using platform::InjectedInput;
  using platform::MouseButton;
  if (flags & MOUSEEVENTF_MOVE) {
    InjectedInput move;
    move.kind = InjectedInput::PointerTo;
    move.screen =
        POINT{In().pointer.x + static_cast<std::int32_t>(dx), In().pointer.y + static_cast<std::int32_t>(dy)};
    In().pointer = move.screen;
    driver->injectInput(move);
  }
  const struct {
    DWORD flag;
    MouseButton button;
    bool down;
  } buttons[] = {{MOUSEEVENTF_LEFTDOWN, MouseButton::Left, true},
                 {MOUSEEVENTF_LEFTUP, MouseButton::Left, false},
                 {MOUSEEVENTF_RIGHTDOWN, MouseButton::Right, true},
                 {MOUSEEVENTF_RIGHTUP, MouseButton::Right, false},
                 {MOUSEEVENTF_MIDDLEDOWN, MouseButton::Middle, true},
                 {MOUSEEVENTF_MIDDLEUP, MouseButton::Middle, false}};
  for (const auto& each : buttons) {
    if (!(flags & each.flag)) continue;
    InjectedInput press;
    press.kind = InjectedInput::Button;
    press.button = each.button;
    press.down = each.down;
    driver->injectInput(press);
  }
  if (flags & MOUSEEVENTF_WHEEL) {
    InjectedInput wheel;
    wheel.kind = InjectedInput::Wheel;
    wheel.wheelDelta = static_cast<std::int32_t>(data);
    driver->injectInput(wheel);
  }
}

void keybd_event(BYTE virtualKey, BYTE scanCode, DWORD flags, ULONG_PTR extraInfo) {
  (void)extraInfo;
  Traced call("keybd_event", [&] { return CallArguments{Int(virtualKey), Int(scanCode), Hex(flags)}; });
  CoreGuard guard(Mutex());
  if (!S().driver) return;
  platform::InjectedInput key;
  key.kind = platform::InjectedInput::Key;
  key.virtualKey = virtualKey;
  key.scanCode = scanCode | ((flags & KEYEVENTF_EXTENDEDKEY) ? 0x100u : 0u);
  key.down = !(flags & KEYEVENTF_KEYUP);
  S().driver->injectInput(key);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  Traced call("SetTimer", [&] {
    return CallArguments{HandleName(hwnd), Int(static_cast<long long>(id)), Int(elapse),
                         PtrText(reinterpret_cast<const void*>(proc))};
  });
  CoreGuard guard(Mutex());
  if (!S().driver) return call.returns<UINT_PTR>(Fail<UINT_PTR>(kNoDriverError, 0), "0");
  if (hwnd && !FindWindow(hwnd)) return call.returns<UINT_PTR>(Fail<UINT_PTR>(ERROR_INVALID_WINDOW_HANDLE, 0), "0");
  InputState& in = In();
  elapse = std::max(elapse, kMinimumTimerInterval);
  if (!hwnd) {
    // A thread timer: an existing one is named by id; otherwise a new id.
    const bool existing = std::any_of(in.timers.begin(), in.timers.end(),
                                      [id](const Timer& t) { return !t.hwnd && t.id == id && id; });
    if (!existing) id = in.nextThreadTimer++;
  }
  Timer timer{hwnd, id, elapse, proc, Now() + elapse};
  auto same = std::find_if(in.timers.begin(), in.timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (same != in.timers.end()) {
    *same = timer;
  } else {
    in.timers.push_back(timer);
  }
  S().driver->wake();  // a wait in progress must end by the new timer's tick
  // A window's timer is named by its id, which USER returns (1 for id 0).
  const UINT_PTR result = hwnd && !id ? 1 : id;
  return call.returns(result, Int(static_cast<long long>(result)));
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  Traced call("KillTimer", [&] { return CallArguments{HandleName(hwnd), Int(static_cast<long long>(id))}; });
  CoreGuard guard(Mutex());
  if (hwnd && !FindWindow(hwnd)) return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE), Bool);
  const auto removed =
      std::erase_if(In().timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  const BOOL done = removed ? TRUE : Fail(ERROR_INVALID_PARAMETER, FALSE);  // no such timer
  return call.returns(done, Bool);
}
