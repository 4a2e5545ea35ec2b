// input-probe: a small program for the end-to-end tests of input and time.
// Its form, loaded from a text form stream, holds one panel whose events are
// bound by name, and a timer; the panel draws a red square where the left
// button last went down and a blue one where it last came up, on black (dark
// green after the G key).
//
//   input-probe [--input SCRIPT] [--output FILE.png] [--headless] [--typed]
//
// Without --input it runs until Escape or the window is closed. With
// --input it sends SCRIPT as input through the platform's input functions
// ("move X Y" in the panel's coordinates, "down", "up", "rdown", "rup",
// "wheel N", "key VK" with VK a decimal virtual key, separated by ';'), a
// step at a time with the messages it caused handled in between, and
// starts its timer, which ticks only once the input and the frames it asked
// for are done; at the third tick it writes what the form shows to FILE.png
// (with --output) and closes. --headless runs on the headless driver where
// there is one to choose (on Windows the window system is the only one);
// there it runs an empty script when given none.
// Each event it receives goes to standard output as a line ("tick" for the
// timer, "frame" for each frame shown, "char XXXX" for each UTF-16 code unit
// typed, with --typed), so a test can follow it.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ExtCtrls.h"
#include "Forms.h"
#include "GLPanel.h"
#include "Resources.h"
#include "TypInfo.h"
#include "host_startup.h"

// After the platform API, which settles the window system's names first.
#include <GL/gl.h>

namespace {

constexpr char kProbeForm[] = R"(object ProbeForm: TProbeForm
  Left = 0
  Top = 0
  Width = 328
  Height = 267
  Caption = 'Probe'
  KeyPreview = True
  OnKeyDown = FormKeyDown
  OnKeyPress = FormKeyPress
  OnMouseWheel = FormMouseWheel
  object Panel: TGLPanel
    Left = 0
    Top = 0
    Width = 320
    Height = 240
    Cursor = crCross
    OnRender = PanelRender
    OnResize = PanelResize
    OnClick = PanelClick
    OnMouseDown = PanelMouseDown
    OnMouseMove = PanelMouseMove
    OnMouseUp = PanelMouseUp
  end
  object Clock: TTimer
    Enabled = False
    Interval = 10
    OnTimer = ClockTimer
  end
end
)";

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

const char* ButtonName(vcl::TMouseButton button) {
  return button == vcl::TMouseButton::mbLeft ? "left" : button == vcl::TMouseButton::mbRight ? "right" : "middle";
}

class TProbeForm : public vcl::TForm {
  VCL_CLASS_INFO()

 public:
  explicit TProbeForm(vcl::TComponent* owner) : TForm(owner) {}

  TGLPanel* Panel = nullptr;
  vcl::TTimer* Clock = nullptr;
  std::string output;                  // where the third tick writes the picture, if anywhere
  std::string* outputError = nullptr;  // why it could not

  void PanelResize(vcl::TObject*) {
    glViewport(0, 0, Panel->GetWidth(), Panel->GetHeight());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, Panel->GetWidth(), Panel->GetHeight(), 0, -1, 1);  // the panel's pixels, y down
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }

  void PanelRender(vcl::TObject*) {
    if (green_) glClearColor(0, 0.5f, 0, 1);
    else glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (released_) Square(up_, 0, 0, 1);
    if (pressed_) Square(down_, 1, 0, 0);  // on top of a release at the same place
    Panel->SwapBuffers();
    Say("frame");
  }

  void PanelMouseDown(vcl::TObject*, vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) {
    Say(std::string("down ") + ButtonName(button) + " " + std::to_string(x) + " " + std::to_string(y) +
        ((shift & vcl::ssDouble) ? " double" : ""));
    if (button != vcl::TMouseButton::mbLeft) return;
    pressed_ = true;
    down_ = vcl::TPoint{x, y};
    Panel->Invalidate();
  }

  void PanelMouseMove(vcl::TObject*, vcl::TShiftState shift, int x, int y) {
    if (shift & vcl::ssLeft) Say("drag " + std::to_string(x) + " " + std::to_string(y));
  }

  void PanelMouseUp(vcl::TObject*, vcl::TMouseButton button, vcl::TShiftState, int x, int y) {
    Say(std::string("up ") + ButtonName(button) + " " + std::to_string(x) + " " + std::to_string(y));
    if (button != vcl::TMouseButton::mbLeft) return;
    released_ = true;
    up_ = vcl::TPoint{x, y};
    Panel->Invalidate();
  }

  void PanelClick(vcl::TObject*) { Say("click"); }

  // Timer messages come only when no input, paint or posted message waits,
  // so by the third tick the script's input has been handled and shown.
  void ClockTimer(vcl::TObject*) {
    Say("tick");
    if (++ticks_ < 3) return;
    Clock->SetEnabled(false);
    if (!output.empty()) host::SaveClientAreaPng(Handle(), output, outputError);
    Close();
  }

  void FormKeyDown(vcl::TObject*, unsigned short& key, vcl::TShiftState) {
    Say("key " + std::to_string(key));
    if (key == VK_ESCAPE) Close();
    if (key == 'G') {
      green_ = true;
      Panel->Invalidate();
    }
  }

  bool sayTyped = false;  // --typed

  // Each UTF-16 code unit typed, in hex ("char 03AC").
  void FormKeyPress(vcl::TObject*, vcl::WideChar& key) {
    if (!sayTyped) return;
    char unit[16];
    std::snprintf(unit, sizeof unit, "char %04X", static_cast<unsigned>(key));
    Say(unit);
  }

  void FormMouseWheel(vcl::TObject*, vcl::TShiftState, int delta, vcl::TPoint, bool& handled) {
    Say("wheel " + std::to_string(delta));
    handled = true;
  }

 private:
  // An 8 x 8 square centred on the point.
  static void Square(vcl::TPoint at, float r, float g, float b) {
    glColor3f(r, g, b);
    glBegin(GL_QUADS);
    glVertex2i(at.X - 4, at.Y - 4);
    glVertex2i(at.X + 4, at.Y - 4);
    glVertex2i(at.X + 4, at.Y + 4);
    glVertex2i(at.X - 4, at.Y + 4);
    glEnd();
  }

  int ticks_ = 0;
  bool green_ = false;
  bool pressed_ = false;
  bool released_ = false;
  vcl::TPoint down_, up_;
};

const vcl::TClassInfo& TProbeForm::StaticClassInfo() {
  static const vcl::TClassInfo info = vcl::TClassInfoBuilder<TProbeForm>("TProbeForm", TForm::StaticClassInfo())
                                          .Creatable()
                                          .Field("Panel", &TProbeForm::Panel)
                                          .Field("Clock", &TProbeForm::Clock)
                                          .Method<&TProbeForm::PanelResize>("PanelResize")
                                          .Method<&TProbeForm::PanelRender>("PanelRender")
                                          .Method<&TProbeForm::PanelMouseDown>("PanelMouseDown")
                                          .Method<&TProbeForm::PanelMouseMove>("PanelMouseMove")
                                          .Method<&TProbeForm::PanelMouseUp>("PanelMouseUp")
                                          .Method<&TProbeForm::PanelClick>("PanelClick")
                                          .Method<&TProbeForm::FormKeyDown>("FormKeyDown")
                                          .Method<&TProbeForm::FormKeyPress>("FormKeyPress")
                                          .Method<&TProbeForm::FormMouseWheel>("FormMouseWheel")
                                          .Method<&TProbeForm::ClockTimer>("ClockTimer")
                                          .Build();
  return info;
}

// Sends the script as input through the platform, in the panel's coordinates,
// a step at a time with what it caused handled before the next, as a user's
// input arrives: the window system picks the window for a step when it is
// sent, so a capture taken on a button press must be in place by then.
bool SendScript(HWND panel, const std::string& script, std::string* error) {
  std::stringstream steps(script);
  std::string step;
  while (std::getline(steps, step, ';')) {
    vcl::Application->ProcessMessages();
    std::stringstream words(step);
    std::string verb;
    if (!(words >> verb)) continue;
    if (verb == "move") {
      POINT at{};
      if (!(words >> at.x >> at.y)) return *error = "move needs X and Y", false;
      ClientToScreen(panel, &at);
      SetCursorPos(at.x, at.y);
    } else if (verb == "down" || verb == "up" || verb == "rdown" || verb == "rup") {
      const DWORD flag = verb == "down" ? MOUSEEVENTF_LEFTDOWN
                         : verb == "up" ? MOUSEEVENTF_LEFTUP
                         : verb == "rdown" ? MOUSEEVENTF_RIGHTDOWN
                                           : MOUSEEVENTF_RIGHTUP;
      mouse_event(flag, 0, 0, 0, 0);
    } else if (verb == "wheel") {
      int delta = 0;
      if (!(words >> delta)) return *error = "wheel needs a delta", false;
      mouse_event(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(delta), 0);
    } else if (verb == "key") {
      int vk = 0;
      if (!(words >> vk) || vk <= 0 || vk > 255) return *error = "key needs a virtual key 1..255", false;
      keybd_event(static_cast<BYTE>(vk), 0, 0, 0);
      keybd_event(static_cast<BYTE>(vk), 0, KEYEVENTF_KEYUP, 0);
    } else {
      return *error = "unknown step '" + verb + "'", false;
    }
  }
  vcl::Application->ProcessMessages();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  bool typed = false;
  std::optional<std::string> script;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--headless") {
      headless = true;
    } else if (arg == "--typed") {
      typed = true;
    } else if (arg == "--input" && i + 1 < argc) {
      script = argv[++i];
    } else if (arg == "--output" && i + 1 < argc) {
      output = argv[++i];
    } else {
      std::fprintf(stderr, "input-probe: unknown argument '%s'\n", arg.c_str());
      return 2;
    }
  }
  std::string error, outputError;
  if (!(headless ? host::StartHeadlessDriver(&error) : host::StartDisplayDriver(&error))) {
    std::fprintf(stderr, "input-probe: %s\n", error.c_str());
    return 2;
  }
  static const std::string formText = kProbeForm;
  vcl::RegisterResource("TPROBEFORM", {reinterpret_cast<const std::uint8_t*>(formText.data()), formText.size()});

  int result = 0;
  {
    vcl::TApplication application(nullptr);
    vcl::Application = &application;
    try {
      application.Initialize();
      TProbeForm* form = nullptr;
      application.CreateForm(form);
      form->output = output;
      form->sayTyped = typed;
      form->outputError = &outputError;
      form->Show();
      // Headless, nobody else could end it: an empty script, and the timer does.
      if (script || headless) {
        if (!SendScript(form->Panel->Handle(), script.value_or(""), &error)) {
          std::fprintf(stderr, "input-probe: %s\n", error.c_str());
          return 2;
        }
        form->Clock->SetEnabled(true);
      }
      application.Run();
      if (!outputError.empty()) {
        std::fprintf(stderr, "input-probe: %s\n", outputError.c_str());
        result = 1;
      }
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "input-probe: %s\n", failure.what());
      result = 1;
    }
  }
  host::StopDriver();
  return result;
}
