// Loading forms into components: the program's own TFORM1, the application's
// start-up and message loop, and the errors a bad form gets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "FormReader.h"
#include "Forms.h"
#include "Resources.h"
#include "TypInfo.h"
#include "Program.h"
#include "Unit1.h"
#include "call_log.h"
#include "message_wait_cases.h"
#include "record_driver.h"

namespace {

using ::testing::HasSubstr;

// Drives the form loader and the application on a recording platform driver, so windows, GL calls
// and message boxes become log entries that the tests read back. The load tests hand LoadForm a
// form as text bytes or as a binary stream and compare the exact error message. The application
// tests go through CreateForm, Show and Run, or through RunProgram, and then check the log and the
// exit result. The driver, the resource table and the global Form1 outlive a single test, so a
// test that changes them must leave them fit for the next one.
class FormLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::record::Install(); }
  void TearDown() override { platform::StopDriver(); }

  // Copies the characters unchanged, so text reaches LoadForm through the same byte interface as a
  // binary stream.
  static std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
};

TEST_F(FormLoaderTest, TheProgramsFormResourceBuildsTheFormAndItsPanel) {
  vcl::TApplication application(nullptr);
  TForm1* form = nullptr;
  // CreateForm fills in the pointer it is given. The form comes from the resource registered under
  // its class name in capitals (TFORM1 for TForm1), and the first form created becomes the main
  // form.
  application.CreateForm(form);

  EXPECT_EQ(application.MainForm(), form);
  EXPECT_EQ(form->GetName(), "Form1");
  EXPECT_EQ(form->GetCaption(), "Form1");
  // Comparing the four bounds as one vector makes a mismatch print the whole rectangle instead of
  // a single number.
  EXPECT_EQ((std::vector<int>{form->GetLeft(), form->GetTop(), form->GetWidth(), form->GetHeight()}),
            (std::vector<int>{192, 114, 870, 500}));
  EXPECT_EQ(form->GetColor(), vcl::clBtnFace);
  EXPECT_EQ(form->Font().GetCharset(), 1);
  EXPECT_EQ(form->Font().GetColor(), vcl::clWindowText);
  EXPECT_EQ(form->Font().GetHeight(), -11);
  EXPECT_EQ(form->Font().GetName(), "MS Sans Serif");
  EXPECT_TRUE(form->Font().GetStyle().empty());
  EXPECT_FALSE(form->GetOldCreateOrder());
  EXPECT_EQ(form->GetPixelsPerInch(), 96);
  EXPECT_EQ(form->GetTextHeight(), 13);

  TGLPanel* panel = form->GLPanel1;
  // The lines below dereference the panel, so a missing one has to end the test here.
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetName(), "GLPanel1");
  EXPECT_EQ(panel->Owner(), form);
  EXPECT_EQ(panel->Parent(), form);
  EXPECT_EQ((std::vector<int>{panel->GetLeft(), panel->GetTop(), panel->GetWidth(), panel->GetHeight()}),
            (std::vector<int>{48, 40, 681, 353}));
  EXPECT_TRUE(panel->GetglDoubleBuffer());
  EXPECT_FALSE(panel->GetglStereo());
  EXPECT_EQ(panel->GetglDepthBits(), 32);
  const auto* info = &form->ClassInfo();
  // Turns a bound event back into the name of its handler: the event's code address is looked up
  // among the form class's published methods. The name counts only if the event's Data is this
  // form, because the right code bound to another object would run on the wrong instance.
  // Otherwise "(unbound)" is returned, which reads clearly in a failed comparison.
  auto boundTo = [&](const vcl::TNotifyEvent& event) {
    const vcl::TMethodInfo* method = info->FindMethodByCode(vcl::TMethod::From(event).Code);
    return event.Data == form && method ? method->Name : std::string("(unbound)");
  };
  EXPECT_EQ(boundTo(panel->OnSetup), "GLPanel1Setup");
  EXPECT_EQ(boundTo(panel->OnRender), "GLPanel1Render");
  EXPECT_EQ(boundTo(panel->OnResize), "GLPanel1Resize");
  EXPECT_FALSE(form->HandleAllocated()) << "windows are made later, when the form is shown";
  // The log confirms what HandleAllocated reports: loading a form and its panel makes no window,
  // not even a temporary one.
  EXPECT_TRUE(platform::Log().entriesStartingWith({"CreateWindowEx"}).empty());
}

TEST_F(FormLoaderTest, BadFormsAreReportedWithObjectPropertyAndLine) {
  struct Case {
    std::string body;
    std::string message;
  } cases[] = {
      {"  Nope = 1\n", "line 2: Form1.Nope: no such property"},
      {"  Left = 'far'\n", "line 2: Form1.Left: expected an integer, got a string"},
      {"  Left = 4294967296\n", "line 2: Form1.Left: integer 4294967296 out of range (-32768 to 32767)"},
      // Window sizes no window could take are refused, not left to cost memory.
      {"  Width = 2147483647\n", "line 2: Form1.Width: integer 2147483647 out of range (-32768 to 32767)"},
      {"  Height = -40000\n", "line 2: Form1.Height: integer -40000 out of range (-32768 to 32767)"},
      {"  object GLPanel1: TGLPanel\n    Width = 32768\n  end\n",
       "line 3: GLPanel1.Width: integer 32768 out of range (-32768 to 32767)"},
      {"  Color = clNoSuchColour\n", "line 2: Form1.Color: unknown identifier clNoSuchColour"},
      {"  Font.Style = [fsBold, fsWide]\n", "line 2: Form1.Font.Style: unknown set element fsWide"},
      {"  Font.Nope = 1\n", "line 2: Form1.Font.Nope: no such property"},
      {"  Caption.Text = 1\n", "line 2: Form1.Caption.Text: no object property Caption"},
      {"  Font = 1\n", "line 2: Form1.Font: an object property takes no value of its own"},
      {"  object GLPanel1: TNoSuchPanel\n  end\n",
       "line 2: GLPanel1: class TNoSuchPanel not found; make it known with "
       "vcl::RegisterClass(TNoSuchPanel::StaticClassInfo()) before the form loads"},
      {"  object GLPanel1: TGLPanel\n    OnRender = Missing\n  end\n",
       "line 3: GLPanel1.OnRender: the form TForm1 has no method Missing"},
      {"  object GLPanel1: TGLPanel\n    OnRender = 'GLPanel1Render'\n  end\n",
       "line 3: GLPanel1.OnRender: expected the name of a method, not a string"},
      {"  object GLPanel1: TGLPanel\n    glDepthBits = True\n  end\n",
       "line 3: GLPanel1.glDepthBits: expected an integer, got a boolean"},
      // Larger than a double: refused, not narrowed under the trapping control word.
      {"  Left = 1e4000\n", "line 2: Form1.Left: a number out of range"},
  };
  for (const auto& c : cases) {
    // Every case gets a form of its own, so properties or child components set before one load
    // failed cannot affect the next.
    TForm1 form(nullptr);
    try {
      vcl::LoadForm(form, Bytes("object Form1: TForm1\n" + c.body + "end\n"));
      // Reached only if LoadForm returns, which means a bad form was taken. An exception of
      // another type is not caught here and fails the test too.
      ADD_FAILURE() << "accepted: " << c.body;
    } catch (const vcl::EFormLoadError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
}

TEST_F(FormLoaderTest, BinaryErrorsNameTheByteOffset) {
  TForm1 form(nullptr);
  const std::string text = "object Form1: TForm1\n  Nope = 1\nend\n";
  // Parsing and writing know nothing of the form's class, so the unknown property passes through
  // both and is refused only when LoadForm applies it.
  const auto binary = vcl::WriteBinaryForm(vcl::ParseTextForm(text));
  try {
    vcl::LoadForm(form, binary);
    ADD_FAILURE();
  } catch (const vcl::EFormLoadError& error) {
    // Offset 17 is where the property's name begins: 4 bytes of signature, 7 for the length and
    // text of TForm1, and 6 for Form1.
    EXPECT_EQ(error.Message(), "byte offset 17: Form1.Nope: no such property");
  }
  auto truncated = binary;
  // The last byte is the zero that closes the root's child list. Without it the stream itself is
  // malformed, hence EFormStreamError and not EFormLoadError.
  truncated.pop_back();
  EXPECT_THROW(vcl::LoadForm(form, truncated), vcl::EFormStreamError);
}

// A form whose resource the test registers, with a handler that throws.
class TThrowingForm : public vcl::TForm {
  VCL_CLASS_INFO()
 public:
  explicit TThrowingForm(vcl::TComponent* owner) : TForm(owner) {}
  // Three user messages throw three kinds of exception: one with plain text, one that is a bare
  // int, and one whose text holds a newline and an escape character. Everything else must reach
  // TForm::Dispatch, or WM_CLOSE would not end the loop.
  void Dispatch(void* message) override {
    auto& m = *static_cast<vcl::TMessage*>(message);
    if (m.Msg == WM_USER) throw vcl::Exception("Handler failed");
    if (m.Msg == WM_USER + 1) throw 42;  // not a std::exception: no text of its own
    if (m.Msg == WM_USER + 2) throw vcl::Exception("no method Bad\nName\x1b[31m in TForm1");
    TForm::Dispatch(message);
  }
};

const vcl::TClassInfo& TThrowingForm::StaticClassInfo() {
  // A function-local static is built on first use and keeps its address, so references to the
  // class information stay valid.
  static const vcl::TClassInfo info =
      vcl::TClassInfoBuilder<TThrowingForm>("TThrowingForm", TForm::StaticClassInfo()).Creatable().Build();
  return info;
}

TEST_F(FormLoaderTest, ExceptionsInMessageHandlersAreShownAndTheLoopGoesOn) {
  // Static because the registration below is not undone: the bytes stay alive after the test ends.
  static const auto resource = vcl::WriteBinaryForm(vcl::ParseTextForm(
      "object ThrowingForm1: TThrowingForm\n  Caption = 'Throws'\nend\n"));
  vcl::RegisterResource("TTHROWINGFORM", resource);

  vcl::TApplication application(nullptr);
  vcl::Application = &application;
  application.Initialize();
  TThrowingForm* form = nullptr;
  application.CreateForm(form);
  form->Show();
  // The messages are posted before Run, so they wait in the queue and are handled in this order.
  // The same throwing message comes twice to show that the loop still dispatches after the first
  // exception.
  PostMessage(form->Handle(), WM_USER, 0, 0);
  PostMessage(form->Handle(), WM_USER, 0, 0);
  PostMessage(form->Handle(), WM_USER + 1, 0, 0);
  PostMessage(form->Handle(), WM_USER + 2, 0, 0);
  PostMessage(form->Handle(), WM_CLOSE, 0, 0);  // the normal close path ends the loop
  application.Run();

  const auto boxes = platform::Log().entriesStartingWith({"MessageBox"});
  // One box for each throwing message: 0 and 1 from the repeated WM_USER, 2 from the int, 3 from
  // the text with control characters. The expected texts end in a full stop that the thrown texts
  // lack, so the display adds it.
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_THAT(boxes[0], HasSubstr("\"Handler failed.\", \"glpanel\", 0x10"));
  EXPECT_THAT(boxes[2], HasSubstr("\"unknown exception.\", \"glpanel\", 0x10"));
  // Bytes a message quotes from a file are shown escaped: one line, no terminal escapes.
  EXPECT_THAT(boxes[3], HasSubstr("\"no method Bad\\nName\\x1b[31m in TForm1.\""));
  EXPECT_TRUE(application.Terminated());
}

TEST_F(FormLoaderTest, TheProgramRunsThroughTheNormalCloseAfterItsFrames) {
  const TMeshModel model = BuiltinMesh();
  TProgramOptions options;
  options.model = &model;
  options.frames = 3;
  HWND shown = nullptr;
  options.lastFrameShown = [&](HWND form) { shown = form; };

  EXPECT_EQ(RunProgram(options), 0);

  const auto& log = platform::Log();
  const auto swaps = log.entriesStartingWith({"SwapBuffers"});
  EXPECT_EQ(swaps.size(), 3u);
  EXPECT_NE(shown, nullptr);
  EXPECT_TRUE(log.entriesStartingWith({"MessageBox"}).empty());
  // The context is deleted after the last frame, with the windows.
  const auto calls = log.entriesStartingWith({"SwapBuffers", "wglDeleteContext", "PostMessage"});
  // Three swaps, the posted WM_CLOSE and the context's deletion make five entries. The check also
  // keeps the index size() - 2 below in range.
  ASSERT_GE(calls.size(), 5u);
  EXPECT_THAT(calls[calls.size() - 2], HasSubstr("WM_CLOSE"));
  EXPECT_THAT(calls.back(), HasSubstr("wglDeleteContext"));
  // The global pointer must be cleared once the form is gone, or later code could use a destroyed
  // form.
  EXPECT_EQ(Form1, nullptr);
}

// Headless nothing comes from outside: a program idle before its last frame
// will never show it, and ends with a failure instead of waiting for ever.
TEST_F(FormLoaderTest, WhenNoFrameCanBeDrawnTheProgramEndsWithAFailure) {
  platform::record::Script script;
  script.failCreateContext = true;
  // Replaces the driver that SetUp installed with one whose context creation fails.
  platform::record::Install(script);
  const TMeshModel model = BuiltinMesh();
  TProgramOptions options;
  options.model = &model;
  options.frames = 2;
  HWND shown = nullptr;
  int neverShown = 0;
  options.lastFrameShown = [&](HWND form) { shown = form; };
  options.lastFrameNeverShown = [&] { ++neverShown; };

  // Guards RunProgram, which would otherwise hang the test run if its loop kept waiting for a
  // message. It is stopped as soon as the call returns.
  glpanel::test::MessageLoopWatchdog watchdog;
  EXPECT_EQ(RunProgram(options), 1);
  watchdog.stop();
  EXPECT_EQ(neverShown, 1);
  EXPECT_EQ(shown, nullptr);
  const auto boxes = platform::Log().entriesStartingWith({"MessageBox"});
  // Two frames were asked for, yet the failure is reported once and not again for the second
  // frame.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_THAT(boxes[0], HasSubstr("Could not create GL context"));
  EXPECT_EQ(Form1, nullptr);
}

}  // namespace

namespace {

// The entry point's guard: an exception that escapes start-up is shown in an
// error box, and the program's result says it failed (1, not 0).
TEST_F(FormLoaderTest, AFormThatCannotBeLoadedIsShownAndTheProgramFails) {
  const auto original = vcl::FindFormResource("TFORM1");
  ASSERT_TRUE(original);
  // Dropping the last byte leaves a stream that ends too early, so the load fails inside
  // RunProgram's start-up.
  static const std::vector<std::uint8_t> truncated(original->begin(), original->end() - 1);
  vcl::RegisterResource("TFORM1", truncated);
  const int result = RunProgram({});
  // Put back before the assertions, because a failed ASSERT leaves the test at once and later
  // tests in this process would then load the damaged form.
  vcl::RegisterResource("TFORM1", *original);

  EXPECT_EQ(result, 1);
  const auto boxes = platform::Log().entriesStartingWith({"MessageBox"});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_THAT(boxes[0], HasSubstr("Resource TFORM1: byte offset"));
  EXPECT_THAT(boxes[0], HasSubstr("\"glpanel\", 0x10"));
}

}  // namespace
