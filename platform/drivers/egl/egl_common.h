// Not a driver: what the drivers that render through EGL share (the headless
// one on Mesa's surfaceless platform, the Wayland one on the compositor's
// display): naming EGL's errors, the pixel formats offered from EGL
// configurations, contexts by attributes with their refusals named as WGL
// names them, and reading the bound surface back as an image. It knows no
// window system and keeps no state.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string>
#include <vector>

#include "platform_driver.h"

namespace platform::egl {

const char* ErrorName(EGLint error);
// "EGL: CALL failed (EGL_BAD_...)" with the thread's last EGL error.
std::string Failed(const char* call);
// Whether a space-separated extension list names NAME.
bool HasExtension(const char* list, const char* name);
EGLint ConfigAttribute(EGLDisplay display, EGLConfig config, EGLint attribute);
// A context of the compatibility profile, which keeps OpenGL 1.1's
// immediate mode, sharing with nothing.
EGLContext CreateCompatibilityContext(EGLDisplay display, EGLConfig config);

// The pixel formats of a display: format n is configs[n - 1] described by
// descriptors[n - 1] and extras[n - 1].
struct FormatTable {
  std::vector<EGLConfig> configs;
  std::vector<PIXELFORMATDESCRIPTOR> descriptors;
  std::vector<FormatExtras> extras;
  bool multisampled = false;  // some format has samples
};
// The configurations that render desktop OpenGL to SURFACE_BIT surfaces
// (EGL_PBUFFER_BIT, EGL_WINDOW_BIT) with 8-bit red, green and blue, best
// first: more depth, then fewer stencil and alpha bits; configurations that
// describe alike appear once. Each is offered double-buffered and, with
// SINGLE_BUFFERED, single-buffered after it; the multisampled ones follow
// all of those, so that the formats without samples keep their numbers and
// ChoosePixelFormat's choices. SRGB marks every format sRGB-capable. False
// when no configuration fits.
bool ListFormats(EGLDisplay display, EGLint surfaceBit, bool singleBuffered, bool srgb, FormatTable* table);

// What the display's EGL offers beyond plain contexts (EGL 1.5 or
// EGL_KHR_create_context: versions, profiles, flags; EGL_KHR_gl_colorspace:
// sRGB); multisample and swap control are the caller's to say.
GLCapabilities Capabilities(EGLDisplay display);

// A context of the attributes' version, profile and flags on CONFIG sharing
// with SHARE (EGL_NO_CONTEXT: none). On a refusal EGL_NO_CONTEXT with *error
// as Driver::createContextWithAttributes describes, never a lesser context.
// *legacy: whether the context keeps the compatibility profile's pixel
// transfer (a core or forward-compatible one has none).
EGLContext CreateContextWithAttributes(EGLDisplay display, EGLConfig config, const ContextAttributes& wanted,
                                       EGLContext share, const GLCapabilities& offered, DWORD* error,
                                       bool* legacy);

// Reads the bound surface's colour buffer (its back buffer) as stored into
// FRAME, rows top to bottom, and leaves the context's GL state as it was.
// LEGACY: the context has the compatibility profile's pixel transfer.
// MULTISAMPLED: the surface has samples and is resolved first.
void ReadColorBuffer(int width, int height, bool legacy, bool multisampled, Image* frame);

}  // namespace platform::egl
