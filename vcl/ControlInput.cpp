// Controls and their input: mouse, wheel, keys, the context popup and the
// cursor as events, the click rule, Enabled, and the size negotiation with
// OnCanResize, OnConstrainedResize and the Constraints.
#include <algorithm>

#include "Controls.h"

namespace vcl {

namespace {

// The key flags of a mouse message hold Shift, Ctrl and the buttons but not Alt, so Alt is read
// from the keyboard state. A negative GetKeyState result means the key is down.
TShiftState ShiftFromKeys(WPARAM keys) {
  TShiftState shift = 0;
  if (keys & MK_SHIFT) shift |= ssShift;
  if (keys & MK_CONTROL) shift |= ssCtrl;
  if (keys & MK_LBUTTON) shift |= ssLeft;
  if (keys & MK_RBUTTON) shift |= ssRight;
  if (keys & MK_MBUTTON) shift |= ssMiddle;
  if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
  return shift;
}

TShiftState KeyboardShift() {
  TShiftState shift = 0;
  if (GetKeyState(VK_SHIFT) < 0) shift |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) shift |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
  return shift;
}

// The standard shape for a cursor property's value; crNone shows none.
HCURSOR CursorFor(int cursor) {
  // LoadCursor with a null instance gives shared system cursors, which must not be destroyed.
  switch (cursor) {
    case -1: return nullptr;                               // crNone
    case -3: return LoadCursor(nullptr, IDC_CROSS);        // crCross
    case -4: return LoadCursor(nullptr, IDC_IBEAM);        // crIBeam
    case -6: return LoadCursor(nullptr, IDC_SIZENESW);     // crSizeNESW
    case -7: case -15: return LoadCursor(nullptr, IDC_SIZENS);   // crSizeNS, crVSplit
    case -8: return LoadCursor(nullptr, IDC_SIZENWSE);     // crSizeNWSE
    case -9: case -14: return LoadCursor(nullptr, IDC_SIZEWE);   // crSizeWE, crHSplit
    case -10: return LoadCursor(nullptr, IDC_UPARROW);     // crUpArrow
    case -11: case -17: return LoadCursor(nullptr, IDC_WAIT);    // crHourGlass, crSQLWait
    case -13: case -18: return LoadCursor(nullptr, IDC_NO);      // crNoDrop, crNo
    case -19: return LoadCursor(nullptr, IDC_APPSTARTING); // crAppStart
    case -20: return LoadCursor(nullptr, IDC_HELP);        // crHelp
    case -21: return LoadCursor(nullptr, IDC_HAND);        // crHandPoint
    case -22: return LoadCursor(nullptr, IDC_SIZEALL);     // crSizeAll
    default: return LoadCursor(nullptr, IDC_ARROW);        // crArrow, crDrag, crMultiDrag
  }
}

// Limits of 0 mean none.
int Clamp(int value, int min, int max) {
  // The minimum is applied last and so wins when the limits contradict each other: 50 with a
  // minimum of 100 and a maximum of 80 gives 100.
  if (max > 0) value = std::min(value, max);
  if (min > 0) value = std::max(value, min);
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sizes

void TSizeConstraints::Change(int& field, int value) {
  // An unchanged limit stops here, so assigning the same value again does not resize the control.
  if (field == value) return;
  field = value;
  if (control_) control_->ConstraintsChanged();
}

void TControl::Loaded() {
  // The base call must come first: it clears csLoading, and ConstraintsChanged does nothing while
  // that flag is set.
  TComponent::Loaded();
  ConstraintsChanged();
}

void TControl::ConstraintsChanged() {
  if (HasState(csLoading)) return;  // Loaded applies them once all is read
  const TSizeConstraints& c = constraints_;
  const int width = Clamp(width_, c.GetMinWidth(), c.GetMaxWidth());
  const int height = Clamp(height_, c.GetMinHeight(), c.GetMaxHeight());
  // Called only if a limit is broken. With a width of 50 and a MinWidth of 80 it asks for 80, and
  // that request passes through CheckNewSize and its events like any other.
  if (width != width_ || height != height_) SetBounds(left_, top_, width, height);
}

// Returns false when the new size is refused, and then leaves width and height as they came in;
// the callers put the current size back. On true they hold the size to use. An unchanged size is
// accepted without any event.
bool TControl::CheckNewSize(int& width, int& height) {
  if (width == width_ && height == height_) return true;
  int newWidth = width, newHeight = height;
  int minWidth = constraints_.GetMinWidth(), minHeight = constraints_.GetMinHeight();
  int maxWidth = constraints_.GetMaxWidth(), maxHeight = constraints_.GetMaxHeight();
  // No events while loading, but the stored constraints still limit the size.
  if (!HasState(csLoading)) {
    if (!CanResize(newWidth, newHeight)) return false;
    ConstrainedResize(minWidth, minHeight, maxWidth, maxHeight);
  }
  // The limits come after both handlers, so they also bind a size that OnCanResize changed. If 300
  // is asked for, OnCanResize makes it 250 and OnConstrainedResize sets a maximum of 200, the
  // width becomes 200.
  width = Clamp(newWidth, minWidth, maxWidth);
  height = Clamp(newHeight, minHeight, maxHeight);
  return true;
}

bool TControl::CanResize(int& newWidth, int& newHeight) {
  bool resize = true;
  if (OnCanResize) OnCanResize(this, newWidth, newHeight, resize);
  return resize;
}

// The limits are CheckNewSize's local copies, so what the handler changes holds for this one
// resize and leaves Constraints alone.
void TControl::ConstrainedResize(int& minWidth, int& minHeight, int& maxWidth, int& maxHeight) {
  if (OnConstrainedResize) OnConstrainedResize(this, minWidth, minHeight, maxWidth, maxHeight);
}

// ---------------------------------------------------------------------------
// Mouse events

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::DoContextPopup(TPoint mousePos, bool& handled) {
  if (OnContextPopup) OnContextPopup(this, mousePos, handled);
}

// ---------------------------------------------------------------------------
// TWinControl: enabling, focus, keys, and the input messages

void TWinControl::SetEnabled(bool enabled) {
  if (enabled == GetEnabled()) return;
  TControl::SetEnabled(enabled);
  // Without a window there is nothing to tell: CreateParams adds WS_DISABLED when the window is
  // made.
  if (handle_) EnableWindow(handle_, enabled ? TRUE : FALSE);
}

// Handle() creates the window if there is none yet, whereas Focused below only looks and never
// creates one.
void TWinControl::SetFocus() { ::SetFocus(Handle()); }

bool TWinControl::Focused() { return handle_ && GetFocus() == handle_; }

// The key is passed by reference: a handler that sets it to 0 stops WMInput from handling the key
// further.
void TWinControl::KeyDown(unsigned short& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(unsigned short& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(WideChar& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

// False, also when there is no handler, makes WMInput give the message to the default procedure.
bool TWinControl::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
  return handled;
}

// Returns false only for messages that are not input, which Dispatch then sends to DefaultHandler.
// True means the message is finished, including any default handling it needed.
bool TWinControl::WMInput(TMessage& m) {
  const UINT msg = m.Msg;
  // The range stops before WM_MOUSEWHEEL, which needs its own case: its position is in screen
  // coordinates and its WParam also carries the wheel delta.
  const bool mouse = msg >= WM_MOUSEFIRST && msg <= WM_MBUTTONDBLCLK;
  const bool key = msg >= WM_KEYFIRST && msg <= WM_KEYLAST;
  if (!mouse && !key && msg != WM_MOUSEWHEEL && msg != WM_CONTEXTMENU && msg != WM_SETCURSOR &&
      msg != WM_CAPTURECHANGED)
    return false;
  if ((mouse || key) && !GetEnabled()) return true;  // a disabled control takes no input

  // The signed macros matter: with the mouse captured, a pointer left of or above the client area
  // gives negative coordinates.
  const int x = GET_X_LPARAM(m.LParam), y = GET_Y_LPARAM(m.LParam);
  const TShiftState shift = mouse ? ShiftFromKeys(m.WParam) : KeyboardShift();
  switch (msg) {
    case WM_MOUSEMOVE:
      MouseMove(shift, x, y);
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // The capture keeps the moves and the release coming while the
      // pointer is outside, so a drag and the click rule see them.
      SetCapture(handle_);
      const bool twice = msg == WM_LBUTTONDBLCLK;
      // Windows sends the double-click message in place of the second press, so the second release
      // must not click again. A double click thus runs MouseDown, Click, MouseUp, DblClick,
      // MouseDown with ssDouble, MouseUp.
      clicked_ = !twice;
      if (twice) DblClick();
      MouseDown(TMouseButton::mbLeft, twice ? shift | ssDouble : shift, x, y);
      return true;
    }
    case WM_LBUTTONUP: {
      // Saved before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED,
      // whose case clears clicked_.
      const bool click = clicked_;
      clicked_ = false;
      if (GetCapture() == handle_) ReleaseCapture();
      RECT client{};
      GetClientRect(handle_, &client);
      // A press counts as a click only if released inside the client area. The right and bottom
      // edges lie outside: in a client area 100 wide, x = 99 clicks and x = 100 does not.
      if (click && x >= 0 && y >= 0 && x < client.right && y < client.bottom) Click();
      MouseUp(TMouseButton::mbLeft, shift, x, y);
      return true;
    }
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      MouseDown(TMouseButton::mbRight, msg == WM_RBUTTONDBLCLK ? shift | ssDouble : shift, x, y);
      return true;
    case WM_RBUTTONUP:
      DefaultHandler(&m);  // makes WM_CONTEXTMENU
      MouseUp(TMouseButton::mbRight, shift, x, y);
      return true;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      MouseDown(TMouseButton::mbMiddle, msg == WM_MBUTTONDBLCLK ? shift | ssDouble : shift, x, y);
      return true;
    case WM_MBUTTONUP:
      MouseUp(TMouseButton::mbMiddle, shift, x, y);
      return true;
    case WM_CAPTURECHANGED:
      // Losing the capture in the middle of a press abandons the click, so a later release gives
      // only MouseUp.
      clicked_ = false;
      DefaultHandler(&m);
      return true;
    case WM_MOUSEWHEEL: {
      const TPoint at{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
      if (GetEnabled() && DoMouseWheel(ShiftFromKeys(GET_KEYSTATE_WPARAM(m.WParam)),
                                       GET_WHEEL_DELTA_WPARAM(m.WParam), at)) {
        m.Result = 1;
      } else {
        DefaultHandler(&m);  // to the parent
      }
      return true;
    }
    case WM_CONTEXTMENU: {
      TPoint at{x, y};
      if (at.X != -1 || at.Y != -1) {  // -1, -1: from the keyboard, no position
        POINT p{x, y};
        ScreenToClient(handle_, &p);
        at = TPoint{p.x, p.y};
      }
      bool handled = false;
      // A disabled control raises no event, and handled stays false, so the message goes on to the
      // default procedure.
      if (GetEnabled()) DoContextPopup(at, handled);
      if (handled) {
        m.Result = 1;
      } else {
        DefaultHandler(&m);
      }
      return true;
    }
    case WM_SETCURSOR:
      // The default procedure passes this message on to parent windows, so WParam is checked to
      // see that the pointer is over this very window. Cursor 0, crDefault, leaves the choice to
      // the default handling.
      if (reinterpret_cast<HWND>(m.WParam) == handle_ && GetCursor() != 0) {
        ::SetCursor(CursorFor(GetCursor()));
        m.Result = TRUE;
      } else {
        DefaultHandler(&m);
      }
      return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      const bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
      TShiftState keyShift = shift;
      // Bit 29 of a key message's LParam is set while Alt is held.
      if (m.LParam & (LPARAM{1} << 29)) keyShift |= ssAlt;
      auto keyCode = static_cast<unsigned short>(m.WParam);
      TWinControl* form = this;
      while (form->Parent()) form = form->Parent();
      // The topmost parent sees the key first if it previews keys. It is skipped when it is this
      // control, which would otherwise get the key twice.
      if (form != this && form->PreviewsKeys()) down ? form->KeyDown(keyCode, keyShift) : form->KeyUp(keyCode, keyShift);
      // A key set to 0 by the form reaches neither this control nor the default procedure; one set
      // to 0 here still misses the latter.
      if (keyCode != 0) down ? KeyDown(keyCode, keyShift) : KeyUp(keyCode, keyShift);
      if (keyCode != 0) DefaultHandler(&m);
      return true;
    }
    case WM_CHAR:
    case WM_SYSCHAR: {
      // One UTF-16 code unit; a surrogate pair's halves arrive one by one.
      WideChar character = static_cast<WideChar>(m.WParam);
      TWinControl* form = this;
      while (form->Parent()) form = form->Parent();
      if (form != this && form->PreviewsKeys()) form->KeyPress(character);
      // Characters follow the same rule as keys: 0 from the form or from this control ends the
      // handling.
      if (character != 0) KeyPress(character);
      if (character != 0) DefaultHandler(&m);
      return true;
    }
    default:
      // Reached by messages in the keyboard range without a case of their own, such as
      // WM_DEADCHAR.
      DefaultHandler(&m);
      return true;
  }
}

}  // namespace vcl
