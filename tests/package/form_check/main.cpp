/*
 * Registers the form's class under the names looked up at run time, creates the form on a headless
 * driver and reports by exit code whether its panel and timer were made.
 */
#include "MainForm.h"
#include <glpanel/host_startup.h>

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

// Loads the form: the panel in its field, the timer found by name.
int main() {
  std::string error;
  if (!host::StartHeadlessDriver(&error)) return 2;
  int result = 1;
  {
    // The block destroys the application before StopDriver runs.
    vcl::TApplication application(nullptr);
    TMainForm* form = nullptr;
    application.CreateForm(form);
    if (form->Panel && form->FindComponent("Status")) result = 0;
  }
  host::StopDriver();
  return result;
}
