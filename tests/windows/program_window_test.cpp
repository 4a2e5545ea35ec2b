// The program's main form on the real window system: where its window is, its
// client area as Windows computes it for the form's style, where the panel is,
// and the form as it was loaded from the embedded TFORM1 and laid out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "FormStream.h"
#include "FormWriter.h"
#include "Mesh.h"
#include "Program.h"
#include "Unit1.h"
#include "fpu_control.h"

namespace {

struct Seen {
  RECT window{};
  RECT client{};
  RECT frame{};  // what AdjustWindowRectEx adds around a client area for the form's style
  RECT panelWindow{};
  RECT panelClient{};
  POINT panelOrigin{};
  int panelLeft = 0, panelTop = 0, panelWidth = 0, panelHeight = 0;
};

// Runs the program for one frame and looks at it once the frame is shown.
Seen RunOneFrame() {
  const TMeshModel model = BuiltinMesh();
  Seen seen;
  TProgramOptions options;
  options.model = &model;
  options.frames = 1;
  options.lastFrameShown = [&seen](HWND form) {
    GetWindowRect(form, &seen.window);
    GetClientRect(form, &seen.client);
    const auto style = static_cast<DWORD>(GetWindowLongPtr(form, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtr(form, GWL_EXSTYLE));
    AdjustWindowRectEx(&seen.frame, style, FALSE, exStyle);
    const HWND panel = Form1->GLPanel1->Handle();
    GetWindowRect(panel, &seen.panelWindow);
    GetClientRect(panel, &seen.panelClient);
    MapWindowPoints(panel, form, &seen.panelOrigin, 1);
    seen.panelLeft = Form1->GLPanel1->GetLeft();
    seen.panelTop = Form1->GLPanel1->GetTop();
    seen.panelWidth = Form1->GLPanel1->GetWidth();
    seen.panelHeight = Form1->GLPanel1->GetHeight();
  };
  EXPECT_EQ(RunProgram(options), 0);
  return seen;
}

TEST(ProgramWindow, FormAndPanelWhereTheFormSaysAndTheClientAreaWindowsComputes) {
  const Seen seen = RunOneFrame();
  EXPECT_EQ(seen.window.left, 192);
  EXPECT_EQ(seen.window.top, 114);
  EXPECT_EQ(seen.window.right - seen.window.left, 870);
  EXPECT_EQ(seen.window.bottom - seen.window.top, 500);
  EXPECT_EQ(seen.client.right, 870 - (seen.frame.right - seen.frame.left));
  EXPECT_EQ(seen.client.bottom, 500 - (seen.frame.bottom - seen.frame.top));

  EXPECT_EQ(seen.panelOrigin.x, 48);
  EXPECT_EQ(seen.panelOrigin.y, 40);
  EXPECT_EQ(seen.panelClient.right, 681);
  EXPECT_EQ(seen.panelClient.bottom, 353);
  EXPECT_EQ(seen.panelWindow.right - seen.panelWindow.left, 681);
  // The class library's idea of the panel agrees with the window's.
  EXPECT_EQ(seen.panelLeft, 48);
  EXPECT_EQ(seen.panelTop, 40);
  EXPECT_EQ(seen.panelWidth, 681);
  EXPECT_EQ(seen.panelHeight, 353);
}

// The form as loaded from TFORM1, shown and painted, written back as text.
// The Wine suite compares it with what the same code gives on Linux; the file
// is written when GLPANEL_FORM_DUMP names one.
TEST(ProgramWindow, EmbeddedFormLoadsAsOnLinux) {
  const TMeshModel model = BuiltinMesh();
  std::string form;
  {
    vcl::TApplication application(nullptr);
    vcl::Application = &application;
    application.Initialize();
    application.CreateForm(Form1);
    Form1->SetModel(&model);
    Form1->Show();
    UpdateWindow(Form1->Handle());
    for (MSG msg; PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);) DispatchMessage(&msg);
    form = vcl::PrintTextForm(vcl::WriteForm(*Form1));
    Form1 = nullptr;
  }
  vcl::Application = nullptr;
  EXPECT_NE(form.find("object Form1: TForm1"), std::string::npos) << form;
  EXPECT_NE(form.find("object GLPanel1: TGLPanel"), std::string::npos) << form;
  if (const char* file = std::getenv("GLPANEL_FORM_DUMP")) {
    std::ofstream out(file, std::ios::binary);
    out << form;
    ASSERT_TRUE(out.good()) << file;
  }
}

// The x87 word is the recorded one from the start, on 64-bit Windows too.
TEST(ControlWord, ProcessorStartsWithTheRecordedWordAndFollowsIt) {
  EXPECT_EQ(Get8087CW(), Default8087CW);
  EXPECT_EQ(ReadProcessor8087CW(), Default8087CW);
  Set8087CW(Masked8087CW);
  MSG msg;
  PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // a trip through the system keeps it
  EXPECT_EQ(ReadProcessor8087CW(), Masked8087CW);
  Set8087CW(Default8087CW);
  EXPECT_EQ(ReadProcessor8087CW(), Default8087CW);
}

}  // namespace
