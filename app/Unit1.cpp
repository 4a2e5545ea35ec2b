#include "Unit1.h"

#include <GL/gl.h>

#include <cstdint>

#include "TypInfo.h"

TForm1* Form1 = nullptr;

const vcl::TClassInfo& TForm1::StaticClassInfo() {
  static const vcl::TClassInfo info =
      vcl::TClassInfoBuilder<TForm1>("TForm1", TForm::StaticClassInfo())
          .Creatable()
          .Field("GLPanel1", &TForm1::GLPanel1)
          .Method<&TForm1::GLPanel1Setup>("GLPanel1Setup")
          .Method<&TForm1::GLPanel1Resize>("GLPanel1Resize")
          .Method<&TForm1::GLPanel1Render>("GLPanel1Render")
          .Build();
  return info;
}

void TForm1::GLPanel1Setup(vcl::TObject*) {
  glShadeModel(GL_SMOOTH);
  glClearDepth(1.0);
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glEnable(GL_DEPTH_TEST);
  glClearColor(0, 0, 0, 1);
}

namespace {
// 10·a/b in 32-bit integer arithmetic, the product first and the quotient
// truncated toward zero, so the longer axis spans whole units. The product
// wraps as 32-bit arithmetic does instead of being undefined.
std::int32_t TenTimesRatio(std::int32_t a, std::int32_t b) {
  const auto product = static_cast<std::int32_t>(10u * static_cast<std::uint32_t>(a));
  return product / b;
}
}  // namespace

void TForm1::GLPanel1Resize(vcl::TObject*) {
  std::int32_t w = GLPanel1->GetWidth();
  std::int32_t h = GLPanel1->GetHeight();
  if (h == 0) h = 1;
  if (w == 0) w = 1;
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (h < w) {
    const double half = TenTimesRatio(w, h);
    glOrtho(-half, half, -10, 10, -10, 10);
  } else {
    const double half = TenTimesRatio(h, w);
    glOrtho(-10, 10, -half, half, -10, 10);
  }
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

namespace {
constexpr std::int32_t kPrefetchAhead = 8;
}  // namespace

void TForm1::GLPanel1Render(vcl::TObject*) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();  // the model-view matrix: GLPanel1Resize leaves it current
  glTranslatef(0, 0, 11);
  glColor4f(1, 0, 0, 0.5);  // blending stays off: the triangles are opaque red
  if (model_) {
    const float* positions = model_->Positions.data();
    const TMeshTriangle* triangles = model_->Triangles.data();
    for (const TMeshGroup* group = model_->Groups; group; group = group->Next) {
      const std::int32_t* numbers = group->Triangles;
      const std::int32_t count = group->TriangleCount;
      glBegin(GL_TRIANGLES);
      for (std::int32_t i = 0; i < count; ++i) {
        // Each triangle's record is a cache miss by the time the GL calls
        // for the one before it return; asking for it a few ahead hides that.
        if (i + kPrefetchAhead < count) __builtin_prefetch(&triangles[numbers[i + kPrefetchAhead]]);
        const TMeshTriangle& triangle = triangles[numbers[i]];
        for (std::int32_t vertex : triangle.Vertices) glVertex3fv(positions + 3 * vertex);
      }
      glEnd();
    }
  }
  GLPanel1->SwapBuffers();
}
