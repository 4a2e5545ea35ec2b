// Controls: TControl (bounds, parent, resize notification) and TWinControl,
// a control with a window of its own. A windowed control makes its window
// through CreateParams → window class → CreateWindowEx; every message for the
// window arrives at WndProc, which hands it to Dispatch; Dispatch routes the
// messages a class handles and gives everything else to DefaultHandler (the
// platform's default processing).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "Messages.h"

// <X11/X.h> defines KeyPress as a macro, and a program may include it first.
#pragma push_macro("KeyPress")
#undef KeyPress

namespace vcl {

// The range a form may give a window's position and size in: the one USER
// keeps window coordinates in when it moves and sizes windows. A larger
// value is refused with a message; it could only cost memory.
constexpr int kMinWindowCoordinate = -32768;
constexpr int kMaxWindowCoordinate = 32767;

class TWinControl;
class TControl;

// The smallest and largest size a control may take; 0 means no limit. A
// change applies to the control's size at once.
class TSizeConstraints : public TPersistent {
  VCL_CLASS_INFO()

 public:
  explicit TSizeConstraints(TControl* control = nullptr) : control_(control) {}

  int GetMaxHeight() const { return maxHeight_; }
  void SetMaxHeight(int value) { Change(maxHeight_, value); }
  int GetMaxWidth() const { return maxWidth_; }
  void SetMaxWidth(int value) { Change(maxWidth_, value); }
  int GetMinHeight() const { return minHeight_; }
  void SetMinHeight(int value) { Change(minHeight_, value); }
  int GetMinWidth() const { return minWidth_; }
  void SetMinWidth(int value) { Change(minWidth_, value); }

 private:
  void Change(int& field, int value);

  TControl* control_;
  int maxHeight_ = 0;
  int maxWidth_ = 0;
  int minHeight_ = 0;
  int minWidth_ = 0;
};

// The identifiers of the alignment and anchor properties.
const std::vector<std::string>& AlignIdentifiers();   // alNone, alTop, ...
const std::vector<std::string>& AnchorIdentifiers();  // akLeft, akTop, akRight, akBottom
// The anchors an alignment implies: what a control keeps fixed to its parent's edges.
TSetValue AnchorsImpliedBy(const std::string& align);

struct TCreateParams {
  std::string Caption;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  HWND WndParent = nullptr;
  void* Param = nullptr;
  WNDCLASS WindowClass{};
  std::string WinClassName;
};

class TControl : public TComponent {
  VCL_CLASS_INFO()

 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  int GetLeft() const { return left_; }
  int GetTop() const { return top_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  void SetLeft(int left) { SetBounds(left, top_, width_, height_); }
  void SetTop(int top) { SetBounds(left_, top, width_, height_); }
  void SetWidth(int width) { SetBounds(left_, top_, width, height_); }
  void SetHeight(int height) { SetBounds(left_, top_, width_, height); }
  virtual void SetBounds(int left, int top, int width, int height);

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);

  // In a form stream a control sits under its parent control; under the root
  // that owns it, when that is no windowed control, it keeps no parent.
  bool HasParent() const override { return true; }
  void SetParentComponent(TComponent* parent) override;

  bool GetVisible() const { return visible_; }
  virtual void SetVisible(bool visible);

  TColor GetColor() const { return color_; }
  virtual void SetColor(TColor color) { color_ = color; }

  // What a form designer and a form stream set. The parent lays out aligned
  // and anchored controls when its size changes (TWinControl::AlignControls);
  // the rest the control keeps for its owner.
  std::string GetHint() const { return hint_; }
  void SetHint(const std::string& hint) { hint_ = hint; }
  int GetCursor() const { return cursor_; }
  void SetCursor(int cursor) { cursor_ = cursor; }
  std::string GetHelpType() const { return helpType_; }
  void SetHelpType(const std::string& helpType) { helpType_ = helpType; }
  std::string GetHelpKeyword() const { return helpKeyword_; }
  void SetHelpKeyword(const std::string& keyword) { helpKeyword_ = keyword; }
  int GetHelpContext() const { return helpContext_; }
  void SetHelpContext(int context) { helpContext_ = context; }
  std::string GetAlign() const { return align_; }
  void SetAlign(const std::string& align);
  TSetValue GetAnchors() const { return anchors_; }
  void SetAnchors(const TSetValue& anchors) { anchors_ = anchors; }
  // Anchors are stored only while they differ from what the alignment implies.
  bool IsAnchorsStored() const;
  TSizeConstraints& Constraints() { return constraints_; }
  // A disabled control takes no mouse or key input.
  bool GetEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled) { enabled_ = enabled; }
  std::string GetPopupMenu() const { return popupMenu_; }
  void SetPopupMenu(const std::string& name) { popupMenu_ = name; }
  // A control without a border: the client area is the whole control.
  int GetClientWidth() const { return width_; }
  void SetClientWidth(int width) { SetWidth(width); }
  int GetClientHeight() const { return height_; }
  void SetClientHeight(int height) { SetHeight(height); }

  // Events a designer can bind and a form stream stores.
  // A size change asks OnCanResize (which may change or refuse it), then
  // OnConstrainedResize (which may change the limits), then the Constraints
  // clamp it. Not while the control is loading: its form is not whole yet.
  TCanResizeEvent OnCanResize;
  TConstrainedResizeEvent OnConstrainedResize;
  // A button-up of the left button inside the control after a button-down
  // inside it (the control has the mouse captured in between).
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  // Right-button up, or the context-menu key: Handled stops it going to the parent.
  TContextPopupEvent OnContextPopup;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;

  virtual void Invalidate() {}

  // The base control's own resize event; nothing in the program assigns it.
  TNotifyEvent OnResize;

  // Every message for the control arrives here.
  virtual void WndProc(TMessage& message) { Dispatch(&message); }

  void Loaded() override;
  // The Constraints changed: the size follows them.
  void ConstraintsChanged();

 protected:
  // The size negotiation of a new width and height (see OnCanResize); false
  // when the size is refused.
  bool CheckNewSize(int& width, int& height);
  virtual bool CanResize(int& newWidth, int& newHeight);
  virtual void ConstrainedResize(int& minWidth, int& minHeight, int& maxWidth, int& maxHeight);
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void DoContextPopup(TPoint mousePos, bool& handled);

  // The size notification, raised after the window changed size (not while loading).
  virtual void Resize();
  // Bounds as the platform reports them, without moving the window.
  void UpdateBoundsFrom(int left, int top, int width, int height);

 private:
  friend class TWinControl;  // keeps parent_ and its list of controls in step
  TWinControl* parent_ = nullptr;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool visible_ = true;
  TColor color_ = clBtnFace;
  std::string hint_;
  int cursor_ = 0;  // crDefault
  std::string helpType_ = "htContext";
  std::string helpKeyword_;
  int helpContext_ = 0;
  std::string align_ = "alNone";
  TSetValue anchors_ = {"akLeft", "akTop"};
  TSizeConstraints constraints_{this};
  bool enabled_ = true;
  std::string popupMenu_;
};

class TWinControl : public TControl {
  VCL_CLASS_INFO()

 public:
  explicit TWinControl(TComponent* owner);
  // Destroys the window (if any) and the child controls.
  ~TWinControl() override;

  // The window, made on first use (the parent's first).
  HWND Handle();
  bool HandleAllocated() const { return handle_ != nullptr; }
  void HandleNeeded();
  void DestroyHandle();
  // Destroys the window and makes it anew.
  void RecreateWnd();

  const std::vector<TControl*>& Controls() const { return controls_; }
  TBrush& Brush() { return brush_; }

  // Its controls that the root owns, then what TComponent stores.
  void GetChildren(const TGetChildProc& proc, TComponent* root) override;

  void SetBounds(int left, int top, int width, int height) override;
  void SetVisible(bool visible) override;
  void SetColor(TColor color) override;
  void SetEnabled(bool enabled) override;
  void Invalidate() override;

  // The keyboard focus.
  void SetFocus();
  bool Focused();

  // Key events go to the control with the focus, after its form's when the
  // form has KeyPreview; a handler that sets Key to 0 swallows the key.
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;
  // A wheel turned over the control; unhandled, it goes to the parent.
  TMouseWheelEvent OnMouseWheel;
  // Whether this control sees its child controls' keys first (a form's KeyPreview).
  virtual bool PreviewsKeys() const { return false; }

  void Dispatch(void* message) override;
  void DefaultHandler(void* message) override;

  // The window procedure of every control's window.
  static LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  // The control that owns a window, null for foreign windows.
  static TWinControl* FindControl(HWND hwnd);

 protected:
  virtual void CreateParams(TCreateParams& params);
  virtual void CreateWnd();
  virtual void CreateHandle();

  void WMSize(TWMSize& message);
  // The mouse, keyboard, focus and cursor messages; false for others.
  bool WMInput(TMessage& message);
  virtual void KeyDown(unsigned short& key, TShiftState shift);
  virtual void KeyUp(unsigned short& key, TShiftState shift);
  virtual void KeyPress(WideChar& key);
  virtual bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos);
  // Lays the child controls out in the client area: aligned ones fill their
  // edge (top, bottom, left, right, in that order) or what is left (client);
  // the others keep their distance to the edges they are anchored to, and
  // stretch when anchored to both edges of a side.
  void AlignControls();
  void WMMove(TMessage& message);
  void WMEraseBkgnd(TWMEraseBkgnd& message);
  void WMPaint(TMessage& message);
  // Paints the window; TWinControl itself leaves it to the platform.
  virtual void PaintWindow(HDC dc) { (void)dc; }

 private:
  friend class TControl;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  void SyncBoundsFromWindow();

  HWND handle_ = nullptr;
  // The windows that name this control as their owner and have not yet
  // received WM_NCDESTROY (a window whose driver went away never does).
  std::vector<HWND> ownedWindows_;
  bool clicked_ = false;  // the left button went down inside, and the capture stayed
  std::vector<TControl*> controls_;
  // The client size the anchored children were last laid out for; -1 until the first.
  int laidOutWidth_ = -1;
  int laidOutHeight_ = -1;
  TBrush brush_;
};

// A windowed control that paints itself through Paint.
class TCustomControl : public TWinControl {
  VCL_CLASS_INFO()

 public:
  explicit TCustomControl(TComponent* owner) : TWinControl(owner) {}

 protected:
  virtual void Paint() {}
  void PaintWindow(HDC dc) override;
};

// Reports an exception that escaped a message handler. The application object
// installs its own; by default the message is shown in a message box. An
// EAbort is dropped silently.
using TExceptionHandler = std::function<void(const std::exception&)>;
void SetApplicationHandleException(TExceptionHandler handler);
void ApplicationHandleException(const std::exception& error);

}  // namespace vcl

#pragma pop_macro("KeyPress")
