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

namespace vcl {

class TWinControl;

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

  bool GetVisible() const { return visible_; }
  virtual void SetVisible(bool visible);

  TColor GetColor() const { return color_; }
  virtual void SetColor(TColor color) { color_ = color; }

  virtual void Invalidate() {}

  // The base control's own resize event; nothing in the program assigns it.
  TNotifyEvent OnResize;

  // Every message for the control arrives here.
  virtual void WndProc(TMessage& message) { Dispatch(&message); }

 protected:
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

  void SetBounds(int left, int top, int width, int height) override;
  void SetVisible(bool visible) override;
  void SetColor(TColor color) override;
  void Invalidate() override;

  void Dispatch(void* message) override;
  void DefaultHandler(void* message) override;

  // The window procedure of every control's window.
  static LRESULT MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  // The control that owns a window, null for foreign windows.
  static TWinControl* FindControl(HWND hwnd);

 protected:
  virtual void CreateParams(TCreateParams& params);
  virtual void CreateWnd();
  virtual void CreateHandle();

  void WMSize(TWMSize& message);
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
  std::vector<TControl*> controls_;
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
