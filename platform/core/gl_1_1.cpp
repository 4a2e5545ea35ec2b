// The functions OpenGL 1.1 defines. The GL library exports each of them by
// name (opengl32 on Windows exports exactly these), so wglGetProcAddress
// answers null for them, as the real one does.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "internal.h"

namespace platform::core {

namespace {
// Sorted (byte order) for a binary search.
const char* const kOpenGL11Functions[] = {
    "glAccum", "glAlphaFunc", "glAreTexturesResident", "glArrayElement", "glBegin", "glBindTexture",
    "glBitmap", "glBlendFunc", "glCallList", "glCallLists", "glClear", "glClearAccum",
    "glClearColor", "glClearDepth", "glClearIndex", "glClearStencil", "glClipPlane", "glColor3b",
    "glColor3bv", "glColor3d", "glColor3dv", "glColor3f", "glColor3fv", "glColor3i", "glColor3iv",
    "glColor3s", "glColor3sv", "glColor3ub", "glColor3ubv", "glColor3ui", "glColor3uiv",
    "glColor3us", "glColor3usv", "glColor4b", "glColor4bv", "glColor4d", "glColor4dv", "glColor4f",
    "glColor4fv", "glColor4i", "glColor4iv", "glColor4s", "glColor4sv", "glColor4ub", "glColor4ubv",
    "glColor4ui", "glColor4uiv", "glColor4us", "glColor4usv", "glColorMask", "glColorMaterial",
    "glColorPointer", "glCopyPixels", "glCopyTexImage1D", "glCopyTexImage2D", "glCopyTexSubImage1D",
    "glCopyTexSubImage2D", "glCullFace", "glDeleteLists", "glDeleteTextures", "glDepthFunc",
    "glDepthMask", "glDepthRange", "glDisable", "glDisableClientState", "glDrawArrays",
    "glDrawBuffer", "glDrawElements", "glDrawPixels", "glEdgeFlag", "glEdgeFlagPointer",
    "glEdgeFlagv", "glEnable", "glEnableClientState", "glEnd", "glEndList", "glEvalCoord1d",
    "glEvalCoord1dv", "glEvalCoord1f", "glEvalCoord1fv", "glEvalCoord2d", "glEvalCoord2dv",
    "glEvalCoord2f", "glEvalCoord2fv", "glEvalMesh1", "glEvalMesh2", "glEvalPoint1", "glEvalPoint2",
    "glFeedbackBuffer", "glFinish", "glFlush", "glFogf", "glFogfv", "glFogi", "glFogiv",
    "glFrontFace", "glFrustum", "glGenLists", "glGenTextures", "glGetBooleanv", "glGetClipPlane",
    "glGetDoublev", "glGetError", "glGetFloatv", "glGetIntegerv", "glGetLightfv", "glGetLightiv",
    "glGetMapdv", "glGetMapfv", "glGetMapiv", "glGetMaterialfv", "glGetMaterialiv",
    "glGetPixelMapfv", "glGetPixelMapuiv", "glGetPixelMapusv", "glGetPointerv",
    "glGetPolygonStipple", "glGetString", "glGetTexEnvfv", "glGetTexEnviv", "glGetTexGendv",
    "glGetTexGenfv", "glGetTexGeniv", "glGetTexImage", "glGetTexLevelParameterfv",
    "glGetTexLevelParameteriv", "glGetTexParameterfv", "glGetTexParameteriv", "glHint",
    "glIndexMask", "glIndexPointer", "glIndexd", "glIndexdv", "glIndexf", "glIndexfv", "glIndexi",
    "glIndexiv", "glIndexs", "glIndexsv", "glIndexub", "glIndexubv", "glInitNames",
    "glInterleavedArrays", "glIsEnabled", "glIsList", "glIsTexture", "glLightModelf",
    "glLightModelfv", "glLightModeli", "glLightModeliv", "glLightf", "glLightfv", "glLighti",
    "glLightiv", "glLineStipple", "glLineWidth", "glListBase", "glLoadIdentity", "glLoadMatrixd",
    "glLoadMatrixf", "glLoadName", "glLogicOp", "glMap1d", "glMap1f", "glMap2d", "glMap2f",
    "glMapGrid1d", "glMapGrid1f", "glMapGrid2d", "glMapGrid2f", "glMaterialf", "glMaterialfv",
    "glMateriali", "glMaterialiv", "glMatrixMode", "glMultMatrixd", "glMultMatrixf", "glNewList",
    "glNormal3b", "glNormal3bv", "glNormal3d", "glNormal3dv", "glNormal3f", "glNormal3fv",
    "glNormal3i", "glNormal3iv", "glNormal3s", "glNormal3sv", "glNormalPointer", "glOrtho",
    "glPassThrough", "glPixelMapfv", "glPixelMapuiv", "glPixelMapusv", "glPixelStoref",
    "glPixelStorei", "glPixelTransferf", "glPixelTransferi", "glPixelZoom", "glPointSize",
    "glPolygonMode", "glPolygonOffset", "glPolygonStipple", "glPopAttrib", "glPopClientAttrib",
    "glPopMatrix", "glPopName", "glPrioritizeTextures", "glPushAttrib", "glPushClientAttrib",
    "glPushMatrix", "glPushName", "glRasterPos2d", "glRasterPos2dv", "glRasterPos2f",
    "glRasterPos2fv", "glRasterPos2i", "glRasterPos2iv", "glRasterPos2s", "glRasterPos2sv",
    "glRasterPos3d", "glRasterPos3dv", "glRasterPos3f", "glRasterPos3fv", "glRasterPos3i",
    "glRasterPos3iv", "glRasterPos3s", "glRasterPos3sv", "glRasterPos4d", "glRasterPos4dv",
    "glRasterPos4f", "glRasterPos4fv", "glRasterPos4i", "glRasterPos4iv", "glRasterPos4s",
    "glRasterPos4sv", "glReadBuffer", "glReadPixels", "glRectd", "glRectdv", "glRectf", "glRectfv",
    "glRecti", "glRectiv", "glRects", "glRectsv", "glRenderMode", "glRotated", "glRotatef",
    "glScaled", "glScalef", "glScissor", "glSelectBuffer", "glShadeModel", "glStencilFunc",
    "glStencilMask", "glStencilOp", "glTexCoord1d", "glTexCoord1dv", "glTexCoord1f",
    "glTexCoord1fv", "glTexCoord1i", "glTexCoord1iv", "glTexCoord1s", "glTexCoord1sv",
    "glTexCoord2d", "glTexCoord2dv", "glTexCoord2f", "glTexCoord2fv", "glTexCoord2i",
    "glTexCoord2iv", "glTexCoord2s", "glTexCoord2sv", "glTexCoord3d", "glTexCoord3dv",
    "glTexCoord3f", "glTexCoord3fv", "glTexCoord3i", "glTexCoord3iv", "glTexCoord3s",
    "glTexCoord3sv", "glTexCoord4d", "glTexCoord4dv", "glTexCoord4f", "glTexCoord4fv",
    "glTexCoord4i", "glTexCoord4iv", "glTexCoord4s", "glTexCoord4sv", "glTexCoordPointer",
    "glTexEnvf", "glTexEnvfv", "glTexEnvi", "glTexEnviv", "glTexGend", "glTexGendv", "glTexGenf",
    "glTexGenfv", "glTexGeni", "glTexGeniv", "glTexImage1D", "glTexImage2D", "glTexParameterf",
    "glTexParameterfv", "glTexParameteri", "glTexParameteriv", "glTexSubImage1D", "glTexSubImage2D",
    "glTranslated", "glTranslatef", "glVertex2d", "glVertex2dv", "glVertex2f", "glVertex2fv",
    "glVertex2i", "glVertex2iv", "glVertex2s", "glVertex2sv", "glVertex3d", "glVertex3dv",
    "glVertex3f", "glVertex3fv", "glVertex3i", "glVertex3iv", "glVertex3s", "glVertex3sv",
    "glVertex4d", "glVertex4dv", "glVertex4f", "glVertex4fv", "glVertex4i", "glVertex4iv",
    "glVertex4s", "glVertex4sv", "glVertexPointer", "glViewport",
};
}  // namespace

// Answers by exact, case-sensitive match of the whole name against the table, in about nine string
// comparisons instead of a walk through it. A longer name that merely starts like an entry does
// not match: "glBindTextureEXT" is false although "glBindTexture" is true. An empty name sorts
// before the first entry and gives false. The name must be a null-terminated string and not null,
// since it goes straight to strcmp. The function reads only constant data and changes nothing, so
// it needs no lock and may be called from several threads at once.
bool IsOpenGL11Function(const char* name) {
  // The comparison has to look at the characters: a plain < on two const char* would order them by
  // address, which says nothing about the names. strcmp goes byte by byte, so capitals come before
  // small letters and a name comes before its own extensions. That is why "glIndexMask" stands
  // before "glIndexd" ('M' is 0x4D, 'd' is 0x64) and "glFogf" before "glFogfv". A comparison that
  // ignored case or followed a locale would disagree with the table's order, and the search could
  // then miss names that are in it.
  const auto less = [](const char* a, const char* b) { return std::strcmp(a, b) < 0; };
  // The search finds the first entry not less than the name, then checks that the name is not less
  // than that entry either. For "glActiveTexture" it stops at "glAlphaFunc", because "glAccum" is
  // less; the name is still less than "glAlphaFunc", so the answer is false. The table must be
  // ordered by this same comparison. Nothing here checks that, and an entry added in the wrong
  // place can make itself or its neighbours impossible to find without any error. The bounds come
  // from the array itself, so an added entry needs no count changed.
  return std::binary_search(std::begin(kOpenGL11Functions), std::end(kOpenGL11Functions), name, less);
}

}  // namespace platform::core
