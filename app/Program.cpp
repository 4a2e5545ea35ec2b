#include "Program.h"

#include <memory>

#include "Unit1.h"

namespace {

// Closes the main form through its normal close path after a number of
// presented frames, asking for the next frame after each one until then.
class TFrameLimit : public vcl::TObject {
 public:
  TFrameLimit(TForm1& form, int frames, std::function<void(HWND)> lastFrameShown)
      : form_(form), remaining_(frames), render_(form.GLPanel1->OnRender),
        lastFrameShown_(std::move(lastFrameShown)) {
    form.GLPanel1->OnRender = vcl::TNotifyEvent::Bind<&TFrameLimit::Render>(this);
  }

  // The application is idle: with frames still to show and nothing more to
  // come (see TProgramOptions), none will come.
  void Idle(vcl::TObject*, bool&) {
    if (remaining_ <= 0 || neverShown_) return;
    neverShown_ = true;
    vcl::Application->Terminate();
  }
  bool NeverShown() const { return neverShown_; }

  void Render(vcl::TObject* sender) {
    if (render_) render_(sender);
    if (--remaining_ == 0) {
      if (lastFrameShown_) lastFrameShown_(form_.Handle());
      PostMessage(form_.Handle(), WM_CLOSE, 0, 0);
    }
    else if (remaining_ > 0)
      form_.GLPanel1->Invalidate();
  }

 private:
  TForm1& form_;
  int remaining_;
  vcl::TNotifyEvent render_;
  std::function<void(HWND)> lastFrameShown_;
  bool neverShown_ = false;
};

}  // namespace

int RunProgram(const TProgramOptions& options) {
  std::unique_ptr<TFrameLimit> frameLimit;  // outlives the form that calls it
  vcl::TApplication application(nullptr);
  vcl::Application = &application;
  int result = 0;
  try {
    application.Initialize();
    application.CreateForm(Form1);
    Form1->SetModel(options.model);
    if (options.frames > 0) {
      frameLimit = std::make_unique<TFrameLimit>(*Form1, options.frames, options.lastFrameShown);
      if (options.lastFrameNeverShown) application.OnIdle = vcl::TIdleEvent::Bind<&TFrameLimit::Idle>(frameLimit.get());
    }
    application.Run();
    if (application.WindowSystemLost()) result = 1;  // the driver has said why
    if (frameLimit && frameLimit->NeverShown()) {
      options.lastFrameNeverShown();
      result = 1;
    }
  } catch (const vcl::Exception& error) {
    application.ShowException(error);
    result = 1;
  } catch (...) {
    application.ShowException(vcl::EUnknownException());
    result = 1;
  }
  Form1 = nullptr;  // the application destroys its forms, windows first
  return result;
}
