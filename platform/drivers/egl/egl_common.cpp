/*
 * Turns the configs of an EGL display into a table of WGL-style pixel formats, creates OpenGL
 * contexts on them, and reads a surface's colour buffer back as an RGB image. ListFormats fills
 * three parallel lists, so one index names a config, its descriptor and its extras. What
 * Capabilities finds is handed to CreateContextWithAttributes, whose legacy result is what
 * ReadColorBuffer must later be told about that context. ReadColorBuffer works on the current
 * context and surface, so the caller makes them current first; for a surface with samples it goes
 * through ResolvedCopy.
 */
#include "egl_common.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "context_refusal.h"
#include "winapi_wgl.h"

namespace platform::egl {

const char* ErrorName(EGLint error) {
  switch (error) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return "unknown EGL error";
  }
}

// eglGetError also resets the thread's error, so call this straight after the failed call and only
// once: another EGL call in between would change the reason given.
std::string Failed(const char* call) {
  return std::string("EGL: ") + call + " failed (" + ErrorName(eglGetError()) + ")";
}

// Matches whole words only. Looking for EGL_KHR_create_context, the start of
// EGL_KHR_create_context_no_error is found by strstr but refused, because an underscore follows,
// and the search goes on one character later. A null list has no extensions.
bool HasExtension(const char* list, const char* name) {
  if (!list) return false;
  const std::size_t length = std::strlen(name);
  for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
    const bool startsWord = at == list || at[-1] == ' ';
    const bool endsWord = at[length] == ' ' || at[length] == '\0';
    if (startsWord && endsWord) return true;
  }
  return false;
}

EGLint ConfigAttribute(EGLDisplay display, EGLConfig config, EGLint attribute) {
  // Starts at 0 so that a query that fails reads as zero; its return value is not looked at.
  EGLint value = 0;
  eglGetConfigAttrib(display, config, attribute, &value);
  return value;
}

// The program draws with OpenGL 1.1 immediate mode, which only the
// compatibility profile keeps.
EGLContext CreateCompatibilityContext(EGLDisplay display, EGLConfig config) {
  // The bound API is per-thread state that decides what kind of context eglCreateContext makes.
  // The default is OpenGL ES, so it must be set before each creation.
  eglBindAPI(EGL_OPENGL_API);
  const EGLint compatibility[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                  EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, compatibility);
  // Without EGL 1.5 or EGL_KHR_create_context the profile cannot be named;
  // such implementations give a compatibility context anyway.
  if (context == EGL_NO_CONTEXT)
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
  // May still be EGL_NO_CONTEXT. The EGL error then belongs to the second attempt, not to the one
  // that named the profile.
  return context;
}

namespace {

// A usable config reduced to what decides its place in the format table and whether another config
// says the same.
struct Candidate {
  EGLConfig config;
  bool slow;
  int alpha, depth, stencil;
  int samples;  // 0: not multisampled
  // Smaller is better: configs that are not slow first, then the deepest depth buffer (hence the
  // minus), then the smallest stencil, then no alpha. So depth 24 with stencil 0 comes before
  // depth 24 with stencil 8, and both before depth 16. Samples play no part, as ListFormats splits
  // the groups by them.
  auto rank() const { return std::tuple(slow, -depth, stencil, alpha); }
  // Slowness is left out on purpose: of two configs alike but for it, the sorted list offers the
  // faster first and ListFormats drops the other.
  bool sameFormat(const Candidate& other) const {
    return alpha == other.alpha && depth == other.depth && stencil == other.stencil &&
           samples == other.samples;
  }
};

// A pixel format descriptor has no field for samples, so these travel in FormatExtras instead.
PIXELFORMATDESCRIPTOR Describe(const Candidate& candidate, bool doubleBuffered) {
  return Rgb24Format(doubleBuffered, static_cast<BYTE>(candidate.depth), static_cast<BYTE>(candidate.stencil),
                     static_cast<BYTE>(candidate.alpha));
}

// While alive, a single-sampled copy of the bound surface's back buffer is
// the read framebuffer; release() puts back the application's draw
// framebuffer, renderbuffer and scissor test. Does nothing when not asked to,
// or when the GL has no framebuffer objects.
class ResolvedCopy {
 public:
  ResolvedCopy(int width, int height, bool wanted) {
    // Looked up once, at the first construction, and shared by every later copy.
    static const Functions gl = Functions::Load();
    // Leaves gl_ null, which is how release() knows that there is nothing to undo.
    if (!wanted || !gl.complete()) return;
    gl_ = &gl;
    // The read framebuffer is not saved here: the surface, framebuffer 0, must already be bound
    // for reading, and release() binds 0 again.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer_);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbufferBinding_);
    scissor_ = glIsEnabled(GL_SCISSOR_TEST);
    gl.genRenderbuffers(1, &renderbuffer_);
    gl.bindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
    gl.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.genFramebuffers(1, &framebuffer_);
    gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    gl.framebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
    // A blit obeys the scissor test, so the application's rectangle would leave the rest of the
    // copy unwritten.
    if (scissor_) glDisable(GL_SCISSOR_TEST);
    // Source and target have the same size, as GL demands of a blit that resolves samples.
    gl.blitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Only after the blit, which needed the surface itself as its source.
    gl.bindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  }
  // Covers a copy that was not released by hand; after release() it does nothing.
  ~ResolvedCopy() { release(); }
  ResolvedCopy(const ResolvedCopy&) = delete;
  ResolvedCopy& operator=(const ResolvedCopy&) = delete;

  void release() {
    if (!gl_) return;
    gl_->bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl_->bindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
    gl_->bindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbufferBinding_));
    if (scissor_) glEnable(GL_SCISSOR_TEST);
    gl_->deleteFramebuffers(1, &framebuffer_);
    gl_->deleteRenderbuffers(1, &renderbuffer_);
    // Makes a second call harmless, so the destructor may follow an explicit release.
    gl_ = nullptr;
  }

 private:
  // Framebuffer object entry points, fetched at run time because the GL in use may not have them.
  struct Functions {
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage;
    PFNGLBLITFRAMEBUFFERPROC blitFramebuffer;
    static Functions Load() {
      // Takes the pointer type from the member it fills, so each name is cast to its own
      // signature.
      auto get = [](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(eglGetProcAddress(name));
      };
      Functions gl{};
      get(gl.genFramebuffers, "glGenFramebuffers");
      get(gl.deleteFramebuffers, "glDeleteFramebuffers");
      get(gl.bindFramebuffer, "glBindFramebuffer");
      get(gl.framebufferRenderbuffer, "glFramebufferRenderbuffer");
      get(gl.genRenderbuffers, "glGenRenderbuffers");
      get(gl.deleteRenderbuffers, "glDeleteRenderbuffers");
      get(gl.bindRenderbuffer, "glBindRenderbuffer");
      get(gl.renderbufferStorage, "glRenderbufferStorage");
      get(gl.blitFramebuffer, "glBlitFramebuffer");
      return gl;
    }
    // All or nothing: with one entry point missing no copy is made, since a half-made one could
    // not be cleaned up.
    bool complete() const {
      return genFramebuffers && deleteFramebuffers && bindFramebuffer && framebufferRenderbuffer &&
             genRenderbuffers && deleteRenderbuffers && bindRenderbuffer && renderbufferStorage && blitFramebuffer;
    }
  };

  const Functions* gl_ = nullptr;
  // Signed because glGetIntegerv writes GLint; release() casts them back to object names.
  GLint drawFramebuffer_ = 0, renderbufferBinding_ = 0;
  GLboolean scissor_ = GL_FALSE;
  GLuint framebuffer_ = 0, renderbuffer_ = 0;
};


}  // namespace

// Returns false and leaves the table untouched when no single-sampled config is usable, even if
// multisampled ones are.
bool ListFormats(EGLDisplay display, EGLint surfaceBit, bool singleBuffered, bool srgb, FormatTable* table) {
  EGLint count = 0;
  // The first call only counts and the second fills the list. The second may report fewer, so the
  // list is cut to that number afterwards.
  eglGetConfigs(display, nullptr, 0, &count);
  std::vector<EGLConfig> configs(static_cast<std::size_t>(std::max(count, 0)));
  eglGetConfigs(display, configs.data(), count, &count);
  configs.resize(static_cast<std::size_t>(std::max(count, 0)));

  std::vector<Candidate> candidates;
  for (EGLConfig config : configs) {
    auto attribute = [&](EGLint name) { return ConfigAttribute(display, config, name); };
    const EGLint alpha = attribute(EGL_ALPHA_SIZE);
    // Keeps configs that suit the wanted surface kind, can render desktop OpenGL and have exactly
    // 8 bits each of red, green and blue. Describe passes on only depth, stencil and alpha, so
    // other colour sizes could not be told apart in the table.
    if (!(attribute(EGL_SURFACE_TYPE) & surfaceBit) ||
        !(attribute(EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT) ||
        attribute(EGL_COLOR_BUFFER_TYPE) != EGL_RGB_BUFFER || attribute(EGL_RED_SIZE) != 8 ||
        attribute(EGL_GREEN_SIZE) != 8 || attribute(EGL_BLUE_SIZE) != 8 ||
        (alpha != 0 && alpha != 8) || attribute(EGL_CONFIG_CAVEAT) == EGL_NON_CONFORMANT_CONFIG) {
      continue;
    }
    // The sample count matters only when the config has a sample buffer; 0 marks a plain one.
    const int samples = attribute(EGL_SAMPLE_BUFFERS) > 0 ? attribute(EGL_SAMPLES) : 0;
    candidates.push_back(Candidate{config, attribute(EGL_CONFIG_CAVEAT) == EGL_SLOW_CONFIG, alpha,
                                   attribute(EGL_DEPTH_SIZE), attribute(EGL_STENCIL_SIZE), samples});
  }
  // Stable, so configs of equal rank keep the order in which EGL listed them.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.rank() < b.rank(); });
  std::vector<Candidate> distinct;
  // Keeps the first config of each format, which after the sort is the best ranked one.
  for (const Candidate& candidate : candidates) {
    const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const Candidate& kept) {
      return kept.sameFormat(candidate);
    });
    if (!seen) distinct.push_back(candidate);
  }
  const auto firstMultisampled = std::stable_partition(
      distinct.begin(), distinct.end(), [](const Candidate& each) { return each.samples == 0; });
  // Copied out before the erase below, which invalidates the iterator.
  const std::vector<Candidate> multisampled(firstMultisampled, distinct.end());
  distinct.erase(firstMultisampled, distinct.end());
  if (distinct.empty()) return false;

  *table = FormatTable{};
  table->multisampled = !multisampled.empty();
  auto add = [&](const std::vector<Candidate>& group) {
    // Each group lists its double-buffered formats first, then the same configs again as
    // single-buffered if asked for. With two plain configs and one multisampled, places 0 and 1
    // are plain double, 2 and 3 plain single, 4 multisampled double and 5 multisampled single.
    // Multisampled formats come last, so they never shift the plain ones.
    for (bool doubleBuffered : {true, false}) {
      if (!doubleBuffered && !singleBuffered) continue;
      for (const Candidate& candidate : group) {
        table->configs.push_back(candidate.config);
        table->descriptors.push_back(Describe(candidate, doubleBuffered));
        table->extras.push_back(FormatExtras{candidate.samples, srgb});
      }
    }
  };
  add(distinct);
  add(multisampled);
  return true;
}

GLCapabilities Capabilities(EGLDisplay display) {
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  int major = 0, minor = 0;
  // The display must be initialised by now, since EGL gives no version string otherwise. Only the
  // leading numbers are read: a string starting with 1.4 gives major 1 and minor 4, and the
  // extensions then decide.
  std::sscanf(eglQueryString(display, EGL_VERSION), "%d.%d", &major, &minor);
  const bool egl15 = major > 1 || (major == 1 && minor >= 5);
  GLCapabilities capabilities;
  capabilities.srgb = egl15 || HasExtension(extensions, "EGL_KHR_gl_colorspace");
  capabilities.contextAttributes = egl15 || HasExtension(extensions, "EGL_KHR_create_context");
  // EGL 1.5 and EGL_KHR_create_context each bring profiles together with context attributes, so
  // one answer serves both.
  capabilities.profiles = capabilities.contextAttributes;
  return capabilities;
}

// *error is set on every path, to ERROR_SUCCESS when a context is made. *legacy is written only on
// success, so a caller must not read it after EGL_NO_CONTEXT.
EGLContext CreateContextWithAttributes(EGLDisplay display, EGLConfig config, const ContextAttributes& wanted,
                                       EGLContext share, const GLCapabilities& offered, DWORD* error,
                                       bool* legacy) {
  *error = ERROR_SUCCESS;
  if (!offered.contextAttributes) {
    *error = ERROR_INVALID_VERSION_ARB;
    return EGL_NO_CONTEXT;
  }
  const bool coreProfile = wanted.profileMask == WGL_CONTEXT_CORE_PROFILE_BIT_ARB;
  const bool profileCounts = ProfileCounts(wanted);
  // The profile and flags have the same values in WGL and EGL.
  auto create = [&](int profileMask, EGLContext shareWith) {
    std::vector<EGLint> attributes = {EGL_CONTEXT_MAJOR_VERSION_KHR, wanted.majorVersion,
                                      EGL_CONTEXT_MINOR_VERSION_KHR, wanted.minorVersion};
    // The list is made of name and value pairs closed by EGL_NONE. The profile and the flags are
    // left out when they do not apply, so that EGL uses its defaults.
    if (profileCounts) attributes.insert(attributes.end(), {EGL_CONTEXT_OPENGL_PROFILE_MASK_KHR, profileMask});
    if (wanted.flags) attributes.insert(attributes.end(), {EGL_CONTEXT_FLAGS_KHR, wanted.flags});
    attributes.push_back(EGL_NONE);
    eglBindAPI(EGL_OPENGL_API);
    return eglCreateContext(display, config, shareWith, attributes.data());
  };
  const EGLContext handle = create(wanted.profileMask, share);
  if (handle == EGL_NO_CONTEXT) {
    // Read at once, because the trial contexts below make EGL calls that replace the error.
    const EGLint refusal = eglGetError();
    if (refusal == EGL_BAD_ALLOC) {
      *error = ERROR_NO_SYSTEM_RESOURCES;
      return EGL_NO_CONTEXT;
    }
    // EGL says EGL_BAD_MATCH both for a version it cannot give and for a
    // share context it cannot share with.
    *error = NameAmbiguousRefusal(wanted, share != EGL_NO_CONTEXT, offered.profiles, [&](int profileMask) {
      // A trial without sharing shows whether the version and profile alone can be had. The
      // context serves only as an answer and is destroyed immediately.
      const EGLContext without = create(profileMask, EGL_NO_CONTEXT);
      if (without != EGL_NO_CONTEXT) eglDestroyContext(display, without);
      return without != EGL_NO_CONTEXT;
    });
    return EGL_NO_CONTEXT;
  }
  // A core profile, or a forward-compatible context from 3.0 on, has no
  // fixed-function pixel transfer.
  *legacy = !(profileCounts && coreProfile) &&
            !((wanted.flags & WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB) && wanted.majorVersion >= 3);
  // A forward-compatible 3.0 request has left legacy false, while the same flag on a 2.1 request
  // does not count against it.
  return handle;
}

// Reads the bound surface's colour buffer as stored. The application's
// pixel-store, pack-buffer, read-framebuffer, read-buffer and sRGB-conversion
// state is put back afterwards, so reading never changes what its next
// glReadPixels does. LEGACY: the context has the compatibility profile's
// pixel transfer (a core or forward-compatible context has none, and calling
// it there would leave an error for the application to find).
// MULTISAMPLED: the surface has samples. Mesa's glReadPixels reads one
// sample of a multisampled pbuffer instead of their average, so the buffer
// is first resolved into a single-sampled one by a blit, which averages.
void ReadColorBuffer(int width, int height, bool legacy, bool multisampled, Image* frame) {
  // Null when the GL has no buffer objects; the matching state is then neither queried nor
  // touched, as its enum would raise a GL error.
  static const auto bindBuffer =
      reinterpret_cast<PFNGLBINDBUFFERPROC>(eglGetProcAddress("glBindBuffer"));
  static const auto bindFramebuffer =
      reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(eglGetProcAddress("glBindFramebuffer"));

  frame->width = width;
  frame->height = height;
  // Three bytes per pixel with no padding between rows: 640 by 480 takes 921600 bytes. The cast
  // comes first so that the product is not worked out in int.
  frame->rgb.resize(static_cast<std::size_t>(width) * height * 3);
  if (width == 0 || height == 0) return;

  GLint packBuffer = 0;
  GLint readFramebuffer = 0;
  GLint readBuffer = GL_BACK;
  if (bindBuffer) glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
  if (bindFramebuffer) glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  // With a pack buffer bound, glReadPixels would take the pointer as an offset into that buffer
  // and leave the frame unfilled.
  if (packBuffer) bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  if (readFramebuffer) bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // The read buffer belongs to the bound framebuffer, so it is asked for after framebuffer 0 is
  // bound and must be put back while 0 is still bound.
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  constexpr GLenum kPackState[] = {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH,  GL_PACK_SKIP_ROWS,
                                   GL_PACK_SKIP_PIXELS, GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST};
  // In the order of kPackState. Alignment 1 keeps the rows tight: under GL's default of 4, a row 5
  // pixels wide would take 16 bytes instead of 15 and the read would run past the end of the
  // frame.
  constexpr GLint kPackDefaults[] = {1, 0, 0, 0, GL_FALSE, GL_FALSE};
  GLint packState[std::size(kPackState)] = {};
  for (std::size_t i = 0; i < std::size(kPackState); ++i) {
    glGetIntegerv(kPackState[i], &packState[i]);
    glPixelStorei(kPackState[i], kPackDefaults[i]);
  }
  // The screen shows the bytes stored; an sRGB surface is not decoded.
  const GLboolean srgbConversion = glIsEnabled(GL_FRAMEBUFFER_SRGB);
  if (srgbConversion) glDisable(GL_FRAMEBUFFER_SRGB);
  if (legacy) {
    glPushAttrib(GL_PIXEL_MODE_BIT);
    // Colour maps, scales and biases left by the application would alter the values on their way
    // out of glReadPixels; glPopAttrib brings them back.
    glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
    for (GLenum scale : {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE}) glPixelTransferf(scale, 1.0f);
    for (GLenum bias : {GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS}) glPixelTransferf(bias, 0.0f);
  }
  // An EGL pbuffer renders to its back buffer.
  glReadBuffer(GL_BACK);

  // Made after the read buffer is chosen and sRGB conversion is off, because the blit inside
  // depends on both.
  ResolvedCopy resolved(width, height, multisampled);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, frame->rgb.data());
  // Released by hand, not at the end of the scope: it binds framebuffer 0 for reading, which
  // glReadBuffer below needs and which would otherwise undo the application's binding restored
  // after it.
  resolved.release();

  if (legacy) glPopAttrib();
  glReadBuffer(static_cast<GLenum>(readBuffer));
  if (srgbConversion) glEnable(GL_FRAMEBUFFER_SRGB);
  for (std::size_t i = 0; i < std::size(kPackState); ++i) glPixelStorei(kPackState[i], packState[i]);
  if (readFramebuffer) bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  if (packBuffer) bindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));

  // GL reads from the bottom row up; the frame is kept top row first.
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  // Swaps rows from the outside in. With a height of 5, rows 0 and 4 and then 1 and 3 change
  // places, and row 2 stays.
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(frame->rgb.begin() + static_cast<std::ptrdiff_t>(top * row),
                     frame->rgb.begin() + static_cast<std::ptrdiff_t>((top + 1) * row),
                     frame->rgb.begin() + static_cast<std::ptrdiff_t>(bottom * row));
  }
}


}  // namespace platform::egl
