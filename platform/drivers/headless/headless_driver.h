// The headless driver: the platform API with no display, drawing with EGL on
// Mesa's software renderer.
//
// Role: the driver of integration tests and of the program when it renders
// to an image instead of a window. It pairs with the real libGL (glvnd sends
// gl* calls to whichever EGL context is current) — never with the recording
// GL — and needs no X server: the EGL display is Mesa's surfaceless platform
// (EGL_MESA_platform_surfaceless), so it runs on a machine with no GPU and no
// display at all.
//
// Provides:
// - An in-memory screen. Every top-level window keeps its own RGB picture of
//   its client area, as under a compositing window manager: windows never
//   hide one another, and a window placed beyond any real display still has
//   all its pixels. A child window is a rectangle in its parent's client
//   area; its pixels live in its top-level window's picture.
// - The frame convention of the X11 driver, so that a form has the same
//   client area here, under X11 and on Windows: a top-level window's outer
//   rectangle includes a standard Windows frame at 96 DPI (4 px border left,
//   right and bottom, a 23 px caption with border on top; none for a
//   WS_POPUP without caption or thick frame). An 870 x 500 form thus has an
//   862 x 473 client area. The frame itself is not drawn anywhere.
// - Clipping as X does it: drawing into a window (background erase, a
//   presented frame) stays inside its client area and its ancestors' client
//   areas and never covers its visible children. Siblings are not clipped
//   against each other: the last one to draw wins. A hidden window, or one
//   with a hidden ancestor below its top-level window, draws nothing; a
//   hidden top-level window's picture still takes drawing.
// - Events as a window system would send them, delivered by pumpEvents:
//   moving a child exposes the child, whose pixels stayed where they were.
//   What showing, hiding, sizing or destroying a window uncovers is the
//   core's to repaint, as USER does it, so it exposes nothing. GetMessage waits
//   here as it does on a display: until a message is posted (from any
//   thread), a quit, a window to paint, input injected from another thread
//   or the next due timer. With none of those ever coming it waits for ever:
//   a program that has nothing more to do posts its quit.
// - Input injected through the platform (SetCursorPos, mouse_event,
//   keybd_event), delivered in the order sent, one event per pumpEvents so
//   that what one caused (a capture, say) holds for the next: the
//   pointer is a point on the screen, over the topmost visible top-level
//   window whose client area holds it (the last shown is on top), or the
//   capturing one; keys go to the focus. Shift, Ctrl and Alt count as held
//   between their injected down and up. There is no cursor to show.
// - Pixel formats from the EGL configurations that are pbuffer-capable,
//   OpenGL-renderable, 8-bit red, green and blue; each
//   one is offered double-buffered (PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL
//   | PFD_DOUBLEBUFFER) and single-buffered (PFD_DRAW_TO_WINDOW |
//   PFD_SUPPORT_OPENGL | PFD_SUPPORT_GDI: background erase and GL frames
//   share the window's pixels). cColorBits is 24, with 8 bits each of red
//   (shift 16), green (8) and blue (0), and the configuration's alpha, depth
//   and stencil bits. Best first, as ChoosePixelFormat breaks ties by the
//   lowest index: double-buffered before single-buffered, then more depth
//   bits, then fewer stencil bits, then fewer alpha bits. The
//   multisampled configurations (4 samples on Mesa) follow all of those in
//   the same order, so that the formats without samples keep their numbers
//   and ChoosePixelFormat's choices; only wglChoosePixelFormatARB tells them
//   apart (pixelFormatExtras). Every pbuffer is made with
//   EGL_GL_COLORSPACE_SRGB where EGL offers it, so every format is
//   sRGB-capable; GL converts only with the program's GL_FRAMEBUFFER_SRGB on.
// - GL contexts: one EGL context (OpenGL API, compatibility profile, no
//   sharing) per createContext; createContextWithAttributes asks
//   EGL_KHR_create_context for a version, profile, debug and
//   forward-compatible flags and a share context (of any format), and maps
//   a refusal to the WGL codes, never to a lesser context. A window with a pixel format draws into an
//   EGL pbuffer of its client size, made when a context is first bound to
//   it and rebuilt when the client size changes (the context is kept and
//   bound again). A pbuffer is a single buffer, so presentation is emulated:
//   - double-buffered: SwapBuffers reads the pbuffer and copies it into the
//     screen at the window's place; nothing drawn shows before that;
//   - single-buffered: what was drawn shows at SwapBuffers, when its context
//     is released or bound to another window, and when the screen is
//     captured from the thread the context is current on — not at
//     glFlush/glFinish, which go straight to libGL.
//   SwapBuffers works with no context current too, as long as the window's
//   pbuffer is not current on another thread; it fails for a window no
//   context was ever bound to, which has nothing to present. A multisampled
//   frame is resolved by a blit before it is read (Mesa reads one sample of
//   a multisampled pbuffer); reading never leaves a GL error or changed
//   state behind, in a core context either.
// - glProcAddress: eglGetProcAddress for the OpenGL functions beyond 1.1
//   that <GL/glext.h> declared at build time (IsGLFunctionBeyond11), null for
//   other names and with no context current.
// - setSwapInterval: accepts any interval of 0 or more; a pbuffer has no
//   refresh to wait for, so presenting never waits, and the core keeps the
//   value to read back.
// - captureClientArea: the screen's pixels at the window's client area,
//   children and presented frames included; parts beyond the top-level
//   window's client area read as black.
// - messageBox: writes "caption: text" (just the text when the caption is
//   empty) as one line to stderr, line breaks turned into spaces, and
//   answers IDOK.
// - EGL failures that no call can return go to the drivers' error sink
//   (platform::ReportDriverError) as "EGL: ..." lines.
//
// It lacks: palettes (realizePalette changes
// nothing), colour-index and stereo formats, a real swap interval,
// z-order among siblings, and binding a window's pbuffer on two threads at
// once (EGL refuses; wglMakeCurrent then fails).
#pragma once

#include <memory>
#include <string>

#include "platform_driver.h"

namespace platform::headless {

// Opens Mesa's surfaceless EGL display. Returns null and a one-line reason in
// *error (when given) if EGL cannot be initialised or offers no usable
// configuration.
std::unique_ptr<Driver> Open(std::string* error);

}  // namespace platform::headless
