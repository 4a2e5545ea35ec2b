// The X11 driver's input: pointer, wheel, key and focus events of top-level
// windows become the core's input notifications, keys with the PC scan code
// of their X keycode; the capture grabs the pointer; the cursor shapes are
// the X cursor font's. What keys type comes from the server's layout (Xlib's
// keysym for the key, group and level) through the locale's compose sequences
// (platform/keyboard_text); an input method server is not used.
//
// Child X windows select no input, so their pointer and key events reach
// their top-level window with coordinates in its client area, and the core
// finds the child under the pointer itself.
#include <X11/XKBlib.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <string>

#include "x11_internal.h"

namespace platform::x11 {

namespace {

unsigned ModifiersOf(unsigned state) {
  unsigned modifiers = 0;
  if (state & ShiftMask) modifiers |= kShiftDown;
  if (state & ControlMask) modifiers |= kControlDown;
  if (state & Mod1Mask) modifiers |= kAltDown;
  return modifiers;
}

}  // namespace

UINT VirtualKeyOf(KeySym symbol) {
  if (symbol >= XK_a && symbol <= XK_z) return static_cast<UINT>('A' + (symbol - XK_a));
  if (symbol >= XK_A && symbol <= XK_Z) return static_cast<UINT>('A' + (symbol - XK_A));
  if (symbol >= XK_0 && symbol <= XK_9) return static_cast<UINT>('0' + (symbol - XK_0));
  if (symbol >= XK_F1 && symbol <= XK_F12) return static_cast<UINT>(VK_F1 + (symbol - XK_F1));
  if (symbol >= XK_KP_0 && symbol <= XK_KP_9) return static_cast<UINT>(0x60 + (symbol - XK_KP_0));
  switch (symbol) {
    case XK_Left: case XK_KP_Left: return VK_LEFT;
    case XK_Right: case XK_KP_Right: return VK_RIGHT;
    case XK_Up: case XK_KP_Up: return VK_UP;
    case XK_Down: case XK_KP_Down: return VK_DOWN;
    case XK_Home: case XK_KP_Home: return VK_HOME;
    case XK_End: case XK_KP_End: return VK_END;
    case XK_Prior: case XK_KP_Prior: return VK_PRIOR;
    case XK_Next: case XK_KP_Next: return VK_NEXT;
    case XK_Insert: case XK_KP_Insert: return VK_INSERT;
    case XK_Delete: case XK_KP_Delete: return VK_DELETE;
    case XK_Escape: return VK_ESCAPE;
    case XK_Return: case XK_KP_Enter: return VK_RETURN;
    case XK_space: return VK_SPACE;
    case XK_Tab: case XK_ISO_Left_Tab: return VK_TAB;
    case XK_BackSpace: return VK_BACK;
    case XK_Shift_L: case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L: case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return VK_MENU;
    case XK_Pause: return VK_PAUSE;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_semicolon: case XK_colon: return VK_OEM_1;
    case XK_equal: case XK_plus: return VK_OEM_PLUS;
    case XK_comma: case XK_less: return VK_OEM_COMMA;
    case XK_minus: case XK_underscore: return VK_OEM_MINUS;
    case XK_period: case XK_greater: return VK_OEM_PERIOD;
    case XK_slash: case XK_question: return VK_OEM_2;
    case XK_grave: case XK_asciitilde: return VK_OEM_3;
    case XK_bracketleft: case XK_braceleft: return VK_OEM_4;
    case XK_backslash: case XK_bar: return VK_OEM_5;
    case XK_bracketright: case XK_braceright: return VK_OEM_6;
    case XK_apostrophe: case XK_quotedbl: return VK_OEM_7;
    default: return 0;
  }
}

// The virtual key of a key whose first symbol names none (a letter of a
// layout that has no Latin letters, a dead key): the key's place, as
// Windows gives a layout's keys the US keyboard's virtual keys by place. The
// key codes are the evdev ones that Xorg and Xvfb use.
UINT VirtualKeyAt(unsigned keycode) {
  static constexpr char kRows[][14] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static constexpr unsigned kFirst[] = {10, 24, 38, 52};
  for (int row = 0; row < 4; ++row) {
    const unsigned length = static_cast<unsigned>(std::char_traits<char>::length(kRows[row]));
    if (keycode >= kFirst[row] && keycode < kFirst[row] + length) return static_cast<UINT>(kRows[row][keycode - kFirst[row]]);
  }
  switch (keycode) {
    case 20: return VK_OEM_MINUS;
    case 21: return VK_OEM_PLUS;
    case 34: return VK_OEM_4;
    case 35: return VK_OEM_6;
    case 47: return VK_OEM_1;
    case 48: return VK_OEM_7;
    case 49: return VK_OEM_3;
    case 51: return VK_OEM_5;
    case 59: return VK_OEM_COMMA;
    case 60: return VK_OEM_PERIOD;
    case 61: return VK_OEM_2;
    case 94: return VK_OEM_102;
    default: return 0;
  }
}

UINT ScanCodeOf(unsigned keycode) {
  // The X server numbers the keys of a PC keyboard by their scan code (set 1)
  // plus 8 up to F12 in both its keycode sets (evdev and the older xfree86);
  // beyond that, the keys sent after the 0xE0 prefix as evdev numbers them
  // (the Linux key code plus 8), which the servers here use.
  if (keycode >= 9 && keycode <= 96) return keycode - 8;
  constexpr UINT kExtended = 0x100;
  switch (keycode) {
    case 104: return kExtended | 0x1C;  // keypad Enter
    case 105: return kExtended | 0x1D;  // right Ctrl
    case 106: return kExtended | 0x35;  // keypad /
    case 107: return kExtended | 0x37;  // Print
    case 108: return kExtended | 0x38;  // right Alt
    case 110: return kExtended | 0x47;  // Home
    case 111: return kExtended | 0x48;  // Up
    case 112: return kExtended | 0x49;  // Page Up
    case 113: return kExtended | 0x4B;  // Left
    case 114: return kExtended | 0x4D;  // Right
    case 115: return kExtended | 0x4F;  // End
    case 116: return kExtended | 0x50;  // Down
    case 117: return kExtended | 0x51;  // Page Down
    case 118: return kExtended | 0x52;  // Insert
    case 119: return kExtended | 0x53;  // Delete
    case 133: return kExtended | 0x5B;  // left Windows key
    case 134: return kExtended | 0x5C;  // right Windows key
    case 135: return kExtended | 0x5D;  // Menu
    default: return 0;
  }
}

unsigned CursorFontShapeOf(int shape) {
  switch (shape) {
    case 32513: return XC_xterm;
    case 32514: case 32650: return XC_watch;
    case 32515: return XC_crosshair;
    case 32516: return XC_sb_up_arrow;
    case 32642: return XC_bottom_right_corner;
    case 32643: return XC_bottom_left_corner;
    case 32644: return XC_sb_h_double_arrow;
    case 32645: return XC_sb_v_double_arrow;
    case 32646: return XC_fleur;
    case 32648: return XC_X_cursor;
    case 32649: return XC_hand2;
    case 32651: return XC_question_arrow;
    default: return XC_left_ptr;
  }
}

void X11Driver::enableInput() {
  // Held keys repeat as presses without releases in between, so the core
  // sees auto-repeat as Windows reports it.
  RequestDetectableAutoRepeat(display_);
}

long X11Driver::inputEventMask() {
  return ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask |
         FocusChangeMask;
}

void X11Driver::translateInput(XEvent& event) {
  NativeWindow* window = nullptr;
  auto add = [this](std::function<void()> call) { pendingInput_.push_back(std::move(call)); };
  switch (event.type) {
    case MotionNotify: {
      const XMotionEvent& motion = event.xmotion;
      if (!(window = findByXid(motion.window))) break;
      const HWND hwnd = window->hwnd;
      const POINT at{motion.x, motion.y};
      const unsigned modifiers = ModifiersOf(motion.state);
      const DWORD time = static_cast<DWORD>(motion.time);
      add([=] { NotifyMouseMove(hwnd, at, modifiers, time); });
      break;
    }
    case ButtonPress:
    case ButtonRelease: {
      const XButtonEvent& button = event.xbutton;
      if (!(window = findByXid(button.window))) break;
      const HWND hwnd = window->hwnd;
      const POINT at{button.x, button.y};
      const unsigned modifiers = ModifiersOf(button.state);
      const DWORD time = static_cast<DWORD>(button.time);
      const bool down = event.type == ButtonPress;
      if (button.button >= 4 && button.button <= 7) {
        // Wheel steps: 4 up, 5 down, 6 left, 7 right; each press is a notch.
        if (!down) break;
        const bool horizontal = button.button >= 6;
        const int delta = (button.button == 4 || button.button == 7) ? WHEEL_DELTA : -WHEEL_DELTA;
        add([=] { NotifyMouseWheel(hwnd, at, delta, horizontal, modifiers, time); });
        break;
      }
      MouseButton which;
      if (button.button == Button1) which = MouseButton::Left;
      else if (button.button == Button2) which = MouseButton::Middle;
      else if (button.button == Button3) which = MouseButton::Right;
      else break;
      add([=] { NotifyMouseButton(hwnd, at, which, down, modifiers, time); });
      break;
    }
    case KeyPress:
    case KeyRelease: {
      XKeyEvent& key = event.xkey;
      if (!(window = findByXid(key.window))) break;
      char ignored[8];
      KeySym symbol = NoSymbol;  // for the key in the layout's current group and level
      XLookupString(&key, ignored, sizeof ignored, &symbol, nullptr);
      const bool down = event.type == KeyPress;
      // Every press goes through the compose sequence, also the compose
      // key's, which has no virtual key.
      KeyText typed;
      if (down) typed = typing_.press(static_cast<std::uint32_t>(symbol), key.state & ControlMask);
      // The key's own symbol (the first group, unshifted) decides the
      // virtual key, then its place.
      const KeySym plain = XLookupKeysym(&key, 0);
      UINT vk = VirtualKeyOf(plain);
      if (!vk) vk = VirtualKeyOf(symbol);
      if (!vk) vk = VirtualKeyAt(key.keycode);
      if (!vk) break;
      const HWND hwnd = window->hwnd;
      const UINT scan = ScanCodeOf(key.keycode);
      const unsigned modifiers = ModifiersOf(key.state);
      const DWORD time = static_cast<DWORD>(key.time);
      add([=] { NotifyKey(hwnd, vk, scan, down, typed, modifiers, time); });
      break;
    }
    case FocusIn:
    case FocusOut: {
      const XFocusChangeEvent& focus = event.xfocus;
      if (focus.mode == NotifyGrab || focus.mode == NotifyUngrab || focus.detail == NotifyInferior) break;
      if (!(window = findByXid(focus.window)) || window->parent) break;
      const HWND hwnd = window->hwnd;
      const bool gained = event.type == FocusIn;
      typing_.reset();
      add([=] { NotifyFocus(hwnd, gained); });
      break;
    }
    default:
      break;
  }
}

void X11Driver::deliverInput() {
  std::vector<std::function<void()>> input;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    input.swap(pendingInput_);
  }
  for (auto& call : input) call();
}

void X11Driver::setCapture(HWND topLevel) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lostNow()) return;
  NativeWindow* window = find(topLevel);
  if (window && window->mapped) {
    XGrabPointer(display_, window->xid, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                 GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  } else {
    XUngrabPointer(display_, CurrentTime);
  }
  flush();
}

void X11Driver::setCursor(HWND topLevel, int shape) {
  std::lock_guard<std::mutex> lock(mutex_);
  NativeWindow* window = find(topLevel);
  if (!window || lostNow()) return;
  auto it = cursors_.find(shape);
  if (it == cursors_.end()) {
    Cursor cursor;
    if (shape == 0) {
      // No cursor shown: a cursor with nothing in it.
      const char empty = 0;
      const Pixmap blank = XCreateBitmapFromData(display_, root_, &empty, 1, 1);
      XColor black{};
      cursor = XCreatePixmapCursor(display_, blank, blank, &black, &black, 0, 0);
      XFreePixmap(display_, blank);
    } else {
      cursor = XCreateFontCursor(display_, CursorFontShapeOf(shape));
    }
    it = cursors_.emplace(shape, cursor).first;
  }
  XDefineCursor(display_, window->xid, it->second);
  flush();
}

// Only the pointer's position: the server moves it (and reports the motion
// like any other); buttons and keys would need the XTEST extension.
bool X11Driver::injectInput(const InjectedInput& input) {
  if (input.kind != InjectedInput::PointerTo) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (lostNow()) return false;
  XWarpPointer(display_, None, root_, 0, 0, 0, 0, input.screen.x, input.screen.y);
  flush();
  return true;
}

void X11Driver::freeCursors() {
  for (auto& [shape, cursor] : cursors_) XFreeCursor(display_, cursor);
  cursors_.clear();
}

}  // namespace platform::x11
