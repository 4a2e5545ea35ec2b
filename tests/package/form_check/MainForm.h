// The form class in a header next to its form file, as the build's check
// finds it. Its handlers are private: the check may name them all the same.
#pragma once

#include <glpanel/GLPanel.h>
#include <glpanel/ExtCtrls.h>
#include <glpanel/Forms.h>
#include <glpanel/TypInfo.h>

class TMainForm : public vcl::TForm {
  VCL_CLASS_INFO()
 public:
  using TForm::TForm;
  TGLPanel* Panel = nullptr;
  // No field for Status: the form makes the timer all the same.

 private:
  void PanelRender(vcl::TObject*) {}
  void PanelMouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) {}
  void StatusTimer(vcl::TObject*) {}
};
