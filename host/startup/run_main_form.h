// The whole entry point of a program whose window is one form:
//
//   int main() { return host::RunMainForm<TMainForm>("hello"); }
//
// Installs the display driver, makes the application, creates the form from
// its resource (the text form built in with glpanel_add_form) and runs the
// message loop until the form is closed. Programs that need more (command
// lines, a headless picture, several forms) make the same calls themselves.
#pragma once

#include <exception>
#include <string>

#include "Forms.h"
#include "message_text.h"
#include "host_startup.h"

namespace host {

// Returns the program's exit status: 0 once the form was closed; 2 with a
// line on stderr when no display is reachable; 1 when the display was lost
// or an exception escaped (shown in an error box first).
template <class TMainForm>
int RunMainForm(const char* programName) {
  std::string error;
  if (!StartDisplayDriver(&error)) {
    PrintMessageLine(programName, "no display reachable (" + error + ")");
    return 2;
  }
  int result = 0;
  {
    vcl::TApplication application(nullptr);
    vcl::Application = &application;
    try {
      application.Initialize();
      TMainForm* form = nullptr;
      application.CreateForm(form);
      application.Run();
      if (application.WindowSystemLost()) result = 1;  // the driver has said why
    } catch (const std::exception& failure) {
      application.ShowException(failure);
      result = 1;
    } catch (...) {
      application.ShowException(vcl::EUnknownException());
      result = 1;
    }
    vcl::Application = nullptr;
  }
  StopDriver();
  return result;
}

}  // namespace host
