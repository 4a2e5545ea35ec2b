// Real input from a test, as the X server gets it from a device (XTest), on a
// connection of the test's own. Each call waits until the server has it.
#pragma once

#include <X11/Xlib.h>

namespace glpanel::test {

// Moves the pointer to a point of a window, in the window's coordinates.
void MovePointerTo(Display* display, ::Window window, int x, int y);

// Presses or releases a pointer button (1-3 the buttons, 4-7 wheel steps).
void PressButton(Display* display, unsigned button, bool down);

// Two presses and releases of a button, sent together so that the server
// gives them times well within a double-click however busy the test is.
void DoubleClick(Display* display, unsigned button);

// Presses and releases the key that makes this key symbol.
void TypeKey(Display* display, KeySym symbol);

}  // namespace glpanel::test
