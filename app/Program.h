// The program's entry, apart from its command line (main.cpp) and the main
// form (Unit1): the options it runs with and the frame limit.
#pragma once

#include <functional>

#include "Mesh.h"
#include "winapi.h"

// The program's entry: initializes the application, creates the main form
// from its resource, shows the model and runs until the form is closed. An
// exception that escapes is shown in an error box; the result is then 1.
struct TProgramOptions {
  const TMeshModel* model = nullptr;
  int frames = 0;  // close the main form after this many presented frames; 0: run until closed
  // Called with the main form's window once the last of those frames is presented.
  std::function<void(HWND form)> lastFrameShown;
  // Headless, where nothing comes from outside, a program that has nothing
  // more to do before its last frame is shown will never show it (no frame
  // could be drawn): it then calls this and ends with 1. Unset, it waits
  // (with a display the user may still close the window).
  std::function<void()> lastFrameNeverShown;
};
int RunProgram(const TProgramOptions& options);
