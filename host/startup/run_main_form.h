// The whole entry point of a program whose window is one form:
//
//   int main(int argc, char** argv) { return host::RunMainForm<TMainForm>("hello", argc, argv); }
//
// Takes the options every program has (program_options.h: --frames N,
// --output FILE.png, --help), installs the display driver (the headless one
// with --output), makes the application, creates the form from its resource
// (the text form built in with glpanel_add_form) and runs the message loop
// until the form is closed. Programs that need more (options of their own,
// several forms) make the same calls themselves.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "Forms.h"
#include "GLPanel.h"
#include "message_text.h"
#include "host_startup.h"
#include "program_options.h"

namespace host {

// Counts the frames the form's first panel presents (its OnRender runs),
// asking for the next one after each; after the last one it calls
// LastFrameShown and closes the form through its normal close path. When the
// application falls idle headless with frames still to come, none will come:
// it ends the loop.
class TFrameLimit : public vcl::TObject {
 public:
  TFrameLimit(vcl::TForm& form, TGLPanel& panel, int frames, bool headless)
      : form_(form), panel_(panel), remaining_(frames), render_(panel.OnRender) {
    panel.OnRender = vcl::TNotifyEvent::Bind<&TFrameLimit::Render>(this);
    if (headless) vcl::Application->OnIdle = vcl::TIdleEvent::Bind<&TFrameLimit::Idle>(this);
  }
  std::function<void(HWND form)> LastFrameShown;
  bool NeverShown() const { return neverShown_; }

 private:
  void Render(vcl::TObject* sender) {
    if (render_) render_(sender);
    if (--remaining_ == 0) {
      if (LastFrameShown) LastFrameShown(form_.Handle());
      PostMessage(form_.Handle(), WM_CLOSE, 0, 0);
    } else if (remaining_ > 0) {
      panel_.Invalidate();
    }
  }
  void Idle(vcl::TObject*, bool&) {
    if (remaining_ <= 0 || neverShown_) return;
    neverShown_ = true;
    vcl::Application->Terminate();
  }

  vcl::TForm& form_;
  TGLPanel& panel_;
  int remaining_;
  vcl::TNotifyEvent render_;
  bool neverShown_ = false;
};

// Returns the program's exit status: 0 once the form was closed (and, with
// --output, its picture written); 2 with a line on stderr for a bad option or
// when no display is reachable; 1 when the display was lost, the picture
// could not be written or no frame was drawn for it, or an exception escaped
// (shown in an error box first, a line on stderr headless).
template <class TMainForm>
int RunMainForm(const char* programName, const ProgramOptions& options) {
  std::string error;
  if (!(options.Headless() ? StartHeadlessDriver(&error) : StartDisplayDriver(&error))) {
    PrintMessageLine(programName, DriverStartFailure(options, error));
    return 2;
  }
  int result = 0;
  std::string outputError;
  {
    std::unique_ptr<TFrameLimit> frameLimit;  // outlives the form that calls it
    vcl::TApplication application(nullptr);
    vcl::Application = &application;
    try {
      application.Initialize();
      TMainForm* form = nullptr;
      application.CreateForm(form);
      const int frames = options.frames ? options.frames : options.Headless() ? 1 : 0;
      if (frames > 0) {
        TGLPanel* panel = nullptr;
        for (vcl::TComponent* component : form->Components())
          if (!panel) panel = dynamic_cast<TGLPanel*>(component);
        if (!panel) throw vcl::Exception("--frames and --output count the frames of a TGLPanel; the form has none");
        frameLimit = std::make_unique<TFrameLimit>(*form, *panel, frames, options.Headless());
        if (options.Headless())
          frameLimit->LastFrameShown = [&](HWND shown) {
            if (!SaveClientAreaPng(shown, options.output, &outputError) && outputError.empty())
              outputError = "could not write " + options.output;
          };
      }
      application.Run();
      if (application.WindowSystemLost()) result = 1;  // the driver has said why
      if (frameLimit && frameLimit->NeverShown()) outputError = "no frame was drawn; " + options.output + " not written";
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
  if (!outputError.empty()) {
    PrintMessageLine(programName, outputError);
    return 1;
  }
  return result;
}

// The same, with the options parsed from the command line first: the
// program takes no arguments besides them.
template <class TMainForm>
int RunMainForm(const char* programName, int argc, const char* const* argv) {
  ProgramOptions options;
  if (const int status = ParseProgramOptions(argc, argv, ProgramDescription{programName}, &options); status >= 0)
    return status;
  return RunMainForm<TMainForm>(programName, options);
}

// With no command line: on the display, until the form is closed.
template <class TMainForm>
int RunMainForm(const char* programName) {
  return RunMainForm<TMainForm>(programName, ProgramOptions{});
}

}  // namespace host
