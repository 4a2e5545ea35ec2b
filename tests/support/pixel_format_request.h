// What a test asks ChoosePixelFormat for: a window format OpenGL draws to,
// described by the fields a caller fills in.
#pragma once

#include "winapi.h"

namespace glpanel::test {

// flags is the whole dwFlags (PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL and
// whatever else the test asks for).
inline PIXELFORMATDESCRIPTOR PixelFormatRequest(DWORD flags, BYTE colorBits, BYTE depthBits,
                                                BYTE stencilBits = 0, BYTE pixelType = PFD_TYPE_RGBA) {
  PIXELFORMATDESCRIPTOR wanted{};
  wanted.nSize = sizeof wanted;
  wanted.nVersion = 1;
  wanted.dwFlags = flags;
  wanted.iPixelType = pixelType;
  wanted.cColorBits = colorBits;
  wanted.cDepthBits = depthBits;
  wanted.cStencilBits = stencilBits;
  wanted.iLayerType = PFD_MAIN_PLANE;
  return wanted;
}

}  // namespace glpanel::test
