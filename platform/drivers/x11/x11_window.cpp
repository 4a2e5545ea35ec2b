// The X11 driver's windows, events, background fill and screen capture (see
// x11_driver.h for the contract; the connection itself is x11_display.cpp).
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "x11_internal.h"

namespace platform::x11 {

namespace {

// An 8-bit channel value placed under a visual's channel mask.
unsigned long PlaceChannel(unsigned value, unsigned long mask) {
  if (!mask) return 0;
  const unsigned long max = mask >> ChannelShift(mask);
  return ((value * max + 127) / 255) << ChannelShift(mask);
}

// A pixel's channel under a mask, as 8 bits.
unsigned char ReadChannel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  const unsigned long max = mask >> ChannelShift(mask);
  const unsigned long value = (pixel & mask) >> ChannelShift(mask);
  return static_cast<unsigned char>((value * 255 + max / 2) / max);
}

unsigned long PixelFor(const VisualSpec& visual, COLORREF color) {
  unsigned long pixel = PlaceChannel(GetRValue(color), visual.redMask) |
                        PlaceChannel(GetGValue(color), visual.greenMask) |
                        PlaceChannel(GetBValue(color), visual.blueMask);
  // A 32-bit visual keeps alpha in the bits no colour uses: make it opaque.
  if (visual.depth == 32) {
    pixel |= 0xFFFFFFFFul & ~(visual.redMask | visual.greenMask | visual.blueMask);
  }
  return pixel;
}

int ClampCoordinate(long value) { return static_cast<int>(std::clamp<long>(value, -32768, 32767)); }
unsigned ClampSize(long value) { return static_cast<unsigned>(std::clamp<long>(value, 1, 32767)); }

}  // namespace

int ChannelShift(unsigned long mask) { return mask ? std::countr_zero(mask) : 0; }

std::string ToLatin1(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 0;
    if (length == 0 || i + length > utf8.size()) {
      out += '?';
      ++i;
      continue;
    }
    unsigned codepoint = length == 1 ? lead : lead & (0x7F >> length);
    bool valid = true;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      codepoint = (codepoint << 6) | (next & 0x3F);
    }
    out += valid && codepoint < 0x100 ? static_cast<char>(codepoint) : '?';
    i += valid ? length : 1;
  }
  return out;
}

Atoms::Requests Atoms::request(Display* display) {
  static constexpr std::string_view names[kCount] = {
      "WM_PROTOCOLS",  "WM_DELETE_WINDOW",    "_NET_WM_PING",        "_NET_WM_NAME",
      "UTF8_STRING",   "_NET_WM_PID",         "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG",
      "_NET_WM_STATE", "_NET_WM_STATE_MODAL", "_MOTIF_WM_HINTS"};
  xcb_connection_t* connection = XGetXCBConnection(display);
  Requests requests;
  for (std::size_t i = 0; i < kCount; ++i) {
    requests[i] = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(names[i].size()),
                                  names[i].data());
  }
  xcb_flush(connection);
  return requests;
}

void Atoms::receive(Display* display, const Requests& requests) {
  xcb_connection_t* connection = XGetXCBConnection(display);
  Atom* into[kCount] = {&wmProtocols, &wmDeleteWindow,  &netWmPing,       &netWmName,
                        &utf8String,  &netWmPid,        &netWmWindowType, &netWmWindowTypeDialog,
                        &netWmState,  &netWmStateModal, &motifWmHints};
  for (std::size_t i = 0; i < kCount; ++i) {
    xcb_generic_error_t* error = nullptr;
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, requests[i], &error);
    *into[i] = reply ? reply->atom : None;  // None only on a lost connection
    std::free(reply);
    std::free(error);
  }
}

void SetProtocols(Display* display, const Atoms& atoms, ::Window window,
                  std::initializer_list<Atom> protocols) {
  XChangeProperty(display, window, atoms.wmProtocols, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(protocols.begin()),
                  static_cast<int>(protocols.size()));
}

void SetTitle(Display* display, const Atoms& atoms, ::Window window, const std::string& title) {
  const std::string latin1 = ToLatin1(title);
  XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(latin1.data()),
                  static_cast<int>(latin1.size()));
  XChangeProperty(display, window, atoms.netWmName, atoms.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
}

// ---------------------------------------------------------------------------
// Window geometry

XGeometry GeometryFor(const NativeWindow& window) {
  const Frame frame = StandardFrame(window.style, !window.parent);
  const RECT& outer = window.bounds;
  const long width = long{outer.right} - outer.left - frame.left - frame.right;
  const long height = long{outer.bottom} - outer.top - frame.top - frame.bottom;
  XGeometry geometry;
  geometry.x = ClampCoordinate(long{outer.left} + frame.left);
  geometry.y = ClampCoordinate(long{outer.top} + frame.top);
  geometry.width = ClampSize(width);
  geometry.height = ClampSize(height);
  geometry.empty = width <= 0 || height <= 0;
  return geometry;
}

// ---------------------------------------------------------------------------
// Windows

NativeWindow* X11Driver::find(HWND hwnd) {
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : &it->second;
}

NativeWindow* X11Driver::findByXid(::Window xid) {
  auto it = byXid_.find(xid);
  return it == byXid_.end() ? nullptr : find(it->second);
}

NativeWindow* X11Driver::topLevelOf(NativeWindow* window) {
  while (window && window->parent) {
    NativeWindow* parent = find(window->parent);
    if (!parent) break;
    window = parent;
  }
  return window;
}

::Window X11Driver::parentXid(const NativeWindow& window) const {
  auto it = windows_.find(window.parent);
  return it == windows_.end() ? root_ : it->second.xid;
}

VisualSpec X11Driver::defaultVisual() const {
  VisualSpec spec;
  spec.visual = DefaultVisual(display_, screen_);
  spec.id = XVisualIDFromVisual(spec.visual);
  spec.depth = DefaultDepth(display_, screen_);
  spec.colormap = DefaultColormap(display_, screen_);
  spec.redMask = spec.visual->red_mask;
  spec.greenMask = spec.visual->green_mask;
  spec.blueMask = spec.visual->blue_mask;
  return spec;
}

bool X11Driver::visualById(VisualID id, VisualSpec* spec) {
  const VisualSpec fallback = defaultVisual();
  if (id == fallback.id) {
    *spec = fallback;
    return true;
  }
  XVisualInfo wanted{};
  wanted.visualid = id;
  wanted.screen = screen_;
  int count = 0;
  XVisualInfo* found = XGetVisualInfo(display_, VisualIDMask | VisualScreenMask, &wanted, &count);
  if (!found || count == 0) return false;
  spec->visual = found->visual;
  spec->id = id;
  spec->depth = found->depth;
  spec->redMask = found->red_mask;
  spec->greenMask = found->green_mask;
  spec->blueMask = found->blue_mask;
  XFree(found);
  auto it = colormaps_.find(id);
  if (it == colormaps_.end()) {
    it = colormaps_.emplace(id, XCreateColormap(display_, root_, spec->visual, AllocNone)).first;
  }
  spec->colormap = it->second;
  return true;
}

::Window X11Driver::makeXWindow(NativeWindow& window, const VisualSpec& visual) {
  XSetWindowAttributes attributes{};
  // The core erases through WM_ERASEBKGND; a server-side background would
  // flash over GL frames on every exposure.
  attributes.background_pixmap = None;
  attributes.border_pixel = 0;
  attributes.colormap = visual.colormap;
  attributes.bit_gravity = NorthWestGravity;
  attributes.event_mask = ExposureMask | (window.parent ? 0 : StructureNotifyMask | inputEventMask());
  const XGeometry geometry = GeometryFor(window);
  const ::Window xid = XCreateWindow(
      display_, parentXid(window), geometry.x, geometry.y, geometry.width, geometry.height, 0,
      visual.depth, InputOutput, visual.visual,
      CWBackPixmap | CWBorderPixel | CWColormap | CWBitGravity | CWEventMask, &attributes);
  window.xid = xid;
  window.visual = visual;
  window.mapped = false;
  window.parentIsRoot = true;
  XGCValues values{};
  values.graphics_exposures = False;
  window.gc = XCreateGC(display_, xid, GCGraphicsExposures, &values);
  byXid_[xid] = window.hwnd;
  if (!window.parent) setUpTopLevel(window);
  return xid;
}

void X11Driver::setUpTopLevel(const NativeWindow& window) {
  SetProtocols(display_, atoms_, window.xid, {atoms_.wmDeleteWindow, atoms_.netWmPing});

  // StaticGravity: the position asked for is the client area's, whatever
  // frame the window manager adds, so outer rectangles read back unchanged.
  const XGeometry geometry = GeometryFor(window);
  if (XSizeHints* hints = XAllocSizeHints()) {
    hints->flags = USPosition | PPosition | USSize | PSize | PWinGravity;
    hints->x = geometry.x;
    hints->y = geometry.y;
    hints->width = static_cast<int>(geometry.width);
    hints->height = static_cast<int>(geometry.height);
    hints->win_gravity = StaticGravity;
    XSetWMNormalHints(display_, window.xid, hints);
    XFree(hints);
  }
  if (XWMHints* hints = XAllocWMHints()) {
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;
    XSetWMHints(display_, window.xid, hints);
    XFree(hints);
  }
  static char resName[] = "glpanel";
  static char resClass[] = "Glpanel";
  XClassHint classHint{resName, resClass};
  XSetClassHint(display_, window.xid, &classHint);
  const long pid = getpid();
  XChangeProperty(display_, window.xid, atoms_.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  SetTitle(display_, atoms_, window.xid, window.title);

  const Frame frame = StandardFrame(window.style, true);
  if (frame.left == 0 && frame.top == 0 && frame.right == 0 && frame.bottom == 0) {
    // Motif hints: flags = decorations, decorations = none.
    const long motif[5] = {2, 0, 0, 0, 0};
    XChangeProperty(display_, window.xid, atoms_.motifWmHints, atoms_.motifWmHints, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
  }
}

void X11Driver::applyGeometry(NativeWindow& window) {
  const XGeometry geometry = GeometryFor(window);
  window.lastConfigureSerial = NextRequest(display_);
  XMoveResizeWindow(display_, window.xid, geometry.x, geometry.y, geometry.width, geometry.height);
}

void X11Driver::updateMapping(NativeWindow& window) {
  const bool wanted = window.visible && !GeometryFor(window).empty;
  if (wanted == window.mapped) return;
  if (wanted) {
    if (window.parent) {
      XMapWindow(display_, window.xid);
    } else {
      XMapRaised(display_, window.xid);
    }
  } else if (window.parent) {
    XUnmapWindow(display_, window.xid);
  } else {
    XWithdrawWindow(display_, window.xid, screen_);
  }
  window.mapped = wanted;
}

bool X11Driver::recreateWithVisual(NativeWindow& window, const VisualSpec& visual) {
  const ::Window old = window.xid;
  if (window.gc) XFreeGC(display_, window.gc);
  byXid_.erase(old);
  const ::Window xid = makeXWindow(window, visual);
  for (auto& [hwnd, child] : windows_) {
    if (child.parent != window.hwnd) continue;
    const XGeometry geometry = GeometryFor(child);
    XReparentWindow(display_, child.xid, xid, geometry.x, geometry.y);
  }
  updateMapping(window);
  XDestroyWindow(display_, old);
  return xid != 0;
}

// Before the X window goes: the server drops a window's GLX drawable with it,
// and a later destroy request would fail.
void X11Driver::releaseGlxWindow(NativeWindow& window) {
  if (!window.glxWindow) return;
  if (!lostNow()) glXDestroyWindow(display_, window.glxWindow);
  window.glxWindow = 0;
}

void X11Driver::forget(HWND hwnd) {
  std::vector<HWND> children;
  for (auto& [each, window] : windows_) {
    if (window.parent == hwnd) children.push_back(each);
  }
  for (HWND child : children) forget(child);
  NativeWindow* window = find(hwnd);
  if (!window) return;
  releaseGlxWindow(*window);
  if (!lostNow()) XFreeGC(display_, window->gc);
  byXid_.erase(window->xid);
  windows_.erase(hwnd);
}

void X11Driver::createWindow(const NativeWindowSpec& spec) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lostNow()) return;
  NativeWindow window;
  window.hwnd = spec.hwnd;
  window.parent = find(spec.parent) ? spec.parent : nullptr;
  window.style = spec.style;
  window.bounds = spec.bounds;
  window.visible = spec.visible;
  window.title = spec.title;
  NativeWindow& made = windows_.emplace(spec.hwnd, std::move(window)).first->second;
  makeXWindow(made, defaultVisual());
  updateMapping(made);
  flush();
}

void X11Driver::destroyWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(mutex_);
  NativeWindow* window = find(hwnd);
  if (!window) return;
  const ::Window xid = window->xid;
  forget(hwnd);
  if (lostNow()) return;
  XDestroyWindow(display_, xid);
  flush();
}

void X11Driver::setWindowBounds(HWND hwnd, const RECT& bounds) {
  std::lock_guard<std::mutex> lock(mutex_);
  NativeWindow* window = find(hwnd);
  if (!window || lostNow()) return;
  window->bounds = bounds;
  applyGeometry(*window);
  updateMapping(*window);
  flush();
}

void X11Driver::showWindow(HWND hwnd, bool visible) {
  std::lock_guard<std::mutex> lock(mutex_);
  NativeWindow* window = find(hwnd);
  if (!window || lostNow()) return;
  window->visible = visible;
  updateMapping(*window);
  flush();
}

void X11Driver::setWindowTitle(HWND hwnd, const std::string& title) {
  std::lock_guard<std::mutex> lock(mutex_);
  NativeWindow* window = find(hwnd);
  if (!window || lostNow()) return;
  window->title = title;
  if (!window->parent) SetTitle(display_, atoms_, window->xid, title);
  flush();
}


// ---------------------------------------------------------------------------
// Events

void X11Driver::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(eventFd_, &one, sizeof one);
}

void X11Driver::afterRoundTrip() {
  if (XEventsQueued(display_, QueuedAlready) > 0) wake();
}

void X11Driver::flush() {
  XFlush(display_);
  afterRoundTrip();
}

bool X11Driver::pumpEvents(int waitMs) {
  if (lostNow()) return false;
  if (waitMs != 0 && XEventsQueued(display_, QueuedAfterFlush) == 0 && !lostNow()) {
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {eventFd_, POLLIN, 0}};
    while (poll(fds, 2, waitMs < 0 ? -1 : waitMs) < 0 && errno == EINTR) {
    }
  }
  // One read takes every wake() so far: the descriptor counts them and
  // reading resets the count.
  std::uint64_t count;
  [[maybe_unused]] const ssize_t drained = read(eventFd_, &count, sizeof count);

  std::vector<Notification> notifications;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!lostNow() && XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      translate(event, notifications);
    }
  }
  // The core takes its own lock here: never while holding the driver's.
  for (const Notification& each : notifications) {
    switch (each.kind) {
      case Notification::Exposed:
        NotifyExposed(each.hwnd, each.rect);
        break;
      case Notification::BoundsChanged:
        NotifyBoundsChanged(each.hwnd, each.rect);
        break;
      case Notification::CloseRequested:
        NotifyCloseRequested(each.hwnd);
        break;
    }
  }
  deliverInput();
  return !lostNow();
}

void X11Driver::translate(XEvent& event, std::vector<Notification>& out) {
  switch (event.type) {
    case Expose: {
      const XExposeEvent& expose = event.xexpose;
      if (NativeWindow* window = findByXid(expose.window)) {
        out.push_back(
            {Notification::Exposed, window->hwnd,
             RECT{expose.x, expose.y, expose.x + expose.width, expose.y + expose.height}});
      }
      break;
    }
    case ConfigureNotify: {
      const XConfigureEvent& configure = event.xconfigure;
      NativeWindow* window = findByXid(configure.window);
      if (!window || window->parent || configure.serial < window->lastConfigureSerial) break;
      int x = configure.x;
      int y = configure.y;
      // A real event under a reparenting window manager is relative to the
      // frame; a synthetic one is in root coordinates.
      if (!configure.send_event && !window->parentIsRoot) {
        ::Window child;
        XTranslateCoordinates(display_, window->xid, root_, 0, 0, &x, &y, &child);
      }
      const XGeometry expected = GeometryFor(*window);
      if (x == expected.x && y == expected.y &&
          static_cast<unsigned>(configure.width) == expected.width &&
          static_cast<unsigned>(configure.height) == expected.height) {
        break;
      }
      const Frame frame = StandardFrame(window->style, true);
      window->bounds = RECT{x - frame.left, y - frame.top, x + configure.width + frame.right,
                            y + configure.height + frame.bottom};
      out.push_back({Notification::BoundsChanged, window->hwnd, window->bounds});
      break;
    }
    case ReparentNotify: {
      NativeWindow* window = findByXid(event.xreparent.window);
      if (window && !window->parent) window->parentIsRoot = event.xreparent.parent == root_;
      break;
    }
    case ClientMessage: {
      XClientMessageEvent& message = event.xclient;
      NativeWindow* window = findByXid(message.window);
      if (!window || message.message_type != atoms_.wmProtocols) break;
      const Atom protocol = static_cast<Atom>(message.data.l[0]);
      if (protocol == atoms_.wmDeleteWindow) {
        out.push_back({Notification::CloseRequested, window->hwnd, RECT{}});
      } else if (protocol == atoms_.netWmPing) {
        message.window = root_;
        XSendEvent(display_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask,
                   &event);
        XFlush(display_);
      }
      break;
    }
    default:
      translateInput(event);
      break;
  }
}

// ---------------------------------------------------------------------------
// Drawing and reading back

void X11Driver::fillRect(HWND hwnd, const RECT& rect, COLORREF color) {
  std::lock_guard<std::mutex> lock(mutex_);
  NativeWindow* window = find(hwnd);
  if (!window || lostNow() || rect.right <= rect.left || rect.bottom <= rect.top) return;
  XSetForeground(display_, window->gc, PixelFor(window->visual, color));
  XFillRectangle(display_, window->xid, window->gc, ClampCoordinate(rect.left),
                 ClampCoordinate(rect.top), ClampSize(long{rect.right} - rect.left),
                 ClampSize(long{rect.bottom} - rect.top));
  flush();
}

bool X11Driver::captureClientArea(HWND hwnd, Image* image) {
  if (!image || lostNow()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  NativeWindow* window = find(hwnd);
  NativeWindow* top = topLevelOf(window);
  if (!window || !top) return false;
  // Presented frames reach the screen first: they went out on this
  // connection before the requests below.

  XWindowAttributes topAttributes, attributes;
  if (!XGetWindowAttributes(display_, top->xid, &topAttributes) ||
      !XGetWindowAttributes(display_, window->xid, &attributes) ||
      attributes.map_state != IsViewable) {
    afterRoundTrip();
    return false;
  }
  int offsetX = 0, offsetY = 0, topX = 0, topY = 0;
  ::Window child;
  XTranslateCoordinates(display_, window->xid, top->xid, 0, 0, &offsetX, &offsetY, &child);
  XTranslateCoordinates(display_, top->xid, root_, 0, 0, &topX, &topY, &child);

  image->width = attributes.width;
  image->height = attributes.height;
  image->rgb.assign(static_cast<std::size_t>(image->width) * image->height * 3, 0);

  // A window's image must lie inside the window and on the screen.
  const int left = std::max({offsetX, 0, -topX});
  const int upper = std::max({offsetY, 0, -topY});
  const int right = std::min(
      {offsetX + attributes.width, topAttributes.width, DisplayWidth(display_, screen_) - topX});
  const int bottom = std::min(
      {offsetY + attributes.height, topAttributes.height, DisplayHeight(display_, screen_) - topY});
  bool read = true;
  if (right > left && bottom > upper) {
    XImage* pixels = XGetImage(display_, top->xid, left, upper, static_cast<unsigned>(right - left),
                               static_cast<unsigned>(bottom - upper), AllPlanes, ZPixmap);
    if (pixels) {
      const VisualSpec& visual = top->visual;
      for (int y = 0; y < bottom - upper; ++y) {
        for (int x = 0; x < right - left; ++x) {
          const unsigned long pixel = XGetPixel(pixels, x, y);
          const std::size_t at = (static_cast<std::size_t>(y + upper - offsetY) * image->width +
                                  (x + left - offsetX)) *
                                 3;
          image->rgb[at] = ReadChannel(pixel, visual.redMask);
          image->rgb[at + 1] = ReadChannel(pixel, visual.greenMask);
          image->rgb[at + 2] = ReadChannel(pixel, visual.blueMask);
        }
      }
      XDestroyImage(pixels);
    } else {
      read = false;
    }
  }
  afterRoundTrip();
  return read;
}

}  // namespace platform::x11
