// The Wayland driver's input: the seat's pointer and keyboard become the
// core's input notifications for top-level windows; cursor shapes come from
// the cursor theme.
//
// A child window is a subsurface, so the compositor reports the pointer on
// it; positions are turned into its top-level window's client area, and the
// core finds the child under the pointer itself.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cmath>

#include "wayland_internal.h"

namespace platform::wayland {

namespace {

// The data pointer is the driver that bindSeat and onSeatCapabilities pass when they add the
// listeners, so the cast holds for each handler below.
WaylandDriver* DriverOf(void* data) { return static_cast<WaylandDriver*>(data); }

void SeatCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
  DriverOf(data)->onSeatCapabilities(capabilities);
}
// libwayland aborts when an event arrives whose listener entry is null, so events the driver has
// no use for still get an empty handler.
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {SeatCapabilities, SeatName};

void PointerEnter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  // Wayland's fixed-point numbers have 8 fractional bits: a raw 2688 is 2688 / 256 = 10.5. The
  // fraction is kept until pointerInTopLevel rounds it.
  DriverOf(data)->onPointerEnter(serial, surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void PointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface* surface) {
  DriverOf(data)->onPointerLeave(surface);
}
void PointerMotion(void* data, wl_pointer*, std::uint32_t time, wl_fixed_t x, wl_fixed_t y) {
  DriverOf(data)->onPointerMotion(time, wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void PointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t time, std::uint32_t button,
                   std::uint32_t state) {
  DriverOf(data)->onPointerButton(time, button, state == WL_POINTER_BUTTON_STATE_PRESSED);
}
void PointerAxis(void* data, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
  DriverOf(data)->onPointerAxis(axis, wl_fixed_to_double(value));
}
void PointerFrame(void* data, wl_pointer*) { DriverOf(data)->onPointerFrame(); }
void PointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void PointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void PointerAxisDiscrete(void* data, wl_pointer*, std::uint32_t axis, int32_t steps) {
  DriverOf(data)->onPointerAxisDiscrete(axis, steps);
}
// Events of versions above the one bound (5) never come; their members stay null.
const wl_pointer_listener kPointerListener = [] {
  wl_pointer_listener listener{};
  listener.enter = PointerEnter;
  listener.leave = PointerLeave;
  listener.motion = PointerMotion;
  listener.button = PointerButton;
  listener.axis = PointerAxis;
  listener.frame = PointerFrame;
  listener.axis_source = PointerAxisSource;
  listener.axis_stop = PointerAxisStop;
  listener.axis_discrete = PointerAxisDiscrete;
  return listener;
}();

void KeyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, int32_t fd, std::uint32_t size) {
  DriverOf(data)->onKeymap(format, fd, size);
}
// The array of keys already held at entry is ignored, so a key pressed before the window got the
// focus causes no press notification.
void KeyboardEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
  DriverOf(data)->onKeyboardEnter(surface);
}
void KeyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface) {
  DriverOf(data)->onKeyboardLeave(surface);
}
void KeyboardKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
  DriverOf(data)->onKey(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
}
void KeyboardModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                       std::uint32_t locked, std::uint32_t group) {
  DriverOf(data)->onModifiers(depressed, latched, locked, group);
}
void KeyboardRepeatInfo(void* data, wl_keyboard*, int32_t rate, int32_t delay) {
  DriverOf(data)->onRepeatInfo(rate, delay);
}
// The entries are matched by position, so they have to stay in the order of the protocol's events.
const wl_keyboard_listener kKeyboardListener = {KeyboardKeymap, KeyboardEnter, KeyboardLeave,
                                                KeyboardKey,    KeyboardModifiers, KeyboardRepeatInfo};

// A key symbol's virtual key, 0 for none the core knows. xkbcommon's key
// symbols are X's.
UINT VirtualKeyOf(xkb_keysym_t symbol) {
  // Both cases of a letter give the capital's code: XKB_KEY_c and XKB_KEY_C are each 'A' + 2 =
  // 'C'. Case reaches the core through the typed character instead.
  if (symbol >= XKB_KEY_a && symbol <= XKB_KEY_z) return static_cast<UINT>('A' + (symbol - XKB_KEY_a));
  if (symbol >= XKB_KEY_A && symbol <= XKB_KEY_Z) return static_cast<UINT>('A' + (symbol - XKB_KEY_A));
  if (symbol >= XKB_KEY_0 && symbol <= XKB_KEY_9) return static_cast<UINT>('0' + (symbol - XKB_KEY_0));
  if (symbol >= XKB_KEY_F1 && symbol <= XKB_KEY_F12) return static_cast<UINT>(VK_F1 + (symbol - XKB_KEY_F1));
  // Keypad digits stay distinct from the top row: keypad 5 gives 0x60 + 5 = 0x65, while the
  // ordinary 5 gives '5', which is 0x35.
  if (symbol >= XKB_KEY_KP_0 && symbol <= XKB_KEY_KP_9) return static_cast<UINT>(0x60 + (symbol - XKB_KEY_KP_0));
  switch (symbol) {
    case XKB_KEY_Left: case XKB_KEY_KP_Left: return VK_LEFT;
    case XKB_KEY_Right: case XKB_KEY_KP_Right: return VK_RIGHT;
    case XKB_KEY_Up: case XKB_KEY_KP_Up: return VK_UP;
    case XKB_KEY_Down: case XKB_KEY_KP_Down: return VK_DOWN;
    case XKB_KEY_Home: case XKB_KEY_KP_Home: return VK_HOME;
    case XKB_KEY_End: case XKB_KEY_KP_End: return VK_END;
    case XKB_KEY_Prior: case XKB_KEY_KP_Prior: return VK_PRIOR;
    case XKB_KEY_Next: case XKB_KEY_KP_Next: return VK_NEXT;
    case XKB_KEY_Insert: case XKB_KEY_KP_Insert: return VK_INSERT;
    case XKB_KEY_Delete: case XKB_KEY_KP_Delete: return VK_DELETE;
    case XKB_KEY_Escape: return VK_ESCAPE;
    case XKB_KEY_Return: case XKB_KEY_KP_Enter: return VK_RETURN;
    case XKB_KEY_space: return VK_SPACE;
    // With Shift held, X layouts commonly turn Tab into ISO_Left_Tab, so both count as the same
    // key.
    case XKB_KEY_Tab: case XKB_KEY_ISO_Left_Tab: return VK_TAB;
    case XKB_KEY_BackSpace: return VK_BACK;
    case XKB_KEY_Shift_L: case XKB_KEY_Shift_R: return VK_SHIFT;
    case XKB_KEY_Control_L: case XKB_KEY_Control_R: return VK_CONTROL;
    case XKB_KEY_Alt_L: case XKB_KEY_Alt_R: case XKB_KEY_Meta_L: case XKB_KEY_Meta_R: return VK_MENU;
    case XKB_KEY_Pause: return VK_PAUSE;
    case XKB_KEY_Caps_Lock: return VK_CAPITAL;
    default: return 0;
  }
}

// A standard cursor's name in the cursor theme.
const char* CursorNameOf(int shape) {
  // Shapes not listed, among them applyCursor's default 32512, take the theme's ordinary arrow, so
  // the result is never null.
  switch (shape) {
    case 32513: return "xterm";
    case 32514: case 32650: return "watch";
    case 32515: return "crosshair";
    case 32516: return "sb_up_arrow";
    case 32642: return "bottom_right_corner";
    case 32643: return "bottom_left_corner";
    case 32644: return "sb_h_double_arrow";
    case 32645: return "sb_v_double_arrow";
    case 32646: return "fleur";
    case 32648: return "X_cursor";
    case 32649: return "hand2";
    case 32651: return "question_arrow";
    default: return "left_ptr";
  }
}

}  // namespace

void WaylandDriver::bindSeat(wl_seat* seat) {
  seat_ = seat;
  wl_seat_add_listener(seat_, &kSeatListener, this);
}

// Each event carries the full set of devices, so it is compared with what is already held. A
// repeated event changes nothing, and a device that comes back gets a new object and listener.
void WaylandDriver::onSeatCapabilities(std::uint32_t capabilities) {
  const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
  const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
  if (pointer && !pointer_) {
    pointer_ = wl_seat_get_pointer(seat_);
    wl_pointer_add_listener(pointer_, &kPointerListener, this);
  } else if (!pointer && pointer_) {
    wl_pointer_release(pointer_);
    pointer_ = nullptr;
    // With the pointer object released, no leave event will follow, so the window under it is
    // forgotten here.
    pointerOver_ = nullptr;
  }
  if (keyboard && !keyboard_) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
  } else if (!keyboard && keyboard_) {
    wl_keyboard_release(keyboard_);
    keyboard_ = nullptr;
    // The release of a held key can no longer arrive, and without this the timer would go on
    // repeating it.
    stopRepeat();
  }
}

unsigned WaylandDriver::modifiers() const {
  if (!keyState_) return 0;
  unsigned held = 0;
  auto active = [&](const char* name) {
    // The query returns -1 when the keymap has no modifier of that name, hence the comparison with
    // 0. The effective state counts held, latched and locked modifiers alike.
    return xkb_state_mod_name_is_active(keyState_, name, XKB_STATE_MODS_EFFECTIVE) > 0;
  };
  if (active(XKB_MOD_NAME_SHIFT)) held |= kShiftDown;
  if (active(XKB_MOD_NAME_CTRL)) held |= kControlDown;
  if (active(XKB_MOD_NAME_ALT)) held |= kAltDown;
  return held;
}

// Needs pointerOver_ to be set; the event handlers check it first. It adds the surface's origin to
// the surface position: a child at (100, 40) with the pointer at (12.7, 3.2) gives (112, 43).
POINT WaylandDriver::pointerInTopLevel() const {
  auto* self = const_cast<WaylandDriver*>(this);
  const POINT origin = self->originInTopLevel(pointerOver_);
  // During a grab the position may be negative. Rounding down turns -0.5 into -1, where a plain
  // cast would give 0 and put the pointer inside the window.
  return POINT{origin.x + static_cast<LONG>(std::floor(pointerX_)), origin.y + static_cast<LONG>(std::floor(pointerY_))};
}

void WaylandDriver::onPointerEnter(std::uint32_t serial, wl_surface* surface, double x, double y) {
  pointerOver_ = findBySurface(surface);
  // Setting a cursor needs the serial of the latest enter event, so it is stored before
  // applyCursor runs, and setCursor uses it again later.
  enterSerial_ = serial;
  pointerX_ = x;
  pointerY_ = y;
  if (!pointerOver_) return;
  // The pointer's image is undefined after entering a surface until the client sets one, so the
  // cursor is applied at each entry.
  applyCursor();
  const HWND top = topLevelOf(pointerOver_)->hwnd;
  const POINT at = pointerInTopLevel();
  const unsigned held = modifiers();
  // Position, modifiers and window handle are worked out now and captured by value, so later
  // pointer events cannot change what this notification reports.
  queue([=] { NotifyMouseMove(top, at, held, 0); });
}

void WaylandDriver::onPointerLeave(wl_surface* surface) {
  // Only a leave from the surface being tracked clears it; one for another surface changes
  // nothing.
  if (pointerOver_ && pointerOver_->surface == surface) pointerOver_ = nullptr;
}

void WaylandDriver::onPointerMotion(std::uint32_t, double x, double y) {
  pointerX_ = x;
  pointerY_ = y;
  if (!pointerOver_) return;
  const HWND top = topLevelOf(pointerOver_)->hwnd;
  const POINT at = pointerInTopLevel();
  const unsigned held = modifiers();
  queue([=] { NotifyMouseMove(top, at, held, 0); });
}

void WaylandDriver::onPointerButton(std::uint32_t, std::uint32_t button, bool down) {
  // Button events carry no position, so the one from the last enter or motion is used, on the
  // surface it belonged to.
  if (!pointerOver_) return;
  MouseButton which;
  if (button == BTN_LEFT) which = MouseButton::Left;
  else if (button == BTN_RIGHT) which = MouseButton::Right;
  else if (button == BTN_MIDDLE) which = MouseButton::Middle;
  else return;
  const HWND top = topLevelOf(pointerOver_)->hwnd;
  const POINT at = pointerInTopLevel();
  const unsigned held = modifiers();
  queue([=] { NotifyMouseButton(top, at, which, down, held, 0); });
}

void WaylandDriver::onPointerAxisDiscrete(std::uint32_t axis, int steps) {
  // The per-axis arrays have two entries, and Wayland's vertical axis is 0 and horizontal 1; other
  // values are dropped. Steps only add up here and are reported by onPointerFrame.
  if (axis > 1) return;
  axisSteps_[axis] += steps;
  axisDiscrete_[axis] = true;
}

void WaylandDriver::onPointerAxis(std::uint32_t axis, double value) {
  if (axis > 1) return;
  axisValue_[axis] += value;
}

// Closes a group of axis events. Discrete and continuous values for one wheel movement arrive as
// separate events, so the choice between them can only be made here, for each axis on its own.
void WaylandDriver::onPointerFrame() {
  for (std::uint32_t axis = 0; axis < 2; ++axis) {
    int steps = 0;
    if (axisDiscrete_[axis]) {
      steps = axisSteps_[axis];
      // The continuous value describes the same movement as the discrete steps, so it is dropped
      // rather than counted again in a later frame.
      axisValue_[axis] = 0;
    } else {
      // Without discrete steps (a touchpad), every 10 units of motion are a
      // notch; the rest waits for the next frame.
      steps = static_cast<int>(axisValue_[axis] / 10.0);
      // The cast truncates toward zero, so the remainder keeps its sign: 27 units give 2 steps and
      // leave 7, and -27 give -2 and leave -7.
      axisValue_[axis] -= steps * 10.0;
    }
    // Cleared before the check below, so steps made while no window is under the pointer are not
    // saved up for the next one.
    axisSteps_[axis] = 0;
    axisDiscrete_[axis] = false;
    if (steps == 0 || !pointerOver_) continue;
    // Wayland's axes grow down and to the right; a wheel notch away from the
    // user is positive, and so is one to the right.
    const bool horizontal = axis == WL_POINTER_AXIS_HORIZONTAL_SCROLL;
    // With a WHEEL_DELTA of 120, one step down gives -120 and one step to the right gives 120.
    const int delta = (horizontal ? steps : -steps) * WHEEL_DELTA;
    const HWND top = topLevelOf(pointerOver_)->hwnd;
    const POINT at = pointerInTopLevel();
    const unsigned held = modifiers();
    queue([=] { NotifyMouseWheel(top, at, delta, horizontal, held, 0); });
  }
}

void WaylandDriver::onKeymap(std::uint32_t format, int fd, std::uint32_t size) {
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || !xkb_) {
    // The descriptor belongs to the receiver of the event, so it has to be closed on each path,
    // even when the keymap is not used.
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after its descriptor is closed, so closing here covers the failure
  // path as well.
  close(fd);
  if (text == MAP_FAILED) return;
  xkb_keymap* keymap = xkb_keymap_new_from_string(xkb_, static_cast<const char*>(text), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  // When compiling fails, the previous keymap and state are still in place and keys go on being
  // read with them.
  if (!keymap) {
    ReportDriverError("Wayland: the compositor's keymap could not be read");
    return;
  }
  if (keyState_) xkb_state_unref(keyState_);
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  // The new state starts with no modifier held and the first layout; onModifiers brings it up to
  // date.
  keyState_ = xkb_state_new(keymap_);
}

void WaylandDriver::onKeyboardEnter(wl_surface* surface) {
  WaylandWindow* window = topLevelOf(findBySurface(surface));
  if (!window) return;
  // Set at once, while the notification is queued, so a key event that follows directly already
  // finds its window.
  keyboardFocus_ = window->hwnd;
  const HWND hwnd = window->hwnd;
  queue([hwnd] { NotifyFocus(hwnd, true); });
}

void WaylandDriver::onKeyboardLeave(wl_surface* surface) {
  // After the focus leaves, the release of a held key goes elsewhere, so the repeat has to end
  // here.
  stopRepeat();
  WaylandWindow* window = topLevelOf(findBySurface(surface));
  // When the surface no longer leads to a window, the remembered focus still names the one to
  // notify.
  const HWND hwnd = window ? window->hwnd : keyboardFocus_;
  keyboardFocus_ = nullptr;
  if (hwnd) queue([hwnd] { NotifyFocus(hwnd, false); });
}

void WaylandDriver::onKey(std::uint32_t key, bool down) {
  if (!keyState_ || !keyboardFocus_) return;
  const xkb_keycode_t code = key + 8;  // evdev codes to XKB's
  // The key's own symbol (its first level) decides the virtual key.
  const xkb_keysym_t* plain = nullptr;
  const xkb_layout_index_t layout = xkb_state_key_get_layout(keyState_, code);
  UINT vk = 0;
  // Level 0 ignores Shift: on a US layout Shift+1 types an exclamation mark, but the virtual key
  // stays '1'. If the first symbol is not one VirtualKeyOf knows, the symbol under the current
  // modifiers is tried next.
  if (xkb_keymap_key_get_syms_by_level(keymap_, code, layout, 0, &plain) > 0) vk = VirtualKeyOf(plain[0]);
  if (!vk) vk = VirtualKeyOf(xkb_state_key_get_one_sym(keyState_, code));
  if (down) {
    // A rate of 0 means the compositor wants no repeat; testing for it also keeps the division
    // below from dividing by zero.
    if (xkb_keymap_key_repeats(keymap_, code) && repeatRate_ > 0) {
      repeatingKey_ = key;
      itimerspec timer{};
      timer.it_value.tv_sec = repeatDelay_ / 1000;
      timer.it_value.tv_nsec = (repeatDelay_ % 1000) * 1000000L;
      const long period = 1000000000L / repeatRate_;
      timer.it_interval.tv_sec = period / 1000000000L;
      timer.it_interval.tv_nsec = period % 1000000000L;
      timerfd_settime(repeatFd_, 0, &timer, nullptr);
    }
  } else if (key == repeatingKey_) {
    // Only the repeating key's own release stops it. If A is held and B, which also repeats, is
    // pressed, B takes over, and releasing A leaves B repeating.
    stopRepeat();
  }
  if (vk) {
    const std::uint32_t typed = down ? xkb_state_key_get_utf32(keyState_, code) : 0;
    const HWND hwnd = keyboardFocus_;
    const unsigned held = modifiers();
    // Control characters and delete are no text: Return yields 0x0d, so text is 0 and only
    // VK_RETURN tells of it. A space, 0x20, passes, and a release carries no text.
    const char32_t text = typed >= 0x20 && typed != 0x7f ? static_cast<char32_t>(typed) : 0;
    queue([=] { NotifyKey(hwnd, vk, key, down, text, held, 0); });
  }
}

void WaylandDriver::repeatKey() {
  // The held key goes through onKey as another press, so its character and modifiers are worked
  // out anew from the current keyboard state.
  if (repeatingKey_ && keyboardFocus_) onKey(repeatingKey_, true);
}

void WaylandDriver::stopRepeat() {
  // Zero stands for no repeating key, which repeatKey tests. An all-zero timer setting disarms the
  // timer.
  repeatingKey_ = 0;
  const itimerspec off{};
  if (repeatFd_ >= 0) timerfd_settime(repeatFd_, 0, &off, nullptr);
}

void WaylandDriver::onModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                                std::uint32_t group) {
  // The compositor has already combined the layouts into one group, so it goes in as the locked
  // layout and the other two stay 0. Both modifiers() and onKey read this state.
  if (keyState_) xkb_state_update_mask(keyState_, depressed, latched, locked, 0, 0, group);
}

void WaylandDriver::onRepeatInfo(int rate, int delay) {
  // The rate is in keys per second and the delay in milliseconds. They take effect when onKey next
  // arms the timer; one already running is not touched.
  repeatRate_ = rate;
  repeatDelay_ = delay;
}

void WaylandDriver::applyCursor() {
  if (!pointer_ || !pointerOver_) return;
  WaylandWindow* top = topLevelOf(pointerOver_);
  auto it = cursorShapes_.find(top->hwnd);
  const int shape = it == cursorShapes_.end() ? 32512 : it->second;
  // Shape 0 hides the pointer, which a null surface does in Wayland; without a cursor theme there
  // is no image to show, so the result is the same.
  if (shape == 0 || !cursorTheme_) {
    wl_pointer_set_cursor(pointer_, enterSerial_, nullptr, 0, 0);
    return;
  }
  wl_cursor* cursor = wl_cursor_theme_get_cursor(cursorTheme_, CursorNameOf(shape));
  if (!cursor) cursor = wl_cursor_theme_get_cursor(cursorTheme_, "left_ptr");
  if (!cursor || cursor->image_count == 0) return;
  // Only the first image is used, so a cursor the theme animates stands still.
  wl_cursor_image* image = cursor->images[0];
  // The buffer belongs to the cursor theme and must not be destroyed here. Attach and damage are
  // pending state that takes effect with the commit.
  wl_surface_attach(cursorSurface_, wl_cursor_image_get_buffer(image), 0, 0);
  wl_surface_damage(cursorSurface_, 0, 0, static_cast<int32_t>(image->width), static_cast<int32_t>(image->height));
  wl_surface_commit(cursorSurface_);
  wl_pointer_set_cursor(pointer_, enterSerial_, cursorSurface_, static_cast<int32_t>(image->hotspot_x),
                        static_cast<int32_t>(image->hotspot_y));
}

void WaylandDriver::setCursor(HWND topLevel, int shape) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (lost_) return;
  auto it = cursorShapes_.find(topLevel);
  if (it != cursorShapes_.end() && it->second == shape) return;
  // The shape is stored even when the pointer is elsewhere; onPointerEnter applies it once the
  // pointer comes to that window.
  cursorShapes_[topLevel] = shape;
  if (pointerOver_ && topLevelOf(pointerOver_)->hwnd == topLevel) {
    applyCursor();
    // Requests wait in the client's buffer until flushed, so without this the new cursor might not
    // show until something else sends them.
    wl_display_flush(display_);
  }
}

}  // namespace platform::wayland
