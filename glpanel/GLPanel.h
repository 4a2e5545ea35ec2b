// TGLPanel: a panel whose window is an OpenGL drawing surface.
//
// The panel chooses its pixel format from glDoubleBuffer, glStereo and
// glDepthBits, creates its rendering context with its window and destroys it
// with the window, rebuilds it when one of those properties changes, keeps a
// 256-colour palette on displays that need one, and calls its owner's
// OnSetup, OnRender and OnResize handlers with its context current. Around
// every such call it saves and afterwards restores the thread's current
// rendering context, device context and floating-point control word on a
// 16-level stack of its own.
//
// Beyond the default context it can ask for a context version and profile, a
// debug context, stencil and alpha bits, multisampling, an sRGB-capable
// colour buffer, a swap interval and sharing with another panel's context
// (GLPanelContext.cpp says how such a context is made). Every one of those is
// off by default, and then the panel makes exactly the calls it always made.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ExtCtrls.h"
#include "winapi.h"

// The profile a context of version 3.2 or later is made in; below 3.2 there
// is only one kind of context, and the profile is not asked for.
enum class TGLContextProfile { cpCore, cpCompatibility };

// A request for a context the system did not meet. Reason is one line saying
// what failed; Property names the panel's property whose request the system
// refused ("Samples", "ContextMajorVersion", ...) and Requested the value asked
// for, written as a form file writes it ("4", "3.3", "cpCore", "True", a
// panel's name). Property is empty when no single request is to blame (the
// system could not make even a basic context). All three are empty while the
// last context creation succeeded.
struct TGLContextRefusal {
  std::string Property;
  std::string Requested;
  std::string Reason;
  bool Refused() const { return !Reason.empty(); }
  // "Samples = 4: no pixel format has it", or the reason alone.
  std::string Text() const;
};

// What the panel's context has, read from the system.
struct TGLContextInfo {
  bool Valid = false;  // false without a context: everything else is zero
  int MajorVersion = 0;
  int MinorVersion = 0;
  TGLContextProfile Profile = TGLContextProfile::cpCompatibility;  // below 3.2 always compatibility
  bool DebugContext = false;
  int ColorBits = 0;
  int DepthBits = 0;
  int StencilBits = 0;
  int AlphaBits = 0;
  int Samples = 0;  // 0: not multisampled
  bool SRGB = false;
  int SwapInterval = -1;  // -1: the system cannot say
};

class TGLPanel : public vcl::TCustomPanel {
  VCL_CLASS_INFO()

 public:
  static constexpr int kContextStackSize = 16;

  explicit TGLPanel(vcl::TComponent* owner);
  // Destroys the window first, so that the context goes with it while the
  // panel is still whole, then releases the context stack.
  ~TGLPanel() override;

  // The context stack. Calls with true and false come in pairs around each
  // piece of OpenGL work done for the owner.
  void PushContext();
  void PopContext();
  void MakeCurrent(bool current);

  bool GetglDoubleBuffer() const { return doubleBuffer_; }
  void SetglDoubleBuffer(bool value);
  bool GetglStereo() const { return stereo_; }
  void SetglStereo(bool value);
  int GetglDepthBits() const { return depthBits_; }
  void SetglDepthBits(int value);

  // The context's options. Changing one while the panel has a context
  // rebuilds it (on a new window when the pixel format must change, since a
  // window keeps its first format), and OnSetup runs again.
  //
  // ContextMajorVersion 0 (the default) asks for the default context, as
  // wglCreateContext makes it; from 1 on, at least that version.
  static constexpr int kMaxContextVersion = 99;
  int GetContextMajorVersion() const { return majorVersion_; }
  void SetContextMajorVersion(int value);
  int GetContextMinorVersion() const { return minorVersion_; }
  void SetContextMinorVersion(int value);
  // Asked for only with a version of 3.2 or later.
  TGLContextProfile GetContextProfile() const { return profile_; }
  void SetContextProfile(TGLContextProfile value);
  bool GetDebugContext() const { return debugContext_; }
  void SetDebugContext(bool value);
  // At least this many bits; 0: none asked for.
  static constexpr int kMaxBufferBits = 255;
  int GetStencilBits() const { return stencilBits_; }
  void SetStencilBits(int value);
  int GetAlphaBits() const { return alphaBits_; }
  void SetAlphaBits(int value);
  // Samples per pixel of a multisampled format, at least this many; 0: not multisampled.
  static constexpr int kMaxSamples = 64;
  int GetSamples() const { return samples_; }
  void SetSamples(int value);
  // A colour buffer that can be written in sRGB (GL_FRAMEBUFFER_SRGB).
  bool GetSRGB() const { return srgb_; }
  void SetSRGB(bool value);
  // Vertical refreshes each presented frame waits for, set with
  // wglSwapIntervalEXT after each context is made; kSwapIntervalUnset (the
  // default) makes no call and leaves the system's own interval.
  static constexpr int kSwapIntervalUnset = -1;
  static constexpr int kMaxSwapInterval = 1000;
  int GetSwapInterval() const { return swapInterval_; }
  void SetSwapInterval(int value);
  // The panel whose context's objects (textures, buffers, shaders, lists)
  // this panel's context shares; null: none. Its context is made first. When
  // it goes away, this panel rebuilds its context alone; when it rebuilds
  // its own, this panel rebuilds too, to share with the new one. A chain
  // that comes back to this panel is refused (vcl::Exception).
  TGLPanel* GetSharedWith() const { return sharedWith_; }
  void SetSharedWith(TGLPanel* partner);
  // False (the default): a request the system cannot meet fails. True: the
  // panel lowers the request step by step until the system meets it (see
  // docs/USING.md); ContextObtained() says what it got.
  bool GetAcceptLesserContext() const { return acceptLesser_; }
  void SetAcceptLesserContext(bool value);

  // The same options as a form file names them.
  std::string GetContextProfileName() const;
  void SetContextProfileName(const std::string& name);
  std::string GetSharedWithName() const;
  // Names another panel of the same owner; while the form loads, the name is
  // looked up once the whole form is read.
  void SetSharedWithName(const std::string& name);

  // Why the last context creation failed; nothing while it succeeded.
  const TGLContextRefusal& ContextRefusal() const { return refusal_; }
  // What the context has: the version and the format read from the system,
  // the profile and flags it was made with. Makes the panel's context
  // current for the questions and restores the caller's binding.
  TGLContextInfo ContextObtained();
  // Whether any option beyond the three pixel-format properties asks for
  // more than the default context (the swap interval does not: it is set on
  // the context the panel makes either way).
  bool AsksBeyondTheDefaultContext() const;

  // Called with the panel's context current, the panel as sender.
  vcl::TNotifyEvent OnSetup;   // once per context creation
  vcl::TNotifyEvent OnRender;
  // The panel's own resize event; it hides the base control's, which stays unassigned.
  vcl::TNotifyEvent OnResize;

  // Whether the panel's OpenGL implementation advertises the extension. A
  // null or empty name, or one with a space, is never advertised; without a
  // context there is no list, and the answer is false.
  bool SupportsExtension(const char* name);

  // Presents the back buffer; the owner's OnRender calls it, the panel never does.
  void SwapBuffers();

  void CreateGL();
  void DeleteGL();
  void ResetGL();
  void SetPixelFormatDescriptor(HDC dc);
  void SetupPalette();

  // What the panel holds right now.
  HDC DeviceContext() const { return deviceContext_; }
  HGLRC RenderingContext() const { return renderingContext_; }
  HPALETTE Palette() const { return palette_; }
  int PixelFormatIndex() const { return pixelFormat_; }
  int ContextDepth() const { return contextDepth_; }

  void Dispatch(void* message) override;
  void Loaded() override;

  // The fixed logical palette used on palette displays.
  static const std::array<PALETTEENTRY, 256>& LogicalPalette();

 protected:
  void CreateParams(vcl::TCreateParams& params) override;
  // Runs OnRender with the context current, or only clears without one.
  void Paint() override;
  // Reports the new size to OnResize with the context current.
  void Resize() override;

  void WMCreate(vcl::TWMCreate& message);
  void WMDestroy(vcl::TWMNoParams& message);
  // Realizes the panel's palette (in the foreground, or in the background for
  // WM_PALETTECHANGED) and repaints when the system palette's mapping changed.
  void WMQueryNewPalette(vcl::TWMNoParams& message);
  void WMPaletteChanged(vcl::TWMPaletteChanged& message);

 private:
  struct TContextEntry {
    HGLRC Context;
    HDC DC;
    WORD ControlWord;
  };

  void SetPixelFormatProperty(bool& field, bool value);
  template <class T>
  void SetContextOption(T& field, T value);
  // The options path: the context as GLPanelContext.cpp makes it. False
  // when it failed (refusal_ says why) or when a fresh window was made
  // instead (*recreated), whose own creation made the context.
  bool CreateContextWithOptions(bool* recreated);
  // Sets the swap interval on the panel's current context; false when it failed.
  bool ApplySwapInterval();
  void RefuseContext(TGLContextRefusal refusal);
  // The partner's context was remade, or the partner goes away.
  void PartnerRebuilt();
  void PartnerGone();
  // This panel or its owner is being destroyed: nothing is rebuilt.
  bool BeingTornDown() const;

  std::unique_ptr<TContextEntry[]> contextStack_;
  int contextDepth_ = 0;
  int pixelFormat_ = 0;
  HDC deviceContext_ = nullptr;
  HGLRC renderingContext_ = nullptr;
  HPALETTE palette_ = nullptr;
  bool doubleBuffer_ = false;
  bool stereo_ = false;
  int depthBits_ = 0;

  int majorVersion_ = 0;
  int minorVersion_ = 0;
  TGLContextProfile profile_ = TGLContextProfile::cpCore;
  bool debugContext_ = false;
  int stencilBits_ = 0;
  int alphaBits_ = 0;
  int samples_ = 0;
  bool srgb_ = false;
  int swapInterval_ = kSwapIntervalUnset;
  bool acceptLesser_ = false;
  TGLPanel* sharedWith_ = nullptr;
  std::string pendingSharedWith_;      // a name read from a form, looked up in Loaded
  std::vector<TGLPanel*> sharers_;     // the panels whose SharedWith is this one
  TGLContextRefusal refusal_;
  // What the context was made with, for ContextObtained.
  TGLContextProfile madeProfile_ = TGLContextProfile::cpCompatibility;
  bool madeDebug_ = false;
};

// The same panel with its context options published, so that form files can
// set them: every entry TGLPanel publishes and, after them, the context's
// version, profile and flags, the format's stencil, alpha, samples and sRGB,
// the swap interval, the shared panel and whether a lesser context will do.
class TGLContextPanel : public TGLPanel {
  VCL_CLASS_INFO()

 public:
  using TGLPanel::TGLPanel;
};

// Puts TGLPanel and TGLContextPanel on the designer's palette page "3D Graphic".
void Register();
