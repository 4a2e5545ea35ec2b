/*
 * Each function sends its XTest requests and ends with XSync, a round trip, so the server has
 * processed them on return. The last argument of the XTest calls is a delay, and CurrentTime is 0:
 * no delay.
 */
#include "x11_input.h"

#include <X11/extensions/XTest.h>

namespace glpanel::test {

void MovePointerTo(Display* display, ::Window window, int x, int y) {
  int rootX = 0, rootY = 0;
  ::Window child;
  // XTest moves in root coordinates: point (10, 5) of a window at (100, 50) becomes (110, 55).
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
  XSync(display, False);
}

void PressButton(Display* display, unsigned button, bool down) {
  XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
  XSync(display, False);
}

void DoubleClick(Display* display, unsigned button) {
  for (int i = 0; i < 2; ++i) {
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
  }
  XSync(display, False);
}

void TypeKey(Display* display, KeySym symbol) {
  const KeyCode code = XKeysymToKeycode(display, symbol);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XSync(display, False);
}

}  // namespace glpanel::test
