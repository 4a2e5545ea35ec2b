// Input messages become the events a form binds, on the recording driver:
// the click rule, double-clicks, capture, Enabled, the context popup, the
// wheel, keys with KeyPreview, the size negotiation, binding by name from a
// form stream, TTimer and the application's idle time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ExtCtrls.h"
#include "FormReader.h"
#include "FormWriter.h"
#include "FormStream.h"
#include "Forms.h"
#include "GLPanel.h"
#include "TypInfo.h"
#include "call_log.h"
#include "message_wait_cases.h"
#include "platform_driver.h"
#include "record_driver.h"

namespace {

using ::testing::HasSubstr;
using vcl::TMouseButton;
using vcl::TObject;
using vcl::TPoint;
using vcl::TShiftState;
using Lines = std::vector<std::string>;

// Writes the set flags in the order of the table below, not by bit value, so the expected strings
// can be fixed text: ssLeft with ssDouble gives "[Left,Double]", and no flag at all gives "[]".
std::string ShiftText(TShiftState shift) {
  std::string text;
  const std::pair<unsigned, const char*> names[] = {{vcl::ssShift, "Shift"}, {vcl::ssAlt, "Alt"},
                                                     {vcl::ssCtrl, "Ctrl"},   {vcl::ssLeft, "Left"},
                                                     {vcl::ssRight, "Right"}, {vcl::ssMiddle, "Middle"},
                                                     {vcl::ssDouble, "Double"}};
  for (const auto& [flag, name] : names)
    if (shift & flag) text += (text.empty() ? "" : ",") + std::string(name);
  return "[" + text + "]";
}

// Any value other than mbLeft and mbRight comes out as "mbMiddle".
const char* ButtonText(TMouseButton button) {
  return button == TMouseButton::mbLeft ? "mbLeft" : button == TMouseButton::mbRight ? "mbRight" : "mbMiddle";
}

// A form with a panel whose events are bound from a form stream to
// published methods that write what they got.
class TInputForm : public vcl::TForm {
  // Declares the StaticClassInfo that is defined below the class.
  VCL_CLASS_INFO()

 public:
  explicit TInputForm(vcl::TComponent* owner) : TForm(owner) {}

  // Null until a form stream is loaded. The stream's objects named Panel and Timer1 fill these two
  // through the Field entries of the class info.
  TGLPanel* Panel = nullptr;
  vcl::TTimer* Timer1 = nullptr;
  // The log the tests compare, one line per event in order of arrival. The fixture empties it once
  // the form is up.
  Lines events;
  // Makes FormKeyDown set a Q to 0, for whichever sender it is handling.
  bool swallowQ = false;
  bool refuseResize = false;
  int narrowTo = 0;      // OnCanResize proposes this width when not 0
  int capWidthAt = 0;    // OnConstrainedResize sets MaxWidth when not 0
  std::function<void()> onTimer;

  // The position is relative to the panel: a press at (15, 25) in the form arrives as 5,5.
  void PanelMouseDown(TObject*, TMouseButton button, TShiftState shift, int x, int y) {
    events.push_back(std::string("MouseDown ") + ButtonText(button) + " " + ShiftText(shift) + " " + Pt(x, y));
  }
  void PanelMouseUp(TObject*, TMouseButton button, TShiftState shift, int x, int y) {
    events.push_back(std::string("MouseUp ") + ButtonText(button) + " " + ShiftText(shift) + " " + Pt(x, y));
  }
  void PanelMouseMove(TObject*, TShiftState shift, int x, int y) {
    events.push_back("MouseMove " + ShiftText(shift) + " " + Pt(x, y));
  }
  void PanelClick(TObject*) { events.push_back("Click"); }
  void PanelDblClick(TObject*) { events.push_back("DblClick"); }
  void PanelContextPopup(TObject*, TPoint at, bool& handled) {
    events.push_back("ContextPopup " + Pt(at.X, at.Y));
    handled = true;
  }
  // The size is logged before it is changed, so the log shows what was asked for. With narrowTo =
  // 120 a request for 300x200 still logs 300x200, and the panel ends up 120 wide.
  void PanelCanResize(TObject*, int& width, int& height, bool& resize) {
    events.push_back("CanResize " + std::to_string(width) + "x" + std::to_string(height));
    if (narrowTo) width = narrowTo;
    if (refuseResize) resize = false;
  }
  // Logs the limits as they came in, before capWidthAt replaces the maximum width. A 0 means no
  // limit on that side: with "50,0,0,250" a width of 300 passes.
  void PanelConstrainedResize(TObject*, int& minWidth, int& minHeight, int& maxWidth, int& maxHeight) {
    events.push_back("ConstrainedResize " + std::to_string(minWidth) + "," + std::to_string(minHeight) + "," +
                     std::to_string(maxWidth) + "," + std::to_string(maxHeight));
    if (capWidthAt) maxWidth = capWidthAt;
  }
  // Bound to the form by the stream and, in one case, to the panel as well, so the sender decides
  // the prefix of the line. The key is logged before it is zeroed, which is why a swallowed Q
  // still leaves the form's own line.
  void FormKeyDown(TObject* sender, unsigned short& key, TShiftState shift) {
    events.push_back(Who(sender) + "KeyDown " + std::to_string(key) + " " + ShiftText(shift));
    if (swallowQ && key == 'Q') key = 0;
  }
  void FormKeyPress(TObject* sender, char& key) { events.push_back(Who(sender) + "KeyPress " + std::string(1, key)); }
  // The shift state is left out of the line, unlike in FormKeyDown.
  void FormKeyUp(TObject* sender, unsigned short& key, TShiftState) {
    events.push_back(Who(sender) + "KeyUp " + std::to_string(key));
  }
  void FormMouseWheel(TObject*, TShiftState shift, int delta, TPoint at, bool& handled) {
    events.push_back("MouseWheel " + std::to_string(delta) + " " + ShiftText(shift) + " " + Pt(at.X, at.Y));
    handled = true;
  }
  void Timer1Timer(TObject*) {
    // Calling an empty std::function throws, so a tick without a handler set by the test does
    // nothing.
    if (onTimer) onTimer();
  }

 private:
  static std::string Pt(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
  // Everything that is not this form counts as the panel, which is enough because the key handlers
  // are bound to these two alone.
  std::string Who(TObject* sender) const { return sender == this ? "form " : "panel "; }
};

// Maps the names used in form streams to members. The strings here must match the object and
// handler names in kFormText, and a new handler needs an entry here before a stream can bind it.
// The info is built on the first call and shared by later ones.
const vcl::TClassInfo& TInputForm::StaticClassInfo() {
  static const vcl::TClassInfo info = vcl::TClassInfoBuilder<TInputForm>("TInputForm", TForm::StaticClassInfo())
                                          .Creatable()
                                          .Field("Panel", &TInputForm::Panel)
                                          .Field("Timer1", &TInputForm::Timer1)
                                          .Method<&TInputForm::PanelMouseDown>("PanelMouseDown")
                                          .Method<&TInputForm::PanelMouseUp>("PanelMouseUp")
                                          .Method<&TInputForm::PanelMouseMove>("PanelMouseMove")
                                          .Method<&TInputForm::PanelClick>("PanelClick")
                                          .Method<&TInputForm::PanelDblClick>("PanelDblClick")
                                          .Method<&TInputForm::PanelContextPopup>("PanelContextPopup")
                                          .Method<&TInputForm::PanelCanResize>("PanelCanResize")
                                          .Method<&TInputForm::PanelConstrainedResize>("PanelConstrainedResize")
                                          .Method<&TInputForm::FormKeyDown>("FormKeyDown")
                                          .Method<&TInputForm::FormKeyPress>("FormKeyPress")
                                          .Method<&TInputForm::FormKeyUp>("FormKeyUp")
                                          .Method<&TInputForm::FormMouseWheel>("FormMouseWheel")
                                          .Method<&TInputForm::Timer1Timer>("Timer1Timer")
                                          .Build();
  return info;
}

// The form's client area starts inside its standard frame, at (104, 73) on
// the screen; the panel sits at (10, 20) in it.
constexpr char kFormText[] = R"(object InputForm: TInputForm
  Left = 100
  Top = 50
  Width = 400
  Height = 300
  KeyPreview = True
  OnKeyDown = FormKeyDown
  OnKeyPress = FormKeyPress
  OnKeyUp = FormKeyUp
  OnMouseWheel = FormMouseWheel
  object Panel: TGLPanel
    Left = 10
    Top = 20
    Width = 200
    Height = 100
    Constraints.MaxHeight = 250
    Constraints.MinWidth = 50
    OnCanResize = PanelCanResize
    OnClick = PanelClick
    OnConstrainedResize = PanelConstrainedResize
    OnContextPopup = PanelContextPopup
    OnDblClick = PanelDblClick
    OnMouseDown = PanelMouseDown
    OnMouseMove = PanelMouseMove
    OnMouseUp = PanelMouseUp
  end
  object Timer1: TTimer
    Enabled = False
    Interval = 50
    OnTimer = Timer1Timer
  end
end
)";

// Gives a test a loaded, visible form on the recording driver, and ways to feed it input. SetUp,
// TearDown and the input helpers are public because the case tables call them through a plain
// ControlInputTest reference, where protected access would not compile. The form is protected, so
// cases get it as a separate argument.
class ControlInputTest : public ::testing::Test {
 public:
  // The driver has to be in place before the form makes its window. Messages from loading and
  // showing are pumped first and the log is cleared last, so a test sees just the events it causes
  // itself.
  void SetUp() override {
    driver_ = &platform::record::Install();
    form_ = std::make_unique<TInputForm>(nullptr);
    vcl::LoadForm(*form_, vcl::ParseTextForm(kFormText));
    form_->Show();
    Pump();
    form_->events.clear();
  }
  // The form goes first, while the driver that holds its window is still running.
  void TearDown() override {
    form_.reset();
    platform::StopDriver();
  }

  // Runs until the queue is empty, including messages posted by the handlers it calls.
  // TranslateMessage comes before the dispatch because it turns key downs into the character
  // messages behind OnKeyPress.
  static void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  HWND Form() { return form_->Handle(); }
 public:
  // Input at a point of the form's client area, dispatched at once as it
  // would be when it comes from a person.
  void Press(int x, int y, DWORD time, platform::MouseButton button = platform::MouseButton::Left) {
    // The caller gives the time, so a test sets the gap between two presses itself instead of
    // depending on how fast it runs.
    platform::NotifyMouseButton(Form(), POINT{x, y}, button, true, 0, time);
    Pump();
  }
  void Release(int x, int y, DWORD time, platform::MouseButton button = platform::MouseButton::Left) {
    platform::NotifyMouseButton(Form(), POINT{x, y}, button, false, 0, time);
    Pump();
  }
  void Move(int x, int y) {
    // No buttons are passed here. The Left in a drag's shift state comes from the Press that went
    // before.
    platform::NotifyMouseMove(Form(), POINT{x, y}, 0, 0);
    Pump();
  }
  void Key(UINT vk, bool down, unsigned modifiers = 0) {
    // The modifiers go with this one key: 'A' with kShiftDown types "A", while 'Q' with none types
    // "q".
    platform::NotifyKey(Form(), vk, vk, down, 0, modifiers, 0);
    Pump();
  }

 protected:
  platform::record::RecordDriver* driver_ = nullptr;
  std::unique_ptr<TInputForm> form_;
};

// One row: the input to play on a fresh form, and the complete log it must leave, in order. An
// extra event fails the row just as a missing one does.
struct EventCase {
  const char* name;
  std::function<void(ControlInputTest&, TInputForm&)> input;
  Lines expected;
};

TEST_F(ControlInputTest, MessagesBecomeTheBoundEvents) {
  using Self = ControlInputTest;
  const std::vector<EventCase> cases = {
      {"a click: down and up inside",
       [](Self& t, TInputForm&) {
         // The panel's origin is (10, 20), so 15,25 becomes 5,5 and 16,26 becomes 6,6. Click is
         // expected before MouseUp, not after it.
         t.Press(15, 25, 100);
         t.Release(16, 26, 150);
       },
       {"MouseDown mbLeft [Left] 5,5", "Click", "MouseUp mbLeft [] 6,6"}},
      {"no click when the button comes up outside; the capture keeps the drag reporting",
       [](Self& t, TInputForm&) {
         // (300, 200) is 290,180 for the panel, beyond its 200x100. Without the capture these
         // messages would go to the form, which has no handler for moves or buttons, and the log
         // would stop after MouseDown.
         t.Press(15, 25, 100);
         t.Move(300, 200);
         t.Release(300, 200, 150);
       },
       {"MouseDown mbLeft [Left] 5,5", "MouseMove [Left] 290,180", "MouseUp mbLeft [] 290,180"}},
      {"no click for an up that had no down inside",
       [](Self& t, TInputForm&) {
         t.Move(15, 25);
         t.Release(15, 25, 150);
       },
       {"MouseMove [] 5,5", "MouseUp mbLeft [] 5,5"}},
      {"a double-click: OnDblClick, then a down with ssDouble, and no second click",
       [](Self& t, TInputForm&) {
         // The second press comes 200 ms after the first at the same point, which makes it a
         // double-click.
         t.Press(15, 25, 100);
         t.Release(15, 25, 120);
         t.Press(15, 25, 300);
         t.Release(15, 25, 320);
       },
       {"MouseDown mbLeft [Left] 5,5", "Click", "MouseUp mbLeft [] 5,5", "DblClick",
        "MouseDown mbLeft [Left,Double] 5,5", "MouseUp mbLeft [] 5,5"}},
      {"a disabled panel raises nothing",
       [](Self& t, TInputForm& f) {
         f.Panel->SetEnabled(false);
         t.Press(15, 25, 100);
         t.Release(15, 25, 120);
         t.Move(20, 30);
       },
       {}},
      {"the right button: down, the context popup in client coordinates, up",
       [](Self& t, TInputForm&) {
         t.Press(15, 25, 100, platform::MouseButton::Right);
         t.Release(15, 25, 120, platform::MouseButton::Right);
       },
       {"MouseDown mbRight [Right] 5,5", "ContextPopup 5,5", "MouseUp mbRight [] 5,5"}},
      {"the wheel over the panel reaches the form's OnMouseWheel, at the screen position",
       [](Self& t, TInputForm&) {
         // Sent straight to the driver without a pump; the loop below pumps after the input. The
         // client area starts at (104, 73) on the screen, so 15,25 is reported as 119,98.
         platform::NotifyMouseWheel(t.Form(), POINT{15, 25}, 240, false, platform::kControlDown, 0);
       },
       {"MouseWheel 240 [Ctrl] 119,98"}},
      {"KeyPreview: the form sees the panel's keys first and can swallow one",
       [](Self& t, TInputForm& f) {
         // The form's own handlers are reused for the panel. The sender is then the panel, so one
         // log shows who got a key first.
         f.Panel->OnKeyDown = vcl::TKeyEvent::Bind<&TInputForm::FormKeyDown>(&f);
         f.Panel->OnKeyPress = vcl::TKeyPressEvent::Bind<&TInputForm::FormKeyPress>(&f);
         f.Panel->SetFocus();
         f.swallowQ = true;
         t.Key('A', true, platform::kShiftDown);
         // The form zeroes this key down, so the panel has no KeyDown 81. The character is a
         // message of its own and still reaches both as "q".
         t.Key('Q', true);
       },
       {"form KeyDown 65 [Shift]", "panel KeyDown 65 [Shift]", "form KeyPress A", "panel KeyPress A",
        "form KeyDown 81 []", "form KeyPress q", "panel KeyPress q"}},
      {"without KeyPreview the focused panel alone has the keys",
       [](Self& t, TInputForm& f) {
         f.SetKeyPreview(false);
         f.Panel->OnKeyUp = vcl::TKeyEvent::Bind<&TInputForm::FormKeyUp>(&f);
         f.Panel->SetFocus();
         // The panel has no OnKeyDown here and F1 types no character, so the key down leaves no
         // line. The form's bound key handlers would log if they were still previewing. VK_F1 is
         // 112.
         t.Key(VK_F1, true);
         t.Key(VK_F1, false);
       },
       {"panel KeyUp 112"}},
  };
  // A new driver and form for every row, so changes such as a disabled panel, KeyPreview turned
  // off or swallowQ do not carry over to the next.
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.input(*this, *form_);
    Pump();
    EXPECT_EQ(form_->events, c.expected);
    TearDown();
  }
  // The last row took its form down, and gtest calls TearDown once more after the body, so it is
  // given a form and driver to end.
  SetUp();
}

// One row: how the form's handlers should react, the size asked for, the size the panel must end
// up with, and the events on the way.
struct ResizeCase {
  const char* name;
  std::function<void(TInputForm&)> arrange;
  int width, height;  // asked for
  int gotWidth, gotHeight;
  Lines expected;
};

TEST_F(ControlInputTest, SizeChangesAskOnCanResizeThenOnConstrainedResizeThenClamp) {
  // The stream sets MinWidth 50 and MaxHeight 250. So 20x400 is clamped to 50x250, and a cap of
  // 150 set in OnConstrainedResize turns 300x200 into 150x200. A refusal ends the sequence:
  // OnConstrainedResize is not asked.
  const std::vector<ResizeCase> cases = {
      {"a size within the constraints", [](TInputForm&) {}, 300, 200, 300, 200,
       {"CanResize 300x200", "ConstrainedResize 50,0,0,250"}},
      {"the constraints clamp", [](TInputForm&) {}, 20, 400, 50, 250,
       {"CanResize 20x400", "ConstrainedResize 50,0,0,250"}},
      {"OnCanResize refuses: the size stays", [](TInputForm& f) { f.refuseResize = true; }, 300, 200, 200, 100,
       {"CanResize 300x200"}},
      {"OnCanResize proposes another width", [](TInputForm& f) { f.narrowTo = 120; }, 300, 200, 120, 200,
       {"CanResize 300x200", "ConstrainedResize 50,0,0,250"}},
      {"OnConstrainedResize narrows the limits", [](TInputForm& f) { f.capWidthAt = 150; }, 300, 200, 150, 200,
       {"CanResize 300x200", "ConstrainedResize 50,0,0,250"}},
  };
  for (const ResizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange(*form_);
    TGLPanel& panel = *form_->Panel;
    // The panel also moves, from (10, 20) to (30, 40). The new position is expected in every row,
    // even where OnCanResize refuses the size.
    panel.SetBounds(30, 40, c.width, c.height);
    EXPECT_EQ(form_->events, c.expected);
    EXPECT_EQ((std::vector<int>{panel.GetLeft(), panel.GetTop(), panel.GetWidth(), panel.GetHeight()}),
              (std::vector<int>{30, 40, c.gotWidth, c.gotHeight}));
    RECT window{};
    // The window itself must have the new width, not just the panel's properties.
    GetWindowRect(panel.Handle(), &window);
    EXPECT_EQ(window.right - window.left, c.gotWidth);
    TearDown();
  }
  SetUp();
}

// The panel is 200 wide, so the new limit of 120 applies without a SetBounds call. OnCanResize is
// asked with the width already limited, 120x100.
TEST_F(ControlInputTest, TighterConstraintsResizeTheControlAtOnce) {
  form_->Panel->Constraints().SetMaxWidth(120);
  EXPECT_EQ(form_->Panel->GetWidth(), 120);
  EXPECT_THAT(form_->events, ::testing::Contains("CanResize 120x100"));
}

TEST_F(ControlInputTest, BindingAMethodOfAnotherSignatureIsALoadErrorNamingBoth) {
  // A second form, since the one from SetUp already has a Panel loaded. PanelClick takes the
  // sender alone, while OnMouseDown passes five arguments.
  TInputForm other(nullptr);
  const std::string text =
      "object InputForm: TInputForm\n  object Panel: TGLPanel\n    OnMouseDown = PanelClick\n  end\nend\n";
  try {
    vcl::LoadForm(other, vcl::ParseTextForm(text));
    FAIL() << "loaded";
  } catch (const vcl::EFormLoadError& error) {
    // The message must name the property with its object, the method, and the signature the event
    // needs, so the faulty line in a form can be found from the text.
    EXPECT_THAT(error.what(), HasSubstr("Panel.OnMouseDown"));
    EXPECT_THAT(error.what(), HasSubstr("PanelClick"));
    EXPECT_THAT(error.what(), HasSubstr("TMouseEvent (Sender, Button, Shift, X, Y)"));
  }
}

// The handler turns the timer off at the third tick, and that is what lets the loop run dry and
// end.
TEST_F(ControlInputTest, TheTimerTicksThroughTheMessageLoopAndStreamsLikeAComponent) {
  vcl::TTimer& timer = *form_->Timer1;
  EXPECT_EQ(timer.GetInterval(), 50);
  EXPECT_FALSE(timer.GetEnabled());
  std::vector<std::uint64_t> ticks;
  form_->onTimer = [&] {
    // Ticks and start are read from the same driver clock, so the times can be compared exactly:
    // 50, 100 and 150 ms after the start.
    ticks.push_back(driver_->nowMs());
    if (ticks.size() == 3) timer.SetEnabled(false);
  };
  const std::uint64_t start = driver_->nowMs();
  timer.SetEnabled(true);
  MSG msg;
  while (glpanel::test::GetMessageUntilIdle(&msg) > 0) DispatchMessage(&msg);  // until the timer is off
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{start + 50, start + 100, start + 150}));

  const vcl::TStreamObject written = vcl::WriteForm(*form_);
  // Stops the test here if the timer is absent, since Children[1] is read next. The children come
  // in the order of the stream, the panel first.
  ASSERT_EQ(written.Children.size(), 2u);
  EXPECT_EQ(written.Children[1].ClassName, "TTimer");
  std::vector<std::string> names;
  for (const auto& p : written.Children[1].Properties) names.push_back(p.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Enabled", "Interval", "OnTimer"}));
}

// The first two idle calls leave done false, so the loop asks again; the third sets it and the
// loop waits. The quit from the second thread then ends that wait.
TEST_F(ControlInputTest, OnIdleRunsWhenTheQueueIsDryUntilDone) {
  vcl::TApplication application(nullptr);
  struct Probe : TObject {
    int calls = 0;
    HWND form = nullptr;
    void Idle(TObject*, bool& done) {
      ++calls;
      done = calls >= 3;
      if (calls == 2) PostMessage(form, WM_USER, 0, 0);  // dispatched before the next idle call
    }
  } probe;
  probe.form = Form();
  application.OnIdle = vcl::TIdleEvent::Bind<&Probe::Idle>(&probe);
  form_->events.clear();
  // After Done the loop waits for what may still come: a quit from another thread.
  glpanel::test::MessageLoopWatchdog watchdog;
  glpanel::test::LoopProbe loop(nullptr);
  std::thread other([&] {
    // Posted once the loop is waiting. An earlier quit could end the loop before the third idle
    // call.
    if (loop.waitUntilTheLoopWaits()) PostMessage(nullptr, WM_QUIT, 0, 0);
  });
  // Not the main form: Run needs one; HandleMessage is the loop's step.
  for (int i = 0; i < 10 && !application.Terminated(); ++i) application.HandleMessage();
  watchdog.stop();
  // Reported before the join, as the thread may still be inside waitUntilTheLoopWaits. The join
  // must come before the end of the scope: the thread uses loop by reference, and destroying a
  // joinable std::thread terminates the program.
  loop.loopEnded();
  other.join();
  EXPECT_EQ(probe.calls, 3);
  EXPECT_TRUE(application.Terminated()) << "the quit ended the wait after Done";
}

}  // namespace
