// Whether a name is an OpenGL function beyond version 1.1, as the system's
// <GL/glext.h> declares them (every version from 1.2 on and every extension
// it knows). Both GL drivers answer wglGetProcAddress through this: the GL
// library they sit on (glXGetProcAddress, eglGetProcAddress) hands out a
// callable stub for any name that starts with "gl", so it cannot say which
// names are real. A function newer than the header builds with is not known.
#pragma once

namespace platform {

bool IsGLFunctionBeyond11(const char* name);

}  // namespace platform
