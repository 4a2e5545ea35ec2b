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
#pragma once

#include <array>
#include <memory>
#include <string>

#include "ExtCtrls.h"
#include "winapi.h"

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

  std::unique_ptr<TContextEntry[]> contextStack_;
  int contextDepth_ = 0;
  int pixelFormat_ = 0;
  HDC deviceContext_ = nullptr;
  HGLRC renderingContext_ = nullptr;
  HPALETTE palette_ = nullptr;
  bool doubleBuffer_ = false;
  bool stereo_ = false;
  int depthBits_ = 0;
};

// Puts TGLPanel on the designer's palette page "3D Graphic".
void Register();
