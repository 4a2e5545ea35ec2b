// The main form: one OpenGL panel, and the three handlers that are the whole
// scene — a flat red triangle mesh on black under an orthographic projection
// that follows the panel's shape in whole units.
#pragma once

#include "Forms.h"
#include "GLPanel.h"
#include "Mesh.h"

class TForm1 : public vcl::TForm {
  VCL_CLASS_INFO()

 public:
  explicit TForm1(vcl::TComponent* owner) : TForm(owner) {}

  // Published: the form resource's GLPanel1 is stored here.
  TGLPanel* GLPanel1 = nullptr;

  // Published handlers, bound by name from the form resource.
  void GLPanel1Setup(vcl::TObject* sender);
  void GLPanel1Resize(vcl::TObject* sender);
  void GLPanel1Render(vcl::TObject* sender);

  // The model drawn between the clear and the swap; null draws nothing there.
  // The form does not own it.
  void SetModel(const TMeshModel* model) { model_ = model; }
  const TMeshModel* Model() const { return model_; }

 private:
  const TMeshModel* model_ = nullptr;
};

extern TForm1* Form1;
