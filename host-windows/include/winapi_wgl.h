// The WGL extension functions on Windows: the real ones, declared by
// <GL/wglext.h> and reached through wglGetProcAddress.
#pragma once

#include "winapi.h"

#include <GL/gl.h>
#include <GL/wglext.h>
