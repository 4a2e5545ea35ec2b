// The X11 + GLX driver: the platform API on a real display.
//
// Role: the driver of the desktop program and of anything that shows windows.
// It pairs with the real libGL (GLX) — never with the recording GL — and runs
// on any X server with GLX 1.3: a desktop session, or Xvfb with Mesa's
// llvmpipe.
//
// Provides:
// - Windows: a window without a parent is an X top-level window, a WS_CHILD
//   window an X child window of its parent's X window. The title goes to
//   WM_NAME and _NET_WM_NAME; the window manager's close button becomes
//   NotifyCloseRequested (WM_CLOSE).
// - The frame convention. X top-level windows have no frame of their own (the
//   window manager draws one, of unknown size), so outer rectangles follow a
//   standard Windows frame at 96 DPI: 4 px border left, right and bottom, and
//   a 23 px caption with border on top (platform::StandardFrame). An 870 x 500 outer
//   rectangle thus leaves an 862 x 473 client area, which is the size of the X
//   window. The X window is placed with StaticGravity at the client origin
//   (outer.left + 4, outer.top + 23), so GetWindowRect reads back what was set
//   under any window manager and without one. A WS_POPUP without caption or
//   thick frame has no frame.
// - Events: Expose becomes NotifyExposed; a window that moved or changed size
//   behind the core's back (the user dragged it, the window manager placed
//   it) becomes NotifyBoundsChanged; a waiting pumpEvents blocks on the X
//   connection and an eventfd that wake() signals from any thread.
// - Input (x11_input.cpp): pointer motion, buttons 1-3 and key presses and
//   releases of top-level windows become the core's input notifications
//   (children select no input, so theirs arrive at their top-level window);
//   buttons 4-7 are wheel notches (up, down, left, right); key symbols map
//   to virtual keys and typed Latin-1 text; held keys repeat as presses
//   (detectable auto-repeat); FocusIn/FocusOut of a top-level window report
//   the keyboard focus. The capture grabs the pointer for its top-level
//   window. Cursor shapes come from the X cursor font.
// - Background erase (fillRect) with an X GC.
// - Pixel formats from GLX framebuffer configurations that draw to windows in
//   RGBA with a TrueColor or DirectColor visual of depth 24 or 32; first
//   those without multisampling, best first: conformant configurations, then double before
//   single buffering, mono before stereo, more depth bits, then fewer
//   stencil, alpha, accumulation and auxiliary bits, then TrueColor visuals
//   of the screen's depth. Configurations that give identical descriptors
//   appear once. Double-buffered formats carry PFD_DOUBLEBUFFER,
//   single-buffered ones PFD_SUPPORT_GDI, as on Windows. After them, so
//   that those keep their numbers and ChoosePixelFormat's choices, every
//   other combination of descriptor, samples and sRGB capability, fewest
//   samples first (pixelFormatExtras; only wglChoosePixelFormatARB tells
//   them apart). sRGB capability is read from the client GL where the
//   server's list leaves it out (Xvfb's does). A server without
//   multisampled configurations gets no format with samples, and a request
//   for samples finds none; Xvfb on Debian 12's Mesa offers 4.
// - GL contexts (glXCreateNewContext, direct, no sharing), binding through a
//   GLXWindow, buffer swaps (glFlush for single-buffered formats).
//   createContextWithAttributes asks GLX_ARB_create_context(_profile) for a
//   version, profile, debug and forward-compatible flags and a share context
//   (of any format); GLX's refusals (X errors, caught, never reported) map
//   to the WGL codes, never to a lesser context.
// - glProcAddress: glXGetProcAddressARB for the OpenGL functions beyond 1.1
//   that <GL/glext.h> declared at build time (IsGLFunctionBeyond11), null for
//   other names and with no context current.
// - setSwapInterval on every server, the interval kept per window: through
//   GLX_EXT_swap_control or GLX_MESA_swap_control when the screen lists one.
//   Xvfb's software GL lists neither (and its GL library faults when asked
//   for the interval); there the driver paces presenting itself: with an
//   interval N > 0, swapBuffers returns no earlier than N refresh periods
//   after the window's previous frame was let go, sleeping the rest (a frame
//   that took longer goes at once). The period is the screen's current
//   rate through RandR, 60 Hz where it gives none (Xvfb gives none). This
//   paces the program; it does not wait for the vertical refresh itself.
//   Interval 0, or none set, never waits.
//   Setting a pixel format whose visual differs from the window's recreates
//   the X window with that visual (an X window's visual is fixed at creation).
// - A modal message box with an OK button (Enter, Escape, space, a click or
//   the window manager's close button closes it; it answers IDOK) centred
//   over its owner, on a connection of its own: the application's events
//   wait in their queue until it closes. An error box (MB_ICONERROR) is
//   also written to stderr as one line.
// - What a window shows (captureClientArea): read from its top-level window,
//   so child windows and presented GL frames are included as long as no
//   compositor redirects windows off screen (none does under Xvfb).
// - Errors never end the process: X errors go to the drivers' error sink
//   (platform::ReportDriverError), and a lost connection is reported and
//   leaves the driver inert (pumpEvents returns false, so GetMessage
//   returns -1). Two exceptions, where the libraries below cannot go on: a
//   loss while Open starts the driver, and a fault inside Xlib or the GL
//   library while the connection is broken; both end the process with the
//   loss's line and status 1 (see Open).
//
// It lacks: palettes (realizePalette changes nothing; TrueColor only),
// colour-index formats, input methods
// (text beyond Latin-1), injected buttons and keys (SetCursorPos warps the
// pointer; tests send real X input with XTest), icons and the message box's
// icons;
// the message box writes in the server's "fixed" font, in Latin-1 (other
// characters show as '?').
//
// One X connection for windows, events and GLX (the message box has one of
// its own). A thread binding or presenting may read events off it that a
// GetMessage blocked on another thread waits for: binding and presenting
// through the driver wake that thread when they left events queued; events
// read by plain GL calls in between wait for that thread's next binding or
// presentation.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform_driver.h"

namespace platform::x11 {

// How long Open waits for the display to answer a new connection: 5 s, or
// GLPANEL_CONNECT_TIMEOUT seconds (a plain decimal number from 0.001 to
// 3600). A display that accepts the connection and then says nothing, or not
// enough, is given up on after that (a local server answers within
// milliseconds, one across a network or a tunnel within a second).
constexpr const char* kConnectLimitVariable = "GLPANEL_CONNECT_TIMEOUT";
constexpr std::chrono::milliseconds kDefaultConnectLimit{5000};
constexpr int kMaxConnectLimitSeconds = 3600;
// The limit in force; false and a one-line reason when the variable is set
// to something else than a number of seconds in range.
bool ConnectLimit(std::chrono::milliseconds* limit, std::string* error);

// Opens the display named by $DISPLAY. Returns null and a one-line reason in
// *error (when given) if no display is reachable, it did not answer within
// the connect limit, it has no GLX 1.3, or the limit is set wrongly.
//
// Once connected, the driver starts on the connection (the GL library among
// it); a connection lost during that is not survivable (the GL library
// follows the dead connection's null replies into a crash, and keeps the
// connection's lock, so that even exit() would hang): Open then ends the
// process at once with "X11: lost the connection to display :N" on stderr
// and status 1, as a loss while the program runs ends it. While the driver
// lives, a SIGSEGV, SIGBUS or SIGABRT while its connection is broken (Xlib
// and the GL library fault on some requests after a loss) does the same;
// other faults go to the handler that was there before. A connect attempt
// given up on keeps its thread until XOpenDisplay returns (the server may
// never answer), then closes what it got.
std::unique_ptr<Driver> Open(std::string* error);

// Whether $DISPLAY names a display that accepts a connection.
bool DisplayReachable();

// How long the most recently built pixel-format table took to build, in
// seconds, not counting the GL library's own start-up (for benchmarks).
double LastFormatTableSeconds();

}  // namespace platform::x11
