// The recording OpenGL: the few GL 1.1 entry points the component uses,
// defined with <GL/gl.h>'s signatures so that unit tests link this in place of
// libGL, and a few beyond 1.1 that a program reaches only through
// wglGetProcAddress (the driver's glProcAddress, here). Each call only goes to
// the call log; nothing is drawn.
#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <GL/glext.h>

#include "call_log.h"
#include "record_driver.h"

namespace {

// Gives the log text for one enum value; a value without a case is logged through platform::Hex.
// Two constants of equal value cannot both have a case, since duplicate labels do not compile.
// Primitive modes must not come here: GL_TRIANGLES is 4 and would be logged as hex.
std::string Enum(GLenum value) {
  switch (value) {
    case GL_SMOOTH: return "GL_SMOOTH";
    case GL_FLAT: return "GL_FLAT";
    case GL_NEVER: return "GL_NEVER";
    case GL_LESS: return "GL_LESS";
    case GL_EQUAL: return "GL_EQUAL";
    case GL_LEQUAL: return "GL_LEQUAL";
    case GL_GREATER: return "GL_GREATER";
    case GL_ALWAYS: return "GL_ALWAYS";
    case GL_PERSPECTIVE_CORRECTION_HINT: return "GL_PERSPECTIVE_CORRECTION_HINT";
    case GL_DONT_CARE: return "GL_DONT_CARE";
    case GL_FASTEST: return "GL_FASTEST";
    case GL_NICEST: return "GL_NICEST";
    case GL_DEPTH_TEST: return "GL_DEPTH_TEST";
    case GL_CULL_FACE: return "GL_CULL_FACE";
    case GL_LIGHTING: return "GL_LIGHTING";
    case GL_BLEND: return "GL_BLEND";
    case GL_DITHER: return "GL_DITHER";
    case GL_PROJECTION: return "GL_PROJECTION";
    case GL_MODELVIEW: return "GL_MODELVIEW";
    case GL_VENDOR: return "GL_VENDOR";
    case GL_RENDERER: return "GL_RENDERER";
    case GL_VERSION: return "GL_VERSION";
    case GL_EXTENSIONS: return "GL_EXTENSIONS";
    case GL_RGB: return "GL_RGB";
    case GL_RGBA: return "GL_RGBA";
    case GL_BGRA: return "GL_BGRA";
    case GL_DEPTH_COMPONENT: return "GL_DEPTH_COMPONENT";
    case GL_UNSIGNED_BYTE: return "GL_UNSIGNED_BYTE";
    case GL_FLOAT: return "GL_FLOAT";
    default: return platform::Hex(value);
  }
}

// glBegin's modes overlap other enums' values, so they have their own names.
std::string Mode(GLenum mode) {
  // The position in the array is the mode's value, from GL_POINTS at 0 to GL_POLYGON at 9, so the
  // order must not change. A mode of 10 or more is logged as hex.
  static const char* const names[] = {"GL_POINTS",         "GL_LINES",        "GL_LINE_LOOP",
                                      "GL_LINE_STRIP",     "GL_TRIANGLES",    "GL_TRIANGLE_STRIP",
                                      "GL_TRIANGLE_FAN",   "GL_QUADS",        "GL_QUAD_STRIP",
                                      "GL_POLYGON"};
  if (mode < sizeof names / sizeof names[0]) return names[mode];
  return platform::Hex(mode);
}

// Spells a bit mask as names joined by " | ", in the order of the table and not of the bits. Each
// named bit is removed from mask, so what is left at the end is unknown bits.
std::string Mask(GLbitfield mask) {
  static const struct {
    GLbitfield bit;
    const char* name;
  } bits[] = {{GL_COLOR_BUFFER_BIT, "GL_COLOR_BUFFER_BIT"},
              {GL_DEPTH_BUFFER_BIT, "GL_DEPTH_BUFFER_BIT"},
              {GL_STENCIL_BUFFER_BIT, "GL_STENCIL_BUFFER_BIT"},
              {GL_ACCUM_BUFFER_BIT, "GL_ACCUM_BUFFER_BIT"}};
  std::string text;
  for (const auto& each : bits) {
    if (!(mask & each.bit)) continue;
    if (!text.empty()) text += " | ";
    text += each.name;
    mask &= ~each.bit;
  }
  // Leftover bits are added as hex after the names. A mask of 0 has no names either, and is logged
  // as hex zero instead of an empty argument.
  if (mask || text.empty()) {
    if (!text.empty()) text += " | ";
    text += platform::Hex(mask);
  }
  return text;
}

std::string Num(double value) {
  char text[32];
  // %g keeps six significant digits, which hides float rounding: 0.1f widened to double prints as
  // "0.1", and 1.0 as "1". Values that differ only beyond the sixth digit log alike.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Builds "name(a, b)" from arguments that are already text, and appends it as one log entry. The
// callers format their arguments before this checks whether the log is enabled, so disabling the
// log saves only the entry.
template <class... Parts>
void Record(const char* function, const Parts&... arguments) {
  platform::CallLog& log = platform::Log();
  if (!log.enabled()) return;
  std::string entry = function;
  entry += '(';
  // Becomes false after the first argument, so the separator goes between arguments only. With no
  // arguments the fold does nothing and the entry is "name()".
  bool first = true;
  ((entry += (first ? "" : ", "), entry += arguments, first = false), ...);
  (void)first;
  entry += ')';
  log.append(std::move(entry));
}

// A context by attributes reports its version, and its profile from 3.2 on;
// the default context, and one asked for 1.0 (at least 1.0), is 1.1.
const char* VersionString(const platform::ContextAttributes* attributes) {
  if (!attributes || 10 * attributes->majorVersion + attributes->minorVersion < 11) return "1.1 record";
  // Keeps the text alive after the return. It is one buffer per thread, so the next call that
  // builds a version on the same thread overwrites the string an earlier caller still points to.
  static thread_local std::string version;
  version = std::to_string(attributes->majorVersion) + "." + std::to_string(attributes->minorVersion);
  // Examples: 3.1 gives "3.1 record", and 4.6 gives "4.6 (Core Profile) record" unless the mask is
  // exactly 0x0002. A mask of zero therefore reports core.
  if (10 * attributes->majorVersion + attributes->minorVersion >= 32) {
    version += attributes->profileMask == 0x0002 ? " (Compatibility Profile)" : " (Core Profile)";
  }
  return (version += " record").c_str();
}

// Supplies the strings for glGetString. The result is null when the installed driver is not a
// RecordDriver, when this thread has no context bound, or for a name without a case.
const char* CurrentString(GLenum name) {
  auto* driver = dynamic_cast<platform::record::RecordDriver*>(platform::CurrentDriver());
  if (!driver || !driver->currentContext()) return nullptr;
  switch (name) {
    // Points into the driver's script, so it is valid only until a test changes that string or the
    // driver goes away.
    case GL_EXTENSIONS: return driver->script().extensions.c_str();
    case GL_VENDOR: return "glpanel";
    case GL_RENDERER: return "glpanel recording renderer";
    case GL_VERSION: return VersionString(driver->attributesOf(driver->currentContext()));
    default: return nullptr;
  }
}

// Computes the pixel size glReadPixels needs for its buffer arithmetic. Formats without a case
// count as 4 components, and types without a case as one byte per component. GL_RGB with
// GL_UNSIGNED_BYTE gives 3, GL_DEPTH_COMPONENT with GL_FLOAT gives 4.
std::size_t BytesPerPixel(GLenum format, GLenum type) {
  std::size_t components = 4;
  switch (format) {
    case GL_RGB: case GL_BGR: components = 3; break;
    case GL_LUMINANCE_ALPHA: components = 2; break;
    case GL_RED: case GL_GREEN: case GL_BLUE: case GL_ALPHA: case GL_LUMINANCE:
    case GL_DEPTH_COMPONENT: case GL_STENCIL_INDEX: case GL_COLOR_INDEX: components = 1; break;
    default: break;
  }
  switch (type) {
    case GL_UNSIGNED_SHORT: case GL_SHORT: return components * 2;
    case GL_UNSIGNED_INT: case GL_INT: case GL_FLOAT: return components * 4;
    // Packed types hold the whole pixel in one 32-bit value, so the component count does not
    // matter.
    case GL_UNSIGNED_INT_8_8_8_8: case GL_UNSIGNED_INT_8_8_8_8_REV: return 4;
    default: return components;
  }
}

}  // namespace

extern "C" {

// These wrappers do not look for a current context; a call made without one is logged just the
// same.
void glShadeModel(GLenum mode) { Record("glShadeModel", Enum(mode)); }
void glClearDepth(GLclampd depth) { Record("glClearDepth", Num(depth)); }
void glDepthFunc(GLenum func) { Record("glDepthFunc", Enum(func)); }
void glHint(GLenum target, GLenum mode) { Record("glHint", Enum(target), Enum(mode)); }
void glEnable(GLenum cap) { Record("glEnable", Enum(cap)); }
void glDisable(GLenum cap) { Record("glDisable", Enum(cap)); }

void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
  Record("glClearColor", Num(red), Num(green), Num(blue), Num(alpha));
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  Record("glViewport", std::to_string(x), std::to_string(y), std::to_string(width),
         std::to_string(height));
}

void glMatrixMode(GLenum mode) { Record("glMatrixMode", Enum(mode)); }
void glLoadIdentity(void) { Record("glLoadIdentity"); }

void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble near_val,
             GLdouble far_val) {
  Record("glOrtho", Num(left), Num(right), Num(bottom), Num(top), Num(near_val), Num(far_val));
}

void glClear(GLbitfield mask) { Record("glClear", Mask(mask)); }

void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  Record("glTranslatef", Num(x), Num(y), Num(z));
}

void glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  Record("glColor4f", Num(red), Num(green), Num(blue), Num(alpha));
}

void glBegin(GLenum mode) { Record("glBegin", Mode(mode)); }
void glEnd(void) { Record("glEnd"); }
void glVertex2f(GLfloat x, GLfloat y) { Record("glVertex2f", Num(x), Num(y)); }
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) { Record("glVertex3f", Num(x), Num(y), Num(z)); }

void glVertex3fv(const GLfloat* v) {
  // A null vector is logged as such instead of being read.
  if (!v) {
    Record("glVertex3fv", std::string("NULL"));
    return;
  }
  Record("glVertex3fv", Num(v[0]), Num(v[1]), Num(v[2]));
}

const GLubyte* glGetString(GLenum name) {
  const char* value = CurrentString(name);
  // Appends directly because Record has no place for a result, and this entry ends in "= value".
  if (platform::Log().enabled()) {
    platform::Log().append("glGetString(" + Enum(name) + ") = " +
                           (value ? "\"" + std::string(value) + "\"" : std::string("NULL")));
  }
  return reinterpret_cast<const GLubyte*>(value);
}

void glFlush(void) { Record("glFlush"); }
void glFinish(void) { Record("glFinish"); }

GLenum glGetError(void) {
  if (platform::Log().enabled()) platform::Log().append("glGetError() = GL_NO_ERROR");
  return GL_NO_ERROR;
}

void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                  GLvoid* pixels) {
  // Logged before the size check, so a call that writes nothing still appears. The pixels pointer
  // is left out of the entry.
  Record("glReadPixels", std::to_string(x), std::to_string(y), std::to_string(width),
         std::to_string(height), Enum(format), Enum(type));
  // Also keeps height - 1 from going below zero before it is converted to an unsigned size.
  if (!pixels || width <= 0 || height <= 0) return;
  // Rows are packed with GL's default alignment of 4; the last row is not padded.
  const std::size_t row = static_cast<std::size_t>(width) * BytesPerPixel(format, type);
  // Five GL_RGB byte pixels make a row of 15 and a stride of 16; with three rows, 16 * 2 + 15 = 47
  // bytes are cleared. Clearing the last row's padding too could write past a buffer of exactly
  // the needed size.
  const std::size_t stride = (row + 3) / 4 * 4;
  std::memset(pixels, 0, stride * static_cast<std::size_t>(height - 1) + row);
}

}  // extern "C"

// Beyond OpenGL 1.1: buffer objects, reached only through wglGetProcAddress.
namespace {

// Writes a name array as "{1, 2}", an empty one as "{}" and a null pointer as NULL. The array must
// hold count elements.
std::string Names(GLsizei count, const GLuint* names) {
  if (!names) return "NULL";
  std::string text = "{";
  for (GLsizei i = 0; i < count; ++i) text += (i > 0 ? ", " : "") + std::to_string(names[i]);
  return text + "}";
}

// Runs on for the life of the process: neither a deletion nor a new driver resets it, so the
// numbers in a log depend on the buffers generated earlier.
GLuint nextBuffer = 1;

void APIENTRY GenBuffers(GLsizei count, GLuint* buffers) {
  // The names are stored before the call is logged, so the entry shows the new ones. A null array
  // uses up no names.
  for (GLsizei i = 0; buffers && i < count; ++i) buffers[i] = nextBuffer++;
  Record("glGenBuffers", std::to_string(count), Names(count, buffers));
}

void APIENTRY BindBuffer(GLenum target, GLuint buffer) {
  Record("glBindBuffer", platform::Hex(target), std::to_string(buffer));
}

void APIENTRY BufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  // The data pointer is reduced to "ptr" or NULL, so the entry does not vary with addresses. The
  // contents are not read.
  Record("glBufferData", platform::Hex(target), std::to_string(size), data ? "ptr" : "NULL", platform::Hex(usage));
}

void APIENTRY DeleteBuffers(GLsizei count, const GLuint* buffers) {
  Record("glDeleteBuffers", std::to_string(count), Names(count, buffers));
}

struct RecordedFunction {
  const char* name;
  void* address;
};

// The static_cast to glext.h's pointer type makes the compiler check each signature and calling
// convention, which reinterpret_cast alone would not. A new function needs an entry here to be
// found by glProcAddress.
const RecordedFunction kBeyondOpenGL11[] = {
    {"glGenBuffers", reinterpret_cast<void*>(static_cast<PFNGLGENBUFFERSPROC>(&GenBuffers))},
    {"glBindBuffer", reinterpret_cast<void*>(static_cast<PFNGLBINDBUFFERPROC>(&BindBuffer))},
    {"glBufferData", reinterpret_cast<void*>(static_cast<PFNGLBUFFERDATAPROC>(&BufferData))},
    {"glDeleteBuffers", reinterpret_cast<void*>(static_cast<PFNGLDELETEBUFFERSPROC>(&DeleteBuffers))},
};

}  // namespace

namespace platform::record {

// Matches the exact, case-sensitive name. A null or unlisted name gives null.
void* RecordDriver::glProcAddress(const char* name) {
  for (const RecordedFunction& function : kBeyondOpenGL11) {
    if (name && std::strcmp(function.name, name) == 0) return function.address;
  }
  return nullptr;
}

}  // namespace platform::record
