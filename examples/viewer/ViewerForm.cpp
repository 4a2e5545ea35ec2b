#include "ViewerForm.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "TypInfo.h"

namespace {
constexpr double kTrackballRadius = 9;  // the fitted model's largest half extent
constexpr double kZoomStep = 1.25;      // per wheel step (WHEEL_DELTA)
constexpr int kWheelDelta = 120;
constexpr double kSpinDegrees = 2;      // per timer tick, about the vertical axis
constexpr double kDepth = 20;           // the fitted model's corners reach 9·√3 from its centre
constexpr double kModelCentreZ = -11;   // where the OBJ loader and the built-in mesh put the centre
}  // namespace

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
  model_ = model;
  faceNormals_.assign(3 * static_cast<std::size_t>(model ? model->TriangleCount() : 0), 0.f);
  if (model) {
    const float* p = model->Positions.data();
    for (std::int32_t t = 0; t < model->TriangleCount(); ++t) {
      const std::int32_t* v = model->Triangles[t].Vertices;
      const float *a = p + 3 * v[0], *b = p + 3 * v[1], *c = p + 3 * v[2];
      const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
      const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (length > 0) {
        for (float& each : n) each /= length;
      } else {
        n[0] = n[1] = 0, n[2] = 1;  // a degenerate triangle covers no pixels anyway
      }
      std::copy(n, n + 3, faceNormals_.begin() + 3 * t);
    }
  }
  const std::int32_t count = model ? model->TriangleCount() : 0;
  SetCaption(name + " - " + std::to_string(count) + (count == 1 ? " triangle" : " triangles") +
             " - glpanel-viewer");
  if (Panel) Panel->Invalidate();
}

void TViewerForm::CloseAfterFrames(int frames, std::function<void()> lastFrameShown) {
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
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_DEPTH_TEST);
  // One white light from the upper left in front, fixed to the eye; the
  // material follows glColor, both sides lit (models need not wind consistently).
  const GLfloat ambient[] = {0.18f, 0.18f, 0.18f, 1};
  const GLfloat white[] = {1, 1, 1, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHTING);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  glShadeModel(GL_FLAT);
}

namespace {
// 10·a/b truncated, as the demo's projection has it: the shorter axis spans
// -10..10 and the longer one whole units.
std::int32_t TenTimesRatio(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(10u * static_cast<std::uint32_t>(a)) / b;
}
}  // namespace

void TViewerForm::PanelResize(vcl::TObject*) {
  const std::int32_t w = std::max(Panel->GetWidth(), 1), h = std::max(Panel->GetHeight(), 1);
  glViewport(0, 0, w, h);
  halfWidth_ = h < w ? TenTimesRatio(w, h) : 10;
  halfHeight_ = h < w ? 10 : TenTimesRatio(h, w);
}

// The scene position at the centre of pixel (x, y).
double TViewerForm::SceneX(int x) const {
  const int w = std::max(Panel->GetWidth(), 1);
  return centreX_ + (x + 0.5 - w / 2.0) * (2 * halfWidth_ / zoom_) / w;
}

double TViewerForm::SceneY(int y) const {
  const int h = std::max(Panel->GetHeight(), 1);
  return centreY_ - (y + 0.5 - h / 2.0) * (2 * halfHeight_ / zoom_) / h;
}

namespace {
constexpr std::int32_t kPrefetchAhead = 8;
}  // namespace

void TViewerForm::PanelRender(vcl::TObject*) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const double w = halfWidth_ / zoom_, h = halfHeight_ / zoom_;
  glOrtho(centreX_ - w, centreX_ + w, centreY_ - h, centreY_ + h, -kDepth, kDepth);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const GLfloat towardLight[] = {-0.35f, 0.5f, 0.8f, 0};  // a direction: set in eye space
  glLightfv(GL_LIGHT0, GL_POSITION, towardLight);
  double turn[16];
  rotation_.ToMatrix(turn);
  glMultMatrixd(turn);
  glTranslated(0, 0, -kModelCentreZ);
  glColor3f(0.85f, 0.32f, 0.25f);
  if (model_) {
    const float* positions = model_->Positions.data();
    const float* normals = faceNormals_.data();
    const TMeshTriangle* triangles = model_->Triangles.data();
    for (const TMeshGroup* group = model_->Groups; group; group = group->Next) {
      const std::int32_t* numbers = group->Triangles;
      const std::int32_t count = group->TriangleCount;
      glBegin(GL_TRIANGLES);
      for (std::int32_t i = 0; i < count; ++i) {
        if (i + kPrefetchAhead < count) __builtin_prefetch(&triangles[numbers[i + kPrefetchAhead]]);
        const std::int32_t t = numbers[i];
        glNormal3fv(normals + 3 * t);
        for (std::int32_t vertex : triangles[t].Vertices) glVertex3fv(positions + 3 * vertex);
      }
      glEnd();
    }
  }
  Panel->SwapBuffers();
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
    rotationAtDrag_ = rotation_;
  } else if (button == vcl::TMouseButton::mbRight) {
    drag_ = TDrag::Move;
    anchorX_ = SceneX(x);
    anchorY_ = SceneY(y);
  }
}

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
  PanelMouseMove(sender, shift, x, y);
  drag_ = TDrag::None;
}

void TViewerForm::PanelDblClick(vcl::TObject*) {
  drag_ = TDrag::None;
  ResetView();
}

void TViewerForm::FormKeyDown(vcl::TObject*, unsigned short& key, vcl::TShiftState) {
  if (key == VK_SPACE) {
    SpinTimer->SetEnabled(!SpinTimer->GetEnabled());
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
  wheelRemainder_ -= steps * kWheelDelta;
  POINT at{mousePos.X, mousePos.Y};
  ScreenToClient(Panel->Handle(), &at);
  // The scene point under the pointer stays there.
  const double x = SceneX(at.x), y = SceneY(at.y);
  const double factor = std::pow(kZoomStep, steps);
  const double zoom = std::clamp(zoom_ * factor, 1e-3, 1e4);
  centreX_ = x - (x - centreX_) * zoom_ / zoom;
  centreY_ = y - (y - centreY_) * zoom_ / zoom;
  zoom_ = zoom;
  Panel->Invalidate();
}

void TViewerForm::SpinTimerTimer(vcl::TObject*) {
  rotation_ = (AxisAngle({0, 1, 0}, kSpinDegrees) * rotation_).Normalized();
  Panel->Invalidate();
}
