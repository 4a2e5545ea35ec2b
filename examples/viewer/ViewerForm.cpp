/*
 * Handles the viewer window's events by changing a small view state (rotation, zoom and centre)
 * and asking the panel to repaint. PanelRender alone turns that state into matrices, has the
 * renderer draw and swaps the buffers. SceneX and SceneY map pixels to scene positions using the
 * same state, so dragging and zooming agree with the picture. PanelSetup prepares each new
 * context, and PanelResize sets the extents that both the mapping and the projection use. A
 * failure in the renderer is kept and ends the application's loop.
 */
#include "ViewerForm.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <glpanel/TypInfo.h>

namespace {
constexpr double kTrackballRadius = 9;  // the fitted model's largest half extent
constexpr double kZoomStep = 1.25;      // per wheel step (WHEEL_DELTA)
constexpr int kWheelDelta = 120;
constexpr double kSpinDegrees = 2;      // per timer tick, about the vertical axis
// 9·√3 is about 15.6, so at 20 no rotation pushes a corner through the near or far plane.
constexpr double kDepth = 20;           // the fitted model's corners reach 9·√3 from its centre
constexpr double kModelCentreZ = -11;   // where the OBJ loader and the built-in mesh put the centre
}  // namespace

// The strings are the names the form resource binds by, so renaming a member or handler means
// keeping its string in step with the resource.
const vcl::TClassInfo& TViewerForm::StaticClassInfo() {
  static const vcl::TClassInfo info =
      vcl::TClassInfoBuilder<TViewerForm>("TViewerForm", TForm::StaticClassInfo())
          .Creatable()
          .Field("Panel", &TViewerForm::Panel)
          .Field("SpinTimer", &TViewerForm::SpinTimer)
          .Method<&TViewerForm::PanelSetup>("PanelSetup")
          .Method<&TViewerForm::PanelResize>("PanelResize")
          .Method<&TViewerForm::PanelRender>("PanelRender")
          .Method<&TViewerForm::PanelMouseDown>("PanelMouseDown")
          .Method<&TViewerForm::PanelMouseMove>("PanelMouseMove")
          .Method<&TViewerForm::PanelMouseUp>("PanelMouseUp")
          .Method<&TViewerForm::PanelDblClick>("PanelDblClick")
          .Method<&TViewerForm::FormKeyDown>("FormKeyDown")
          .Method<&TViewerForm::FormMouseWheel>("FormMouseWheel")
          .Method<&TViewerForm::SpinTimerTimer>("SpinTimerTimer")
          .Build();
  return info;
}

void TViewerForm::SetModel(const TMeshModel* model, const std::string& name) {
  renderer_.SetModel(model);
  const std::int32_t count = model ? model->TriangleCount() : 0;
  SetCaption(name + " - " + std::to_string(count) + (count == 1 ? " triangle" : " triangles") +
             " - glpanel-viewer");
  // Panel is null until the form resource fills it in.
  if (Panel) Panel->Invalidate();
}

void TViewerForm::CloseAfterFrames(int frames, std::function<void()> lastFrameShown) {
  // With 0 frames the countdown never starts and the window stays open.
  framesLeft_ = frames;
  lastFrameShown_ = std::move(lastFrameShown);
}

void TViewerForm::ResetView() {
  rotation_ = {};
  zoom_ = 1;
  centreX_ = centreY_ = 0;
  Panel->Invalidate();
}

void TViewerForm::PanelSetup(vcl::TObject*) {
  // This state belongs to the context, so it is set again for each new one.
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_DEPTH_TEST);
  std::string error;
  if (!renderer_.Setup(&error)) Fail(error);
  if (OnContextReady) OnContextReady();
}

void TViewerForm::Fail(const std::string& error) {
  // Only the first error is kept, as later ones may merely follow from it.
  if (failure_.empty()) failure_ = error;
  vcl::Application->Terminate();  // the program reports it once the loop ends
}

namespace {
// 10·a/b truncated, as the demo's projection has it: the shorter axis spans
// -10..10 and the longer one whole units.
std::int32_t TenTimesRatio(std::int32_t a, std::int32_t b) {
  // For 800 by 600 this is 8000 / 600 = 13, not 13.33. The unsigned multiplication avoids signed
  // overflow; b must not be 0.
  return static_cast<std::int32_t>(10u * static_cast<std::uint32_t>(a)) / b;
}
}  // namespace

void TViewerForm::PanelResize(vcl::TObject*) {
  // At least 1 each way, so that a collapsed panel does not divide by zero.
  const std::int32_t w = std::max(Panel->GetWidth(), 1), h = std::max(Panel->GetHeight(), 1);
  glViewport(0, 0, w, h);
  halfWidth_ = h < w ? TenTimesRatio(w, h) : 10;
  halfHeight_ = h < w ? 10 : TenTimesRatio(h, w);
}

// The scene position at the centre of pixel (x, y).
double TViewerForm::SceneX(int x) const {
  const int w = std::max(Panel->GetWidth(), 1);
  // The 0.5 takes the pixel's centre. In a panel 800 wide with half width 13 at zoom 1, pixel 0
  // lies at -399.5 · 26 / 800, about -12.98.
  return centreX_ + (x + 0.5 - w / 2.0) * (2 * halfWidth_ / zoom_) / w;
}

double TViewerForm::SceneY(int y) const {
  const int h = std::max(Panel->GetHeight(), 1);
  // Subtracted, because pixel rows count downward while the scene's y points up.
  return centreY_ - (y + 0.5 - h / 2.0) * (2 * halfHeight_ / zoom_) / h;
}

void TViewerForm::PanelRender(vcl::TObject*) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The view: an orthographic projection of the scene's window around the
  // centre, and the model turned about its centre (which sits at z = -11).
  const double w = halfWidth_ / zoom_, h = halfHeight_ / zoom_;
  const double left = centreX_ - w, right = centreX_ + w, bottom = centreY_ - h, top = centreY_ + h;
  // Written column by column. The negative z scale gives points nearer the viewer the smaller
  // depth, as the depth test expects.
  const double projection[16] = {2 / (right - left), 0, 0, 0,
                                 0, 2 / (top - bottom), 0, 0,
                                 0, 0, -1 / kDepth, 0,
                                 -(right + left) / (right - left), -(top + bottom) / (top - bottom), 0, 1};
  double turn[16];
  rotation_.ToMatrix(turn);
  // Moves the model's centre to the origin before the turn: subtracting (0, 0, -11) first equals
  // adding 11 times the turned z axis afterwards.
  turn[12] = turn[8] * -kModelCentreZ, turn[13] = turn[9] * -kModelCentreZ, turn[14] = turn[10] * -kModelCentreZ;
  float modelViewProjection[16], normalRotation[9];
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      // Projection times turn, so a vertex is turned first and projected second.
      for (int k = 0; k < 4; ++k) sum += projection[4 * k + row] * turn[4 * column + k];
      modelViewProjection[4 * column + row] = static_cast<float>(sum);
    }
  // The upper 3 by 3 part is a pure rotation, so it can turn normals as it stands.
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 3; ++row) normalRotation[3 * column + row] = static_cast<float>(turn[4 * column + row]);
  std::string error;
  if (!renderer_.Draw(modelViewProjection, normalRotation, TMeshLighting{}, &error)) {
    Fail(error);
    return;
  }
  Panel->SwapBuffers();
  // Counted only after the swap, so a failed draw is not a frame. From 3, two frames ask for
  // another repaint and the third calls back and closes.
  if (framesLeft_ > 0 && --framesLeft_ == 0) {
    if (lastFrameShown_) lastFrameShown_();
    Close();
  } else if (framesLeft_ > 0) {
    Panel->Invalidate();
  }
}

void TViewerForm::PanelMouseDown(vcl::TObject*, vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) {
  if (shift & vcl::ssDouble) return;  // the double-click's second press: the reset is done
  if (button == vcl::TMouseButton::mbLeft) {
    drag_ = TDrag::Turn;
    dragFrom_ = SpherePoint(SceneX(x), SceneY(y), kTrackballRadius);
    // The rotation at the press is kept so that each move starts from it again.
    rotationAtDrag_ = rotation_;
  } else if (button == vcl::TMouseButton::mbRight) {
    drag_ = TDrag::Move;
    anchorX_ = SceneX(x);
    anchorY_ = SceneY(y);
  }
}

// A turn is worked out from the press, not from the last move, so rounding does not build up and
// returning to the start restores the rotation. A pan shifts the centre by the gap between the
// anchor and the pointer's present scene position; SceneX already includes the centre, so the gap
// closes exactly.
void TViewerForm::PanelMouseMove(vcl::TObject*, vcl::TShiftState, int x, int y) {
  if (drag_ == TDrag::Turn) {
    const TVec3 to = SpherePoint(SceneX(x), SceneY(y), kTrackballRadius);
    rotation_ = (RotationBetween(dragFrom_, to) * rotationAtDrag_).Normalized();
  } else if (drag_ == TDrag::Move) {
    // Whatever is under the pointer now is moved to where the drag began.
    centreX_ += anchorX_ - SceneX(x);
    centreY_ += anchorY_ - SceneY(y);
  } else {
    return;
  }
  Panel->Invalidate();
}

void TViewerForm::PanelMouseUp(vcl::TObject* sender, vcl::TMouseButton button, vcl::TShiftState shift, int x,
                               int y) {
  const bool ends = (button == vcl::TMouseButton::mbLeft && drag_ == TDrag::Turn) ||
                    (button == vcl::TMouseButton::mbRight && drag_ == TDrag::Move);
  if (!ends) return;
  // Applies the final position while drag_ is still set; once it is None, PanelMouseMove returns
  // at once.
  PanelMouseMove(sender, shift, x, y);
  drag_ = TDrag::None;
}

void TViewerForm::PanelDblClick(vcl::TObject*) {
  // Ends any drag first, so that a following move cannot turn or shift the view just reset.
  drag_ = TDrag::None;
  ResetView();
}

void TViewerForm::FormKeyDown(vcl::TObject*, unsigned short& key, vcl::TShiftState) {
  if (key == VK_SPACE) {
    SpinTimer->SetEnabled(!SpinTimer->GetEnabled());
    // A zero key tells the form that the key has been dealt with.
    key = 0;
  } else if (key == VK_ESCAPE) {
    key = 0;
    Close();
  }
}

void TViewerForm::FormMouseWheel(vcl::TObject*, vcl::TShiftState, int delta, vcl::TPoint mousePos,
                                 bool& handled) {
  handled = true;
  wheelRemainder_ += delta;
  const int steps = wheelRemainder_ / kWheelDelta;  // finer wheels add up to whole steps
  if (steps == 0) return;
  // Keeps the rest with its sign: three deltas of 50 make one step and leave 30.
  wheelRemainder_ -= steps * kWheelDelta;
  POINT at{mousePos.X, mousePos.Y};
  // The wheel event gives screen coordinates, while SceneX and SceneY take the panel's own.
  ScreenToClient(Panel->Handle(), &at);
  // The scene point under the pointer stays there.
  const double x = SceneX(at.x), y = SceneY(at.y);
  const double factor = std::pow(kZoomStep, steps);
  const double zoom = std::clamp(zoom_ * factor, 1e-3, 1e4);
  // Uses the old zoom_ and the clamped new one, so at a limit the centre stays put. With x = 5,
  // centre 0 and zoom going from 1 to 1.25, the centre becomes 5 - 5 · 0.8 = 1.
  centreX_ = x - (x - centreX_) * zoom_ / zoom;
  centreY_ = y - (y - centreY_) * zoom_ / zoom;
  zoom_ = zoom;
  Panel->Invalidate();
}

void TViewerForm::SpinTimerTimer(vcl::TObject*) {
  // Multiplying on the left spins about the screen's vertical axis, whatever way the model is
  // turned. Normalizing keeps rounding from building up over many ticks.
  rotation_ = (AxisAngle({0, 1, 0}, kSpinDegrees) * rotation_).Normalized();
  Panel->Invalidate();
}
