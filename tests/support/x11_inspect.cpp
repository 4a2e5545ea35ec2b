/*
 * Finds windows by searching the root's direct children for an exact title, and waits by repeating
 * that search. A failed query comes back as an empty list, false, 0 or kUnreadablePixel, provided
 * the caller has installed an X error handler that returns; Xlib's default ends the process.
 */
#include "x11_inspect.h"

#include <X11/Xutil.h>

#include <thread>

namespace glpanel::test {

::Window FindViewableTopLevel(Display* display, const std::string& title) {
  ::Window found = 0;
  // The server lists children from the bottom of the stack up, so of two viewable windows with one
  // title the lower is returned.
  for (::Window window : ChildrenOf(display, DefaultRootWindow(display))) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
      if (title == name && Viewable(display, window)) found = window;
      XFree(name);
    }
    if (found) break;
  }
  return found;
}

::Window WaitForViewableTopLevel(Display* display, const std::string& title, std::chrono::milliseconds timeout) {
  // The time is checked before the first search, so a timeout of zero returns 0 without looking.
  for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
    if (const ::Window found = FindViewableTopLevel(display, title)) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

unsigned long PixelAt(Display* display, ::Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return kUnreadablePixel;
  // Keeping 24 bits also means that no real pixel can equal kUnreadablePixel, which has higher
  // bits set.
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

std::vector<::Window> ChildrenOf(Display* display, ::Window window) {
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  std::vector<::Window> out;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    out.assign(children, children + count);
    if (children) XFree(children);
  }
  return out;
}

bool Viewable(Display* display, ::Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

void SendCloseRequest(Display* display, ::Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window. The flush only
  // sends it; the program may not have reacted on return.
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

}  // namespace glpanel::test
