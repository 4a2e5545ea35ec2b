// The Wayland driver: the platform API as a client of a Wayland compositor.
//
// Role: the driver of the desktop program in a Wayland session. It pairs
// with the real libGL (glvnd sends gl* calls to the current EGL context) —
// never with the recording GL — and runs on any compositor with
// wl_compositor 4, wl_subcompositor, wl_shm and xdg_wm_base, and on an EGL
// that offers the Wayland platform (EGL_KHR_platform_wayland or
// EGL_EXT_platform_wayland) with desktop OpenGL.
//
// Provides:
// - Windows: a window without a parent is an xdg_toplevel with the window's
//   title; the compositor's close request becomes NotifyCloseRequested
//   (WM_CLOSE); a size the compositor configures becomes NotifyBoundsChanged
//   (the outer rectangle keeps its place). A WS_CHILD window is a
//   subsurface of its parent's surface, placed at its client origin there
//   and shown or hidden with it; subsurfaces present on their own
//   (desynchronized), so a panel's frames show without its parent drawing.
//   Where the compositor offers xdg-decoration, the frame is the
//   compositor's (server side); elsewhere there is none.
// - The frame convention of the other drivers: outer rectangles include a
//   standard Windows frame at 96 DPI, the surface is the client area, so an
//   870 x 500 form has an 862 x 473 surface. Wayland tells a client nothing
//   of where its window is, so outer positions stay as the core set them.
// - Background erase (fillRect) into a shared-memory picture of the client
//   area, committed at once; a window whose GL frames it presents keeps
//   them. The first configure of a top-level window exposes it and its
//   visible descendants.
// - Input from the first wl_seat: pointer motion, buttons (left, right,
//   middle), wheel and axis steps (a discrete step is a notch; otherwise 10
//   units of motion are), enter and leave; the pointer is implicitly grabbed
//   while a button is down, which is the capture. The keyboard through
//   xkbcommon with the compositor's keymap: key symbols become virtual keys,
//   the typed character goes with the press, held keys repeat at the
//   compositor's rate and delay, and keyboard enter and leave are the focus.
//   Cursor shapes come from the cursor theme (wayland-cursor).
// - The message loop polls the display's descriptor, a descriptor that
//   wake() signals from any thread, and the key-repeat timer; the core's
//   timers bound the wait.
// - Pixel formats from the EGL configurations that render desktop OpenGL to
//   windows with 8-bit red, green and blue, double-buffered only (a Wayland
//   window surface has no front buffer to draw to), best first as the
//   headless driver orders them, multisampled ones after. GL contexts,
//   contexts by attributes (version, profile, flags, sharing) and the
//   refusals' codes are the headless driver's (platform/drivers/egl). A
//   window's EGL window surface (on a wl_egl_window of its client size) is
//   made at the first bind and resized with the window.
// - setSwapInterval: eglSwapInterval on the window's surface (Mesa waits for
//   the compositor's frame callback with 1); interval 0, or none set,
//   never waits.
// - captureClientArea: the window's picture with the frames of its GL
//   children in place. Frames are read back at presenting (glReadPixels of
//   the back buffer before the swap) only once a capture of that window was
//   asked for; until then a GL child's area reads as its background.
// - messageBox: writes "caption: text" as one line to stderr and answers
//   IDOK, as the headless driver does.
// - A lost compositor (the connection fails or the compositor ends it) is
//   final: one line ("Wayland: lost the connection to the compositor
//   (NAME)"), and from then on pumpEvents returns false, so GetMessage
//   returns -1 and the program ends with status 1.
//
// It lacks: decorations drawn by the client where the compositor offers
// none (the window then has no frame, title bar or close button of its own),
// clipping of child windows to their parent (a subsurface may show beyond
// it), palettes, single-buffered and colour-index formats, the pointer
// grabbed beyond the implicit one, injected input (SetCursorPos,
// mouse_event and keybd_event do nothing: Wayland lets no client move the
// pointer; tests send real input through the compositor's seat), input
// methods, scaling for outputs of scale above 1, and a native message box.
#pragma once

#include <memory>
#include <string>

#include "platform_driver.h"

namespace platform::wayland {

// Connects to the compositor named by $WAYLAND_DISPLAY (wayland-0 when unset)
// and opens EGL on it. Returns null and a one-line reason in *error (when
// given) if no compositor answers, it lacks a global the driver needs, or
// EGL offers no desktop OpenGL there.
std::unique_ptr<Driver> Open(std::string* error);

}  // namespace platform::wayland
