// context-probe: a form with one TGLContextPanel whose context options come
// from the command line, written into the form's text as a form file sets
// them, for the Wine suite to see what the real WGL gives the panel.
//
//   context-probe [PROPERTY=VALUE...]     e.g. ContextMajorVersion=3 StencilBits=8
//
// With the panel's context current in its first frame, it asks the GL itself
// and prints one line each:
//
//   GL_VERSION <the GL's version text>
//   version MAJOR.MINOR              (GL_MAJOR_VERSION, GL_MINOR_VERSION)
//   profile core|compatibility|none  (GL_CONTEXT_PROFILE_MASK)
//   stencil N                        (the default framebuffer's stencil size)
//   samples N                        (GL_SAMPLES)
//   swap interval N                  (wglGetSwapIntervalEXT; -1 without it)
//   obtained MAJOR.MINOR PROFILE stencil N samples N swap interval N   (ContextObtained)
//
// and exits 0. A context the panel could not make: the message box it shows
// is read and closed by the program itself (nobody is there to press OK),
// and the program prints "message <its text>" and "refused <Property>
// <Requested>: <Reason>" (ContextRefusal) and exits 1. A property the form
// cannot take exits 2.
#include <cstdio>
#include <cstdint>
#include <exception>
#include <string>

#include "Forms.h"
#include "GLPanel.h"
#include "Resources.h"
#include "TypInfo.h"
#include "winapi_wgl.h"

// After the platform API, which settles the window system's names first.
#include <GL/gl.h>
#include <GL/glext.h>

namespace {

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

template <typename Function>
Function EntryPoint(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}

const char* ProfileName(TGLContextProfile profile) {
  return profile == TGLContextProfile::cpCore ? "core" : "compatibility";
}

class TProbeForm : public vcl::TForm {
  VCL_CLASS_INFO()

 public:
  using TForm::TForm;

  TGLContextPanel* Panel = nullptr;
  bool rendered = false;

  void PanelRender(vcl::TObject*) {
    if (rendered) return;
    rendered = true;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    Say(std::string("GL_VERSION ") + (version ? version : "(none)"));
    GLint major = 0, minor = 0, profile = 0, samples = 0, stencil = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    glGetIntegerv(GL_SAMPLES, &samples);
    // GL_STENCIL_BITS is gone from the core profile; the default
    // framebuffer's attachment says it in every profile from 3.0 on.
    if (const auto attachment = EntryPoint<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>(
            "glGetFramebufferAttachmentParameteriv"))
      attachment(GL_DRAW_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
    else
      glGetIntegerv(GL_STENCIL_BITS, &stencil);
    const auto getInterval = EntryPoint<PFNWGLGETSWAPINTERVALEXTPROC>("wglGetSwapIntervalEXT");
    Say("version " + std::to_string(major) + "." + std::to_string(minor));
    Say(std::string("profile ") + ((profile & GL_CONTEXT_CORE_PROFILE_BIT)            ? "core"
                                   : (profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) ? "compatibility"
                                                                                      : "none"));
    Say("stencil " + std::to_string(stencil));
    Say("samples " + std::to_string(samples));
    Say("swap interval " + std::to_string(getInterval ? getInterval() : -1));
    Panel->SwapBuffers();
  }
};

const vcl::TClassInfo& TProbeForm::StaticClassInfo() {
  static const vcl::TClassInfo info = vcl::TClassInfoBuilder<TProbeForm>("TProbeForm", TForm::StaticClassInfo())
                                          .Creatable()
                                          .Field("Panel", &TProbeForm::Panel)
                                          .Method<&TProbeForm::PanelRender>("PanelRender")
                                          .Build();
  return info;
}

// The text of the message box the panel shows when it cannot make its
// context, read as the box opens; the box is then closed as OK would.
std::string messageBoxText;
HHOOK messageBoxHook = nullptr;

LRESULT CALLBACK CloseMessageBox(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    const HWND box = reinterpret_cast<HWND>(wParam);
    char className[16] = {};
    GetClassNameA(box, className, sizeof className);
    if (std::string(className) == "#32770") {  // the dialog class a message box is made of
      char text[512] = {};
      GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // the box's text is its static of id -1
      messageBoxText = text;
      PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
  }
  return CallNextHookEx(messageBoxHook, code, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  std::string form =
      "object ProbeForm: TProbeForm\n  Left = 100\n  Top = 100\n  Width = 328\n  Height = 267\n"
      "  Caption = 'Context probe'\n  object Panel: TGLContextPanel\n    Left = 0\n    Top = 0\n"
      "    Width = 320\n    Height = 240\n    OnRender = PanelRender\n";
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const auto equals = option.find('=');
    if (equals == std::string::npos || equals == 0) {
      std::fprintf(stderr, "context-probe: '%s' is not PROPERTY=VALUE\n", option.c_str());
      return 2;
    }
    form += "    " + option.substr(0, equals) + " = " + option.substr(equals + 1) + "\n";
  }
  form += "  end\nend\n";
  vcl::RegisterResource("TPROBEFORM", {reinterpret_cast<const std::uint8_t*>(form.data()), form.size()});
  messageBoxHook = SetWindowsHookExA(WH_CBT, CloseMessageBox, nullptr, GetCurrentThreadId());

  int result = 0;
  {
    vcl::TApplication application(nullptr);
    vcl::Application = &application;
    try {
      application.Initialize();
      TProbeForm* probe = nullptr;
      application.CreateForm(probe);
      probe->Show();
      UpdateWindow(probe->Panel->Handle());
      // The first frame, or none when the context was refused.
      for (MSG msg; !probe->rendered && probe->Panel->RenderingContext() && GetMessageA(&msg, nullptr, 0, 0);)
        DispatchMessageA(&msg);
      if (probe->rendered) {
        const TGLContextInfo got = probe->Panel->ContextObtained();
        Say("obtained " + std::to_string(got.MajorVersion) + "." + std::to_string(got.MinorVersion) + " " +
            ProfileName(got.Profile) + " stencil " + std::to_string(got.StencilBits) + " samples " +
            std::to_string(got.Samples) + " swap interval " + std::to_string(got.SwapInterval));
      } else {
        const TGLContextRefusal& refusal = probe->Panel->ContextRefusal();
        Say("message " + messageBoxText);
        Say("refused " + refusal.Property + " " + refusal.Requested + ": " + refusal.Reason);
        result = 1;
      }
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "context-probe: %s\n", failure.what());
      result = 2;
    }
  }
  vcl::Application = nullptr;
  if (messageBoxHook) UnhookWindowsHookEx(messageBoxHook);
  return result;
}
