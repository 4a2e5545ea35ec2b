// palette-probe: a small program for the end-to-end test of the palette
// messages. Its two panels have windows of their own, top-level ones (a
// panel without a parent), so that the platform's palette messages, which go
// to top-level windows, are delivered to the panels' own windows. It shows
// First, then Second, hides Second and ends; each palette message that
// reaches a panel goes to standard output as a line, with what the panel's
// handler answered:
//
//   query First answered 0
//   changed Second from First
//
// The program itself never sends either message: every line is the
// platform's doing. The window system to use is chosen as the demo chooses
// it (the display, or nothing: exit 2).
#include <cstdio>
#include <string>

#include "GLPanel.h"
#include "Messages.h"
#include "host_startup.h"

namespace {

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// A panel that reports the palette messages it is handed, after its own
// handlers ran.
class TReportingPanel : public TGLPanel {
 public:
  using TGLPanel::TGLPanel;

  void Dispatch(void* message) override {
    TGLPanel::Dispatch(message);
    const auto& m = *static_cast<vcl::TMessage*>(message);
    if (m.Msg == WM_QUERYNEWPALETTE) Say("query " + GetName() + " answered " + std::to_string(m.Result));
    if (m.Msg == WM_PALETTECHANGED) Say("changed " + GetName() + " from " + NameOf(reinterpret_cast<HWND>(m.WParam)));
  }

  static std::string NameOf(HWND hwnd);
};

TReportingPanel* panels[2] = {};

std::string TReportingPanel::NameOf(HWND hwnd) {
  for (TReportingPanel* panel : panels)
    if (panel && panel->HandleAllocated() && panel->Handle() == hwnd) return panel->GetName();
  return "another window";
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

void Show(TReportingPanel& panel, int command) {
  Say(std::string(command == SW_HIDE ? "hide " : "show ") + panel.GetName());
  ShowWindow(panel.Handle(), command);
  Pump();
}

}  // namespace

int main() {
  std::string error;
  if (!host::StartDisplayDriver(&error)) {
    std::fprintf(stderr, "palette-probe: %s\n", error.c_str());
    return 2;
  }
  int result = 0;
  try {
    TReportingPanel first(nullptr), second(nullptr);
    panels[0] = &first;
    panels[1] = &second;
    first.SetName("First");
    second.SetName("Second");
    first.SetBounds(0, 0, 120, 90);
    second.SetBounds(200, 0, 120, 90);
    first.HandleNeeded();
    second.HandleNeeded();
    Show(first, SW_SHOW);
    Show(second, SW_SHOW);
    Show(second, SW_HIDE);
    Say("done");
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "palette-probe: %s\n", failure.what());
    result = 1;
  }
  host::StopDriver();
  return result;
}
