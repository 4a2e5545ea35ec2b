#include "MainForm.h"

const vcl::TClassInfo& TMainForm::StaticClassInfo() {
  static const vcl::TClassInfo info = vcl::TClassInfoBuilder<TMainForm>("TMainForm", TForm::StaticClassInfo())
      .Creatable()
      .Field("Panel", &TMainForm::Panel)
      .Method<&TMainForm::PanelRender>("PanelRender")
      .Method<&TMainForm::PanelMouseDown>("PanelMouseDown")
      .Method<&TMainForm::StatusTimer>("StatusTimer")
      .Build();
  return info;
}

int main() {
  vcl::TApplication application(nullptr);
  TMainForm* form = nullptr;
  application.CreateForm(form);  // no driver needed: nothing is shown
  return form->Panel && form->FindComponent("Status") ? 0 : 1;
}
