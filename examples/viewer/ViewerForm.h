// The viewer's form (ViewerForm.dfm): a panel filling it and a timer for the
// spin. The panel asks for an OpenGL 3.3 core context, in which the renderer
// (MeshRenderer.h) draws the model from buffers, lit by one directional light,
// with depth; the handlers turn the mouse and the keys into the view.
//
//   left drag     turns the model (a trackball: the point under the pointer follows it)
//   right drag    moves it (the point under the pointer stays under it)
//   wheel         zooms toward the pointer, 1.25 times a step
//   double-click  back to the first view
//   Space         starts or stops the spin; Escape closes the window
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <glpanel/ExtCtrls.h>
#include <glpanel/Forms.h>
#include <glpanel/GLPanel.h>
#include <glpanel/Mesh.h>
#include "MeshRenderer.h"
#include "Trackball.h"

class TViewerForm : public vcl::TForm {
  VCL_CLASS_INFO()

 public:
  explicit TViewerForm(vcl::TComponent* owner) : TForm(owner) {}

  // Published: stored here from the form resource.
  TGLContextPanel* Panel = nullptr;
  vcl::TTimer* SpinTimer = nullptr;

  // Published handlers, bound by name from the form resource.
  void PanelSetup(vcl::TObject* sender);
  void PanelResize(vcl::TObject* sender);
  void PanelRender(vcl::TObject* sender);
  void PanelMouseDown(vcl::TObject* sender, vcl::TMouseButton button, vcl::TShiftState shift, int x, int y);
  void PanelMouseMove(vcl::TObject* sender, vcl::TShiftState shift, int x, int y);
  void PanelMouseUp(vcl::TObject* sender, vcl::TMouseButton button, vcl::TShiftState shift, int x, int y);
  void PanelDblClick(vcl::TObject* sender);
  void FormKeyDown(vcl::TObject* sender, unsigned short& key, vcl::TShiftState shift);
  void FormMouseWheel(vcl::TObject* sender, vcl::TShiftState shift, int delta, vcl::TPoint mousePos,
                      bool& handled);
  void SpinTimerTimer(vcl::TObject* sender);

  // The model to show (the form does not own it), fitted to the scene as the
  // OBJ loader fits it; `name` goes in the title with the triangle count.
  void SetModel(const TMeshModel* model, const std::string& name);

  // After `frames` presented frames, calls `lastFrameShown` and closes.
  void CloseAfterFrames(int frames, std::function<void()> lastFrameShown);

  // Back to the first view: no turn, no zoom, no pan.
  void ResetView();

  // Called in OnSetup once the renderer is set up in the panel's new
  // context, with that context current.
  std::function<void()> OnContextReady;
  // Whether the renderer has been set up in a context of the panel.
  bool Drawing() const { return renderer_.Ready(); }
  // What stopped the viewer drawing (the renderer's set-up or upload), empty
  // if nothing; the application's loop is ended when it happens.
  const std::string& Failure() const { return failure_; }

 private:
  enum class TDrag { None, Turn, Move };

  double SceneX(int x) const;
  double SceneY(int y) const;
  void Fail(const std::string& error);

  TMeshRenderer renderer_;
  std::string failure_;

  TQuaternion rotation_;
  double zoom_ = 1;
  double centreX_ = 0, centreY_ = 0;        // the scene point at the panel's centre
  double halfWidth_ = 10, halfHeight_ = 10;  // the scene's half extents at zoom 1

  TDrag drag_ = TDrag::None;
  TVec3 dragFrom_;
  TQuaternion rotationAtDrag_;
  double anchorX_ = 0, anchorY_ = 0;
  int wheelRemainder_ = 0;

  int framesLeft_ = 0;
  std::function<void()> lastFrameShown_;
};
