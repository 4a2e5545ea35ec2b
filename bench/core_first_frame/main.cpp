// The program core_first_frame_bench starts: a form whose panel presents one
// frame (a clear) and closes. With --core the panel asks for an OpenGL 3.3
// core context (set in code before the window is made, so the context is
// made once); without it, the default context, as TGLPanel always made it.
#include <cstring>
#include <string>

#include <GL/gl.h>

#include <glpanel/Forms.h>
#include <glpanel/GLPanel.h>
#include <glpanel/TypInfo.h>
#include <glpanel/platform_driver.h>
#include <glpanel/host_startup.h>

class TFirstFrameForm : public vcl::TForm {
  VCL_CLASS_INFO()
 public:
  using TForm::TForm;
  TGLContextPanel* Panel = nullptr;
  void PanelRender(vcl::TObject*) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Panel->SwapBuffers();
    Close();
  }
};

const vcl::TClassInfo& TFirstFrameForm::StaticClassInfo() {
  static const vcl::TClassInfo info =
      vcl::TClassInfoBuilder<TFirstFrameForm>("TFirstFrameForm", TForm::StaticClassInfo())
          .Creatable()
          .Field("Panel", &TFirstFrameForm::Panel)
          .Method<&TFirstFrameForm::PanelRender>("PanelRender")
          .Build();
  return info;
}

int main(int argc, char** argv) {
  const bool core = argc > 1 && std::strcmp(argv[1], "--core") == 0;
  std::string error;
  if (!host::StartDisplayDriver(&error)) return 2;
  int result = 0;
  {
    vcl::TApplication application(nullptr);
    vcl::Application = &application;
    application.Initialize();
    TFirstFrameForm* form = nullptr;
    application.CreateForm(form);
    if (core) {
      form->Panel->SetContextMajorVersion(3);
      form->Panel->SetContextMinorVersion(3);
      form->Panel->SetContextProfile(TGLContextProfile::cpCore);
    }
    form->Show();
    if (form->Panel->ContextRefusal().Refused()) result = 1;
    else application.Run();
  }
  host::StopDriver();
  return result;
}
