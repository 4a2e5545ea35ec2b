// Looking at an X server from a test, on a connection of the test's own:
// finding a program's windows and asking them to close as a window manager
// would.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <vector>

namespace glpanel::test {

// The viewable top-level window with this title, or 0 if there is none (yet).
::Window FindViewableTopLevel(Display* display, const std::string& title);

// Waits for that window while a program starts (a guard against hangs, not a
// speed requirement); 0 if it never came.
::Window WaitForViewableTopLevel(Display* display, const std::string& title,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(60));

std::vector<::Window> ChildrenOf(Display* display, ::Window window);

bool Viewable(Display* display, ::Window window);

// The window's pixel at (x, y) as 0xRRGGBB (a 24-bit visual), or
// kUnreadablePixel if it cannot be read.
constexpr unsigned long kUnreadablePixel = 0xDEAD0000DEADul;
unsigned long PixelAt(Display* display, ::Window window, int x, int y);

// Sends the close request a window manager's close button sends (WM_DELETE_WINDOW).
void SendCloseRequest(Display* display, ::Window window);

}  // namespace glpanel::test
