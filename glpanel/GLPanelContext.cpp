// How the panel makes a context with options.
//
// The functions that choose a pixel format by attributes and make a context
// of a version, profile and flags (wglChoosePixelFormatARB,
// wglCreateContextAttribsARB) are reached only through wglGetProcAddress,
// which answers only while a context is current; and a window keeps the
// first pixel format it is given. So the panel first makes a hidden window
// of its own with a basic format and a legacy context, makes that current to
// reach the functions, chooses the format for its own window by attributes,
// sets it, makes its context there (sharing with its partner's), and then
// lets the hidden window and its context go. Only the platform API and
// OpenGL are used, every function beyond OpenGL 1.1 through
// wglGetProcAddress, so the same code runs on the real WGL of the Windows
// build.
//
// A request the system cannot meet is refused (ContextRefusal says which);
// with AcceptLesserContext the panel lowers it instead, in this order:
// samples halved down to none, sRGB dropped, alpha bits halved down to none,
// stencil bits halved down to none (the first of them that no format has
// even alone goes first); then, for the context, the version
// lowered in the asked profile down to the highest the system gives, then
// the same in the other profile. The debug flag and the sharing are never
// given up. glStereo and glDepthBits keep the meaning they have on the
// default path, a preference: without a format that has them, stereo is
// dropped and the depth lowered to 24, 16, then none.
#include "GLPanel.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "winapi_wgl.h"

namespace {

constexpr const char* kBootstrapClass = "TGLPanelBootstrap";

// Runs the cleanup when the scope ends.
template <class Cleanup>
class OnScopeExit {
 public:
  explicit OnScopeExit(Cleanup cleanup) : cleanup_(std::move(cleanup)) {}
  ~OnScopeExit() { cleanup_(); }
  OnScopeExit(const OnScopeExit&) = delete;
  OnScopeExit& operator=(const OnScopeExit&) = delete;

 private:
  Cleanup cleanup_;
};

// An entry point of the current context, as its own type; null when the
// context's driver does not offer it.
template <class Function>
Function EntryPoint(const char* name) {
  // Through a plain function type: the entry point's real type is Function.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}

struct Functions {
  PFNWGLCHOOSEPIXELFORMATARBPROC choosePixelFormat = nullptr;
  PFNWGLCREATECONTEXTATTRIBSARBPROC createContextAttribs = nullptr;
};

// What is asked of the system, as the lowering steps change it.
struct Request {
  int major = 0, minor = 0;
  TGLContextProfile profile = TGLContextProfile::cpCore;
  bool debug = false;
  int stencil = 0, alpha = 0, samples = 0;
  bool srgb = false;
  // The old properties: preferences, as on the default path.
  bool doubleBuffer = true, stereo = false;
  int depth = 32;
};

int VersionNumber(int major, int minor) { return major * 100 + minor; }
bool AsksForProfile(const Request& r) { return VersionNumber(r.major, r.minor) >= 302; }

std::string VersionText(int major, int minor) { return std::to_string(major) + "." + std::to_string(minor); }
std::string ProfileText(TGLContextProfile p) { return p == TGLContextProfile::cpCore ? "cpCore" : "cpCompatibility"; }

// The hidden window and its legacy context that reach the functions.
class Bootstrap {
 public:
  Bootstrap() {
    WNDCLASS registered{};
    if (!GetClassInfo(nullptr, kBootstrapClass, &registered)) {
      WNDCLASS windowClass{};
      windowClass.style = CS_OWNDC;
      windowClass.lpfnWndProc = &DefWindowProc;
      windowClass.lpszClassName = kBootstrapClass;
      ::RegisterClass(&windowClass);
    }
    window_ = CreateWindowEx(0, kBootstrapClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!window_) return;
    dc_ = GetDC(window_);
    PIXELFORMATDESCRIPTOR descriptor{};
    descriptor.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 24;
    descriptor.cDepthBits = 24;
    descriptor.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(dc_, &descriptor);
    if (!format || !SetPixelFormat(dc_, format, &descriptor)) return;
    context_ = wglCreateContext(dc_);
  }
  ~Bootstrap() {
    if (context_) wglDeleteContext(context_);
    if (dc_) ReleaseDC(window_, dc_);
    if (window_) DestroyWindow(window_);
  }
  Bootstrap(const Bootstrap&) = delete;
  Bootstrap& operator=(const Bootstrap&) = delete;

  // Makes the legacy context current; the caller's binding was saved before.
  bool MakeCurrent() const { return context_ && wglMakeCurrent(dc_, context_); }

 private:
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
};

// A format for the request exactly, 0 when the system has none.
int ChooseExactly(HDC dc, const Functions& f, const Request& r) {
  if (!f.choosePixelFormat) {
    // Without the function only what a descriptor can say is asked for.
    if (r.samples > 0 || r.srgb) return 0;
    PIXELFORMATDESCRIPTOR descriptor{};
    descriptor.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    if (r.doubleBuffer) descriptor.dwFlags |= PFD_DOUBLEBUFFER;
    if (r.stereo) descriptor.dwFlags |= PFD_STEREO;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 24;
    descriptor.cAlphaBits = static_cast<BYTE>(r.alpha);
    descriptor.cDepthBits = static_cast<BYTE>(r.depth);
    descriptor.cStencilBits = static_cast<BYTE>(r.stencil);
    descriptor.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(dc, &descriptor);
    PIXELFORMATDESCRIPTOR chosen{};
    if (!format || !DescribePixelFormat(dc, format, sizeof(chosen), &chosen)) return 0;
    const bool meets = chosen.cAlphaBits >= r.alpha && chosen.cStencilBits >= r.stencil &&
                       chosen.cDepthBits >= r.depth && (!r.stereo || (chosen.dwFlags & PFD_STEREO));
    return meets ? format : 0;
  }
  std::vector<int> attributes = {WGL_DRAW_TO_WINDOW_ARB, 1,
                                 WGL_SUPPORT_OPENGL_ARB, 1,
                                 WGL_DOUBLE_BUFFER_ARB,  r.doubleBuffer ? 1 : 0,
                                 WGL_PIXEL_TYPE_ARB,     WGL_TYPE_RGBA_ARB,
                                 WGL_COLOR_BITS_ARB,     24,
                                 WGL_DEPTH_BITS_ARB,     r.depth};
  auto add = [&](int name, int value) {
    attributes.push_back(name);
    attributes.push_back(value);
  };
  if (r.stereo) add(WGL_STEREO_ARB, 1);
  if (r.alpha > 0) add(WGL_ALPHA_BITS_ARB, r.alpha);
  if (r.stencil > 0) add(WGL_STENCIL_BITS_ARB, r.stencil);
  if (r.samples > 0) {
    add(WGL_SAMPLE_BUFFERS_ARB, 1);
    add(WGL_SAMPLES_ARB, r.samples);
  }
  if (r.srgb) add(WGL_FRAMEBUFFER_SRGB_CAPABLE_ARB, 1);
  attributes.push_back(0);
  int format = 0;
  UINT count = 0;
  if (!f.choosePixelFormat(dc, attributes.data(), nullptr, 1, &format, &count) || count == 0) return 0;
  return format;
}

// A format for the request, the old properties given up as the default path
// gives them up: stereo first, then depth bits (24, 16, none).
int ChooseFormat(HDC dc, const Functions& f, Request r) {
  if (int format = ChooseExactly(dc, f, r)) return format;
  if (r.stereo) {
    r.stereo = false;
    if (int format = ChooseExactly(dc, f, r)) return format;
  }
  for (int depth : {24, 16, 0}) {
    if (depth >= r.depth) continue;
    r.depth = depth;
    if (int format = ChooseExactly(dc, f, r)) return format;
  }
  return 0;
}

// The format's options in the order they are lowered, each with its step
// down (samples and bits halved, sRGB dropped).
struct FormatOption {
  bool (*asked)(const Request&);
  void (*lower)(Request&);
  void (*keepOnly)(Request&, const Request&);  // this option as in the second request, the others none
};
constexpr FormatOption kFormatOptions[] = {
    {[](const Request& r) { return r.samples > 0; },
     [](Request& r) { r.samples = r.samples / 2 >= 2 ? r.samples / 2 : 0; },
     [](Request& r, const Request& from) { r.samples = from.samples; }},
    {[](const Request& r) { return r.srgb; }, [](Request& r) { r.srgb = false; },
     [](Request& r, const Request& from) { r.srgb = from.srgb; }},
    {[](const Request& r) { return r.alpha > 0; }, [](Request& r) { r.alpha /= 2; },
     [](Request& r, const Request& from) { r.alpha = from.alpha; }},
    {[](const Request& r) { return r.stencil > 0; }, [](Request& r) { r.stencil /= 2; },
     [](Request& r, const Request& from) { r.stencil = from.stencil; }},
};

Request WithoutFormatOptions(Request r) {
  r.samples = r.alpha = r.stencil = 0;
  r.srgb = false;
  return r;
}

int ChooseFormat(HDC dc, const Functions& f, Request r);

// One step down the format's options; false when nothing is left to lower.
// The first option, in order, that no format has even alone is lowered; when
// each alone is met, the first asked for: an option the system has is
// lowered only when the options cannot be had together.
bool LowerFormat(HDC dc, const Functions& f, Request& r) {
  const FormatOption* first = nullptr;
  for (const FormatOption& option : kFormatOptions) {
    if (!option.asked(r)) continue;
    if (!first) first = &option;
    Request alone = WithoutFormatOptions(r);
    option.keepOnly(alone, r);
    if (!ChooseFormat(dc, f, alone)) {
      option.lower(r);
      return true;
    }
  }
  if (!first) return false;
  first->lower(r);
  return true;
}

// Which of the format's options the system refused: the first, in the order
// they are lowered, that no format has even alone; else the first asked for.
TGLContextRefusal FormatRefusal(HDC dc, const Functions& f, const Request& asked) {
  Request base = asked;
  base.samples = base.alpha = base.stencil = 0;
  base.srgb = false;
  struct Option {
    bool askedFor;
    const char* property;
    std::string requested;
    std::string missing;
    void (*apply)(Request&, const Request&);
  };
  const Option options[] = {
      {asked.samples > 0, "Samples", std::to_string(asked.samples),
       "no pixel format has " + std::to_string(asked.samples) + " samples",
       [](Request& r, const Request& a) { r.samples = a.samples; }},
      {asked.srgb, "SRGB", "True", "no pixel format is sRGB-capable",
       [](Request& r, const Request& a) { r.srgb = a.srgb; }},
      {asked.alpha > 0, "AlphaBits", std::to_string(asked.alpha),
       "no pixel format has " + std::to_string(asked.alpha) + " alpha bits",
       [](Request& r, const Request& a) { r.alpha = a.alpha; }},
      {asked.stencil > 0, "StencilBits", std::to_string(asked.stencil),
       "no pixel format has " + std::to_string(asked.stencil) + " stencil bits",
       [](Request& r, const Request& a) { r.stencil = a.stencil; }},
  };
  const Option* first = nullptr;
  for (const Option& option : options) {
    if (!option.askedFor) continue;
    if (!first) first = &option;
    Request alone = base;
    option.apply(alone, asked);
    if (!ChooseFormat(dc, f, alone)) return {option.property, option.requested, option.missing};
  }
  if (!first) return {"", "", "no pixel format can draw OpenGL in a window"};
  return {first->property, first->requested, first->missing + " together with the other options"};
}

// The attributes wglCreateContextAttribsARB gets for the request.
std::vector<int> ContextAttributes(const Request& r) {
  std::vector<int> attributes;
  if (r.major > 0) {
    attributes.insert(attributes.end(), {WGL_CONTEXT_MAJOR_VERSION_ARB, r.major, WGL_CONTEXT_MINOR_VERSION_ARB, r.minor});
    if (AsksForProfile(r))
      attributes.insert(attributes.end(),
                        {WGL_CONTEXT_PROFILE_MASK_ARB, r.profile == TGLContextProfile::cpCore
                                                           ? WGL_CONTEXT_CORE_PROFILE_BIT_ARB
                                                           : WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB});
  }
  if (r.debug) attributes.insert(attributes.end(), {WGL_CONTEXT_FLAGS_ARB, WGL_CONTEXT_DEBUG_BIT_ARB});
  attributes.push_back(0);
  return attributes;
}

// The OpenGL versions there are, highest first.
constexpr int kVersions[][2] = {{4, 6}, {4, 5}, {4, 4}, {4, 3}, {4, 2}, {4, 1}, {4, 0}, {3, 3}, {3, 2}, {3, 1},
                                {3, 0}, {2, 1}, {2, 0}, {1, 5}, {1, 4}, {1, 3}, {1, 2}, {1, 1}, {1, 0}};

// The versions a lesser context may have, in the order they are tried: below
// the asked one in its profile, then from the asked one down in the other
// profile. A core profile exists from 3.2 on.
std::vector<Request> LesserVersions(const Request& asked) {
  std::vector<Request> steps;
  const int askedNumber = VersionNumber(asked.major, asked.minor);
  auto addProfile = [&](TGLContextProfile profile, bool includingAsked) {
    for (const auto& v : kVersions) {
      const int number = VersionNumber(v[0], v[1]);
      if (number > askedNumber || (number == askedNumber && !includingAsked)) continue;
      if (profile == TGLContextProfile::cpCore && number < 302) continue;
      Request r = asked;
      r.major = v[0];
      r.minor = v[1];
      r.profile = profile;
      steps.push_back(r);
    }
  };
  const TGLContextProfile other = asked.profile == TGLContextProfile::cpCore ? TGLContextProfile::cpCompatibility
                                                                             : TGLContextProfile::cpCore;
  addProfile(asked.profile, false);
  addProfile(other, true);
  return steps;
}

TGLContextRefusal ContextRefusalFor(DWORD error, const Request& asked, const TGLPanel* partner) {
  const std::string version = VersionText(asked.major, asked.minor);
  switch (error) {
    case ERROR_INVALID_VERSION_ARB:
      if (asked.major > 0)
        return {"ContextMajorVersion", version,
                "the system gives no OpenGL " + version + (asked.debug ? " debug" : "") + " context"};
      return {"DebugContext", "True", "the system gives no debug context"};
    case ERROR_INVALID_PROFILE_ARB:
      return {"ContextProfile", ProfileText(asked.profile),
              "the system gives no OpenGL " + version + " context in the " +
                  (asked.profile == TGLContextProfile::cpCore ? "core" : "compatibility") + " profile"};
    case ERROR_SUCCESS:
      // Some systems refuse without a code (Wine's WGL among them); a version
      // the system does not give is then by far the likeliest cause.
      if (asked.major > 0)
        return {"ContextMajorVersion", version,
                "the system gave no OpenGL " + version + " " +
                    (asked.profile == TGLContextProfile::cpCore ? "core" : "compatibility") +
                    " context and did not say why"};
      break;
    case ERROR_INVALID_OPERATION:
      if (partner)
        return {"SharedWith", partner->GetName(), "the context cannot share the objects of " + partner->GetName() + "'s"};
      break;
    default:
      break;
  }
  char code[32];
  std::snprintf(code, sizeof(code), "%lu", static_cast<unsigned long>(error));
  return {"", "", std::string("the system could not make the context (error ") + code + ")"};
}

}  // namespace

std::string TGLContextRefusal::Text() const {
  if (Property.empty()) return Reason;
  return Property + " = " + Requested + ": " + Reason;
}

bool TGLPanel::AsksBeyondTheDefaultContext() const {
  return majorVersion_ > 0 || debugContext_ || stencilBits_ > 0 || alphaBits_ > 0 || samples_ > 0 || srgb_ ||
         sharedWith_ != nullptr;
}

void TGLPanel::RefuseContext(TGLContextRefusal refusal) { refusal_ = std::move(refusal); }

bool TGLPanel::CreateContextWithOptions(bool* recreated) {
  *recreated = false;
  TGLPanel* partner = sharedWith_;
  HGLRC share = nullptr;
  if (partner) {
    // The partner's context comes first; a partner without a window makes it now.
    if (!partner->renderingContext_) partner->HandleNeeded();
    share = partner->renderingContext_;
    if (!share) {
      RefuseContext({"SharedWith", partner->GetName(), partner->GetName() + " has no context to share"});
      return false;
    }
  }

  Request asked;
  asked.major = majorVersion_;
  asked.minor = majorVersion_ > 0 ? minorVersion_ : 0;
  asked.profile = profile_;
  asked.debug = debugContext_;
  asked.stencil = stencilBits_;
  asked.alpha = alphaBits_;
  asked.samples = samples_;
  asked.srgb = srgb_;
  asked.doubleBuffer = doubleBuffer_;
  asked.stereo = stereo_;
  asked.depth = depthBits_ & 0xFF;

  HGLRC made = nullptr;
  int format = 0;
  {
    PushContext();  // the caller's binding comes back when the hidden window's context is done
    Bootstrap bootstrap;
    OnScopeExit restore([this] { PopContext(); });
    if (!bootstrap.MakeCurrent()) {
      RefuseContext({"", "", "the system could not make a basic context to reach the context functions"});
      return false;
    }
    Functions f;
    f.choosePixelFormat = EntryPoint<PFNWGLCHOOSEPIXELFORMATARBPROC>("wglChoosePixelFormatARB");
    f.createContextAttribs = EntryPoint<PFNWGLCREATECONTEXTATTRIBSARBPROC>("wglCreateContextAttribsARB");

    Request r = asked;
    while (!(format = ChooseFormat(deviceContext_, f, r))) {
      if (!acceptLesser_ || !LowerFormat(deviceContext_, f, r)) {
        RefuseContext(FormatRefusal(deviceContext_, f, asked));
        return false;
      }
    }
    // A window keeps its first format: another one needs a fresh window,
    // whose creation makes the context.
    const int current = GetPixelFormat(deviceContext_);
    if (current != 0 && current != format) {
      *recreated = true;
      return false;
    }
    PIXELFORMATDESCRIPTOR descriptor{};
    DescribePixelFormat(deviceContext_, format, sizeof(descriptor), &descriptor);
    pixelFormat_ = format;
    SetPixelFormat(deviceContext_, format, &descriptor);

    auto make = [&](const Request& attempt, DWORD* error) -> HGLRC {
      if (f.createContextAttribs) {
        const std::vector<int> attributes = ContextAttributes(attempt);
        SetLastError(ERROR_SUCCESS);  // a refusal without a code must not report an older call's
        HGLRC context = f.createContextAttribs(deviceContext_, share, attributes.data());
        if (!context) *error = GetLastError();
        return context;
      }
      // Without the function only the default context can be made.
      if (attempt.major > 0 || attempt.debug) {
        *error = ERROR_INVALID_VERSION_ARB;
        return nullptr;
      }
      HGLRC context = wglCreateContext(deviceContext_);
      if (!context) {
        *error = GetLastError();
        return nullptr;
      }
      if (share && !wglShareLists(share, context)) {
        wglDeleteContext(context);
        *error = ERROR_INVALID_OPERATION;
        return nullptr;
      }
      return context;
    };
    DWORD error = 0;
    made = make(r, &error);
    const DWORD firstError = error;
    if (!made && acceptLesser_ && r.major > 0 && firstError != ERROR_INVALID_OPERATION) {
      for (const Request& lesser : LesserVersions(r)) {
        if ((made = make(lesser, &error))) {
          r = lesser;
          break;
        }
      }
    }
    if (!made) {
      RefuseContext(ContextRefusalFor(firstError, asked, partner));
      return false;
    }
    madeProfile_ = AsksForProfile(r) ? r.profile : TGLContextProfile::cpCompatibility;
    madeDebug_ = r.debug;
  }
  renderingContext_ = made;
  return true;
}

bool TGLPanel::ApplySwapInterval() {
  const auto setInterval = EntryPoint<PFNWGLSWAPINTERVALEXTPROC>("wglSwapIntervalEXT");
  if (!setInterval) {
    RefuseContext({"SwapInterval", std::to_string(swapInterval_), "the system cannot set a swap interval"});
    return false;
  }
  if (!setInterval(swapInterval_)) {
    RefuseContext({"SwapInterval", std::to_string(swapInterval_),
                   "the system refused a swap interval of " + std::to_string(swapInterval_)});
    return false;
  }
  return true;
}

TGLContextInfo TGLPanel::ContextObtained() {
  TGLContextInfo info;
  if (!renderingContext_) return info;
  MakeCurrent(true);
  OnScopeExit pop([this] { MakeCurrent(false); });
  if (wglGetCurrentContext() != renderingContext_) return info;
  info.Valid = true;
  if (const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION)))
    std::sscanf(version, "%d.%d", &info.MajorVersion, &info.MinorVersion);
  info.Profile = VersionNumber(info.MajorVersion, info.MinorVersion) >= 302 ? madeProfile_
                                                                            : TGLContextProfile::cpCompatibility;
  info.DebugContext = madeDebug_;

  const int format = GetPixelFormat(deviceContext_);
  PIXELFORMATDESCRIPTOR descriptor{};
  if (format && DescribePixelFormat(deviceContext_, format, sizeof(descriptor), &descriptor)) {
    info.ColorBits = descriptor.cColorBits;
    info.DepthBits = descriptor.cDepthBits;
    info.StencilBits = descriptor.cStencilBits;
    info.AlphaBits = descriptor.cAlphaBits;
  }
  // Samples and sRGB only the attribute query knows; each is asked alone, as
  // a system without the extension refuses the whole query.
  if (const auto query = EntryPoint<PFNWGLGETPIXELFORMATATTRIBIVARBPROC>("wglGetPixelFormatAttribivARB")) {
    int value = 0;
    const int sampleBuffers = WGL_SAMPLE_BUFFERS_ARB;
    if (query(deviceContext_, format, 0, 1, &sampleBuffers, &value) && value > 0) {
      const int samples = WGL_SAMPLES_ARB;
      if (query(deviceContext_, format, 0, 1, &samples, &value)) info.Samples = value;
    }
    const int srgb = WGL_FRAMEBUFFER_SRGB_CAPABLE_ARB;
    if (query(deviceContext_, format, 0, 1, &srgb, &value)) info.SRGB = value != 0;
  }
  if (const auto getInterval = EntryPoint<PFNWGLGETSWAPINTERVALEXTPROC>("wglGetSwapIntervalEXT"))
    info.SwapInterval = getInterval();
  return info;
}
