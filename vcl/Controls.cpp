/*
 * Joins a tree of controls to native windows and lays the controls out. A window is made only when
 * its handle is needed, parents before children, and is entered in a shared table that leads from
 * its HWND back to its control. MainWndProc uses that table to hand each message to the control,
 * and Dispatch sorts size, move, erase, paint and input from what goes to the default procedure.
 * While a window exists it decides the bounds, and the control's fields are copied back from it.
 * Without one, the fields stand alone and feed the window's creation.
 */
#include "Controls.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "TypInfo.h"
#include "message_text.h"

namespace vcl {

namespace {

// Which control owns which window. Filled when a window's WM_CREATE arrives
// (before CreateWindowEx returns), emptied with its WM_NCDESTROY.
std::unordered_map<HWND, TWinControl*>& WindowOwners() {
  static std::unordered_map<HWND, TWinControl*> owners;
  return owners;
}

TExceptionHandler& ExceptionHandler() {
  static TExceptionHandler handler;
  return handler;
}

}  // namespace

void SetApplicationHandleException(TExceptionHandler handler) {
  ExceptionHandler() = std::move(handler);
}

void ApplicationHandleException(const std::exception& error) {
  // EAbort ends an operation quietly: neither the installed handler nor the message box hears of
  // it.
  if (dynamic_cast<const EAbort*>(&error)) return;
  if (ExceptionHandler()) {
    ExceptionHandler()(error);
    return;
  }
  // Reached only while no handler is installed; an empty handler passed to
  // SetApplicationHandleException brings this back.
  MessageBox(nullptr, PrintableText(error.what()).c_str(), "Error", MB_OK | MB_ICONERROR);
}

// ---------------------------------------------------------------------------
// TControl

const TClassInfo& TSizeConstraints::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TSizeConstraints>("TSizeConstraints", TPersistent::StaticClassInfo())
          .Integer(0, "MaxHeight", &TSizeConstraints::GetMaxHeight, &TSizeConstraints::SetMaxHeight, 0)
          .Integer(1, "MaxWidth", &TSizeConstraints::GetMaxWidth, &TSizeConstraints::SetMaxWidth, 0)
          .Integer(2, "MinHeight", &TSizeConstraints::GetMinHeight, &TSizeConstraints::SetMinHeight, 0)
          .Integer(3, "MinWidth", &TSizeConstraints::GetMinWidth, &TSizeConstraints::SetMinWidth, 0)
          .Build();
  return info;
}

const std::vector<std::string>& AlignIdentifiers() {
  static const std::vector<std::string> ids = {"alNone", "alTop",    "alBottom", "alLeft",
                                               "alRight", "alClient", "alCustom"};
  return ids;
}

const std::vector<std::string>& AnchorIdentifiers() {
  static const std::vector<std::string> ids = {"akLeft", "akTop", "akRight", "akBottom"};
  return ids;
}

TSetValue AnchorsImpliedBy(const std::string& align) {
  if (align == "alTop") return {"akLeft", "akTop", "akRight"};
  if (align == "alBottom") return {"akLeft", "akRight", "akBottom"};
  if (align == "alLeft") return {"akLeft", "akTop", "akBottom"};
  if (align == "alRight") return {"akTop", "akRight", "akBottom"};
  if (align == "alClient") return {"akLeft", "akTop", "akRight", "akBottom"};
  // Also the answer for alNone and alCustom, where the control keeps its distance from the left
  // and top edges.
  return {"akLeft", "akTop"};
}

namespace {
const TIntegerNames& CursorNames() {
  static const TIntegerNames names = {
      {"crDefault", 0},    {"crNone", -1},      {"crArrow", -2},      {"crCross", -3},
      {"crIBeam", -4},     {"crSizeNESW", -6},  {"crSizeNS", -7},     {"crSizeNWSE", -8},
      {"crSizeWE", -9},    {"crUpArrow", -10},  {"crHourGlass", -11}, {"crDrag", -12},
      {"crNoDrop", -13},   {"crHSplit", -14},   {"crVSplit", -15},    {"crMultiDrag", -16},
      {"crSQLWait", -17},  {"crNo", -18},       {"crAppStart", -19},  {"crHelp", -20},
      {"crHandPoint", -21}, {"crSizeAll", -22}};
  return names;
}
}  // namespace

// Anchors are worth storing only when they differ from what Align implies. Left, top and right are
// not stored for an alTop control but are for an alNone one.
bool TControl::IsAnchorsStored() const { return !SameSet(anchors_, AnchorsImpliedBy(align_)); }

// The entries every control publishes. The classes below add the ones they
// choose to publish.
const TClassInfo& TControl::StaticClassInfo() {
  static const TClassInfo info = [] {
    TClassInfoBuilder<TControl> b("TControl", TComponent::StaticClassInfo());
    b.NamedInteger(6, "Cursor", TPropKind::Cursor, "cursor", &TControl::GetCursor, &TControl::SetCursor,
                   CursorNames(), 0, INT16_MIN, INT16_MAX);
    b.Enumeration(8, "HelpType", "help type", &TControl::GetHelpType, &TControl::SetHelpType,
                  {"htKeyword", "htContext"}, "htContext");
    b.String(9, "HelpKeyword", &TControl::GetHelpKeyword, &TControl::SetHelpKeyword)
        .Rule("not stored while an action supplies it");
    b.Integer(10, "HelpContext", &TControl::GetHelpContext, &TControl::SetHelpContext, 0)
        .Rule("not stored while an action supplies it");
    return b.Build();
  }();
  return info;
}

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
  // By now any TWinControl part is gone, so the cast in RemoveControl gives null and no window is
  // touched; ~TWinControl has already destroyed it.
  if (parent_) parent_->RemoveControl(this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  // A refused size does not refuse the move: the control goes to left and top with its old width
  // and height.
  if (!CheckNewSize(width, height)) {
    width = width_;
    height = height_;
  }
  UpdateBoundsFrom(left, top, width, height);
}

// Only records the values, with no checks and no events, so it can also take over bounds that a
// window already has.
void TControl::UpdateBoundsFrom(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
}

void TControl::SetParentComponent(TComponent* parent) {
  // A parent without windows is accepted only if it is the owner, and then the control stays
  // without a parent. Any other such parent raises an exception.
  if (auto* windowed = dynamic_cast<TWinControl*>(parent))
    SetParent(windowed);
  else if (parent != Owner())
    throw Exception("its parent " + parent->GetName() + " cannot hold controls");
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  // Leaving the old parent comes first, since a control stands in one parent's list at a time. For
  // a windowed control this also destroys its window, and InsertControl makes a new one if the new
  // parent has a window and the control is visible.
  if (parent_) parent_->RemoveControl(this);
  if (parent) parent->InsertControl(this);
}

void TControl::SetVisible(bool visible) { visible_ = visible; }

void TControl::SetAlign(const std::string& align) {
  align_ = align;
  // Before the parent has a window nothing needs to move, as CreateHandle lays the children out
  // then.
  if (parent_ && parent_->HandleAllocated()) parent_->AlignControls();
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

// ---------------------------------------------------------------------------
// TWinControl

const TClassInfo& TWinControl::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TWinControl>("TWinControl", TControl::StaticClassInfo()).Build();
  return info;
}

// Gives the brush the initial colour; afterwards SetColor keeps the two equal.
TWinControl::TWinControl(TComponent* owner) : TControl(owner) { brush_.SetColor(GetColor()); }

void TWinControl::GetChildren(const TGetChildProc& proc, TComponent* root) {
  // A control is reported by its parent, and only if the root owns it; one owned by another
  // component is passed over. The base call then adds the root's components that have no parent.
  for (TControl* control : controls_)
    if (control->Owner() == root) proc(control);
  TControl::GetChildren(proc, root);
}

TWinControl::~TWinControl() {
  // The window goes first, while the child controls still exist to receive the messages of its
  // destruction.
  DestroyHandle();
  while (!controls_.empty()) delete controls_.back();  // each removes itself
  // Removes table entries for windows that have not been through WM_NCDESTROY, so that no later
  // message is led to a freed control.
  for (HWND hwnd : ownedWindows_) {
    auto it = WindowOwners().find(hwnd);
    if (it != WindowOwners().end() && it->second == this) WindowOwners().erase(it);
  }
}

TWinControl* TWinControl::FindControl(HWND hwnd) {
  auto it = WindowOwners().find(hwnd);
  return it == WindowOwners().end() ? nullptr : it->second;
}

HWND TWinControl::Handle() {
  HandleNeeded();
  return handle_;
}

void TWinControl::HandleNeeded() {
  if (handle_) return;
  // A child window needs its parent's handle. Creating the parent also creates its visible
  // children, so this control may have its window on return, and the second test avoids making
  // another.
  if (Parent() && !Parent()->HandleAllocated()) Parent()->HandleNeeded();  // may make ours too
  if (!handle_) CreateHandle();
}

void TWinControl::CreateHandle() {
  if (!handle_) {
    CreateWnd();
    // A top-level window hears its first size only when it is first shown:
    // its controls take their places in its client area now.
    AlignControls();
  }
  // Comes after the layout, so the windows made here open at the bounds it gave them. Hidden
  // children are left out.
  for (TControl* child : controls_)
    if (auto* windowed = dynamic_cast<TWinControl*>(child); windowed && windowed->GetVisible())
      windowed->HandleNeeded();
}

void TWinControl::CreateParams(TCreateParams& params) {
  params.Caption.clear();
  params.X = GetLeft();
  params.Y = GetTop();
  params.Width = GetWidth();
  params.Height = GetHeight();
  if (Parent()) {
    params.Style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    params.WndParent = Parent()->Handle();
  } else {
    params.Style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  }
  // A top-level window is created hidden even if the control is visible, and appears with a later
  // ShowWindow.
  if (GetVisible() && Parent()) params.Style |= WS_VISIBLE;
  if (!GetEnabled()) params.Style |= WS_DISABLED;
  // MainWndProc casts this pointer back to TWinControl* on WM_CREATE, so it must be passed as
  // exactly that type.
  params.Param = this;
  params.WinClassName = ClassName();
  params.WindowClass = WNDCLASS{};
  // Without CS_DBLCLKS Windows would send a plain second press, and WMInput would see no double
  // clicks. The two redraw styles repaint the whole window when its size changes.
  params.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  params.WindowClass.lpfnWndProc = &TWinControl::MainWndProc;
  // No class brush: the control erases its background with its own Brush.
  params.WindowClass.hbrBackground = nullptr;
}

void TWinControl::CreateWnd() {
  TCreateParams params;
  CreateParams(params);
  // Points into params.WinClassName, so it is set only after CreateParams has finished with that
  // string.
  params.WindowClass.lpszClassName = params.WinClassName.c_str();
  WNDCLASS registered{};
  // Controls of one class share a window class: the first window registers it, and later ones
  // reuse it with the style it had then.
  if (!GetClassInfo(nullptr, params.WinClassName.c_str(), &registered))
    ::RegisterClass(&params.WindowClass);
  HWND created = CreateWindowEx(params.ExStyle, params.WinClassName.c_str(),
                                params.Caption.c_str(), params.Style, params.X, params.Y,
                                params.Width, params.Height, params.WndParent, nullptr, nullptr,
                                params.Param);
  if (!created) throw Exception("Error creating window for " + ClassName());
  // MainWndProc has already stored the handle during WM_CREATE, so handlers that run inside
  // CreateWindowEx can use it.
  handle_ = created;
}

void TWinControl::DestroyHandle() {
  if (!handle_) return;
  // Windows destroys the child windows as well, and each child control drops its handle on its own
  // WM_NCDESTROY.
  DestroyWindow(handle_);  // WM_DESTROY reaches this control and its children first
  handle_ = nullptr;
}

void TWinControl::RecreateWnd() {
  if (!handle_) return;
  // The new window goes through CreateParams again, so it picks up the current properties. A
  // control without a window is left without one.
  DestroyHandle();
  HandleNeeded();
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
  if (!handle_) {
    TControl::SetBounds(left, top, width, height);
    return;
  }
  if (!CheckNewSize(width, height)) {
    width = GetWidth();
    height = GetHeight();
  }
  SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  // The system may have adjusted the size, so the fields are read back from the window instead of
  // taken from the arguments.
  SyncBoundsFromWindow();
}

void TWinControl::SetVisible(bool visible) {
  TControl::SetVisible(visible);
  if (handle_) ShowWindow(handle_, visible ? SW_SHOW : SW_HIDE);
}

void TWinControl::SetColor(TColor color) {
  TControl::SetColor(color);
  brush_.SetColor(color);
}

void TWinControl::Invalidate() {
  if (handle_) InvalidateRect(handle_, nullptr, TRUE);
}

void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  control->parent_ = this;
  // A parent without a window creates none for the child; its own CreateHandle does that later.
  if (auto* windowed = dynamic_cast<TWinControl*>(control); windowed && handle_ && windowed->GetVisible())
    windowed->HandleNeeded();
}

void TWinControl::RemoveControl(TControl* control) {
  // The window goes while the control still has its parent, so it does not outlive the link as a
  // child of the old parent's window.
  if (auto* windowed = dynamic_cast<TWinControl*>(control)) windowed->DestroyHandle();
  // From the back: controls are destroyed last made first.
  const auto found = std::find(controls_.rbegin(), controls_.rend(), control);
  if (found != controls_.rend()) controls_.erase(std::next(found).base());
  control->parent_ = nullptr;
}

void TWinControl::SyncBoundsFromWindow() {
  RECT r{};
  if (!handle_ || !GetWindowRect(handle_, &r)) return;
  // The window's rectangle is on the screen; a child's bounds are in its parent's client area.
  if (const HWND parent = GetParent(handle_)) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  // If the parent's client area starts at (100, 200) on the screen, a child window from (110, 220)
  // to (210, 250) is recorded as left 10, top 20, width 100, height 30.
  UpdateBoundsFrom(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

LRESULT CALLBACK TWinControl::MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  TWinControl* control = FindControl(hwnd);
  // WM_CREATE carries the pointer that CreateParams put in Param. Messages sent before it, such as
  // WM_NCCREATE, find no control and go to the default procedure.
  if (!control && msg == WM_CREATE) {
    auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
    control = static_cast<TWinControl*>(create->lpCreateParams);
    WindowOwners()[hwnd] = control;
    control->ownedWindows_.push_back(hwnd);
    // Set before WndProc runs, since DefaultHandler and the handlers work through handle_.
    control->handle_ = hwnd;
  }
  if (!control) return DefWindowProc(hwnd, msg, wParam, lParam);

  TMessage message{msg, wParam, lParam, 0};
  // An exception must not pass through the system code that called this procedure, so it is
  // reported here. The result stays at 0 or at what the handler had already set.
  try {
    control->WndProc(message);
  } catch (const std::exception& error) {
    ApplicationHandleException(error);
  } catch (...) {
    ApplicationHandleException(EUnknownException());
  }
  // This is the last message a window gets, so the table entry goes only after the control has
  // handled it.
  if (msg == WM_NCDESTROY) {
    WindowOwners().erase(hwnd);
    auto& owned = control->ownedWindows_;
    owned.erase(std::remove(owned.begin(), owned.end(), hwnd), owned.end());
    // Cleared only if it still names this window, so another window's handle is left alone.
    if (control->handle_ == hwnd) control->handle_ = nullptr;
  }
  return message.Result;
}

void TWinControl::Dispatch(void* message) {
  auto& m = *static_cast<TMessage*>(message);
  switch (m.Msg) {
    case WM_SIZE: {
      TWMSize size(m);
      WMSize(size);
      break;
    }
    case WM_MOVE:
      WMMove(m);
      break;
    case WM_ERASEBKGND: {
      TWMEraseBkgnd erase(m);
      WMEraseBkgnd(erase);
      break;
    }
    case WM_PAINT:
      WMPaint(m);
      break;
    default:
      // WMInput finishes the input messages itself; only what it declines gets the default
      // handling here.
      if (!WMInput(m)) DefaultHandler(message);
  }
}

void TWinControl::DefaultHandler(void* message) {
  auto& m = *static_cast<TMessage*>(message);
  if (handle_) m.Result = DefWindowProc(handle_, m.Msg, m.WParam, m.LParam);
}

void TWinControl::WMSize(TWMSize& message) {
  (void)message;
  // The order matters: the layout comes once the new bounds are recorded, and OnResize runs last,
  // so its handler sees the children in place. While loading, the layout still happens but the
  // event does not.
  SyncBoundsFromWindow();
  AlignControls();
  if (!HasState(csLoading)) Resize();
}

namespace {
bool Has(const TSetValue& set, const char* element) {
  return std::find(set.begin(), set.end(), element) != set.end();
}

// One axis of an anchored control: its start and length after the parent's
// client length changed by delta.
void FollowAnchors(bool toStart, bool toEnd, int delta, int& start, int& length) {
  // With a delta of 20, both edges make the control 20 longer, the end edge alone moves it by 20,
  // neither moves it by 10, and the start edge alone changes nothing.
  if (toStart && toEnd)
    length += delta;
  else if (toEnd)
    start += delta;
  else if (!toStart)
    start += delta / 2;  // anchored to neither edge: it keeps its place in the middle
}
}  // namespace

// Works in two passes: first children without an alignment follow the change in client size
// through their anchors, then the aligned ones divide up the client area.
void TWinControl::AlignControls() {
  RECT client{0, 0, GetWidth(), GetHeight()};
  if (handle_) GetClientRect(handle_, &client);
  // A negative laidOutWidth_ means there was no layout yet, so the first one leaves anchored
  // children where they are. Laid out at 300 and now 340 wide gives a delta of 40.
  const int deltaX = laidOutWidth_ < 0 ? 0 : client.right - laidOutWidth_;
  const int deltaY = laidOutHeight_ < 0 ? 0 : client.bottom - laidOutHeight_;
  // Stored before any child moves, so a layout started from a child's handler does not apply the
  // same delta again.
  laidOutWidth_ = client.right;
  laidOutHeight_ = client.bottom;
  // Moves a child only when its bounds change, so that it sees no needless size notification.
  auto place = [](TControl* child, int left, int top, int width, int height) {
    if (left != child->GetLeft() || top != child->GetTop() || width != child->GetWidth() ||
        height != child->GetHeight())
      child->SetBounds(left, top, width, height);
  };

  // Walks a copy, because SetBounds can run handlers that change controls_.
  for (TControl* child : std::vector<TControl*>(controls_)) {
    if (child->GetAlign() != "alNone" && child->GetAlign() != "alCustom") continue;
    if (deltaX == 0 && deltaY == 0) break;
    const TSetValue anchors = child->GetAnchors();
    int left = child->GetLeft(), top = child->GetTop(), width = child->GetWidth(), height = child->GetHeight();
    FollowAnchors(Has(anchors, "akLeft"), Has(anchors, "akRight"), deltaX, left, width);
    FollowAnchors(Has(anchors, "akTop"), Has(anchors, "akBottom"), deltaY, top, height);
    place(child, left, top, width, height);
  }

  RECT rest = client;
  // The order of this list decides who gets the space, whatever order the children were added in:
  // tops and bottoms take the full width before lefts and rights share the height between them.
  // Children of one alignment follow their order in controls_.
  for (const char* align : {"alTop", "alBottom", "alLeft", "alRight", "alClient"}) {
    for (TControl* child : std::vector<TControl*>(controls_)) {
      if (child->GetAlign() != align) continue;
      const int w = child->GetWidth(), h = child->GetHeight();
      // Keeps the size from going negative once the earlier children have used up the area.
      const int restWidth = std::max<int>(0, rest.right - rest.left);
      const int restHeight = std::max<int>(0, rest.bottom - rest.top);
      const std::string_view a = align;
      if (a == "alTop") {
        place(child, rest.left, rest.top, restWidth, h);
        // In a client area of 200 by 100, an alTop child 20 high leaves 80 of height, an alLeft
        // child 50 wide then gets 50 by 80, and alClient receives the remaining 150 by 80 at (50,
        // 20).
        rest.top += h;
      } else if (a == "alBottom") {
        place(child, rest.left, rest.bottom - h, restWidth, h);
        rest.bottom -= h;
      } else if (a == "alLeft") {
        place(child, rest.left, rest.top, w, restHeight);
        rest.left += w;
      } else if (a == "alRight") {
        place(child, rest.right - w, rest.top, w, restHeight);
        rest.right -= w;
      } else {
        // Takes nothing off the rest, so several alClient children all get the same rectangle.
        place(child, rest.left, rest.top, restWidth, restHeight);
      }
    }
  }
}

void TWinControl::WMMove(TMessage& message) {
  (void)message;
  SyncBoundsFromWindow();
}

void TWinControl::WMEraseBkgnd(TWMEraseBkgnd& message) {
  // A clear brush erases nothing, so what is drawn there (an OpenGL frame) does not flicker.
  if (HBRUSH brush = brush_.Handle()) {
    RECT client{};
    GetClientRect(handle_, &client);
    FillRect(message.DC, &client, brush);
  }
  // Reports the background as erased even if nothing was filled, so that Windows does not ask for
  // it again in BeginPaint's result.
  message.Result = 1;
}

void TWinControl::WMPaint(TMessage& message) {
  PAINTSTRUCT paint{};
  // BeginPaint marks the invalid area as drawn; without it Windows would keep sending WM_PAINT.
  // The device context is good only until EndPaint.
  HDC dc = BeginPaint(handle_, &paint);
  try {
    PaintWindow(dc);
  } catch (...) {
    EndPaint(handle_, &paint);  // the paint cycle ends even when painting fails
    // Goes on to MainWndProc, which reports it.
    throw;
  }
  EndPaint(handle_, &paint);
  message.Result = 0;
}

// ---------------------------------------------------------------------------
// TCustomControl

const TClassInfo& TCustomControl::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TCustomControl>("TCustomControl", TWinControl::StaticClassInfo()).Build();
  return info;
}

// Called between BeginPaint and EndPaint, so Paint runs inside the paint cycle and an exception
// from it still closes that cycle in WMPaint.
void TCustomControl::PaintWindow(HDC dc) {
  (void)dc;
  Paint();
}

}  // namespace vcl
