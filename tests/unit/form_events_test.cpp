// A form's events on the recording driver: the order of the usual life of a
// form (loaded from its form file or built in code, shown, activated, sized,
// painted, closed with each close action, freed), each one raised by the
// window message the platform sends for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FormReader.h"
#include "Forms.h"
#include "GLPanel.h"
#include "Resources.h"
#include "TypInfo.h"
#include "call_log.h"
#include "platform_driver.h"
#include "record_driver.h"

namespace {

// What the logged forms' handlers write, in order.
std::vector<std::string>& Events() {
  static std::vector<std::string> events;
  return events;
}

// A form whose every event writes its name; its form file names the handlers.
class TLoggedForm : public vcl::TForm {
  VCL_CLASS_INFO()

 public:
  using TForm::TForm;
  TGLPanel* Panel = nullptr;

  bool CanClose = true;
  vcl::TCloseAction Action = vcl::caHide;
  // What held when OnCreate and OnDestroy ran.
  bool PanelLoadedAtCreate = false;
  bool WindowsWholeAtDestroy = false;

  void FormCreate(vcl::TObject*) {
    Events().push_back("Create");
    PanelLoadedAtCreate = Panel && !Panel->HasState(vcl::csLoading) && !HasState(vcl::csLoading);
  }
  void FormShow(vcl::TObject*) { Events().push_back("Show"); }
  void FormHide(vcl::TObject*) { Events().push_back("Hide"); }
  void FormActivate(vcl::TObject*) { Events().push_back("Activate"); }
  void FormDeactivate(vcl::TObject*) { Events().push_back("Deactivate"); }
  void FormResize(vcl::TObject*) { Events().push_back("Resize"); }
  void FormPaint(vcl::TObject*) { Events().push_back(PaintDC() ? "Paint" : "Paint without a DC"); }
  void FormCloseQuery(vcl::TObject*, bool& canClose) {
    Events().push_back("CloseQuery");
    EXPECT_TRUE(canClose);
    canClose = CanClose;
  }
  void FormClose(vcl::TObject*, vcl::TCloseAction& action) {
    Events().push_back("Close");
    EXPECT_EQ(action, vcl::caHide);
    action = Action;
  }
  void FormDestroy(vcl::TObject*) {
    Events().push_back("Destroy");
    WindowsWholeAtDestroy = HandleAllocated() && IsWindow(Handle()) && Panel && Panel->HandleAllocated() &&
                            IsWindow(Panel->Handle());
  }
};

const vcl::TClassInfo& TLoggedForm::StaticClassInfo() {
  static const vcl::TClassInfo info =
      vcl::TClassInfoBuilder<TLoggedForm>("TLoggedForm", TForm::StaticClassInfo())
          .Creatable()
          .Field("Panel", &TLoggedForm::Panel)
          .Method<&TLoggedForm::FormCreate>("FormCreate")
          .Method<&TLoggedForm::FormShow>("FormShow")
          .Method<&TLoggedForm::FormHide>("FormHide")
          .Method<&TLoggedForm::FormActivate>("FormActivate")
          .Method<&TLoggedForm::FormDeactivate>("FormDeactivate")
          .Method<&TLoggedForm::FormResize>("FormResize")
          .Method<&TLoggedForm::FormPaint>("FormPaint")
          .Method<&TLoggedForm::FormCloseQuery>("FormCloseQuery")
          .Method<&TLoggedForm::FormClose>("FormClose")
          .Method<&TLoggedForm::FormDestroy>("FormDestroy")
          .Build();
  return info;
}

const char kLoggedForm[] =
    "object LoggedForm: TLoggedForm\n"
    "  Width = 400\n  Height = 300\n  Caption = 'Logged'\n"
    "  OnActivate = FormActivate\n  OnClose = FormClose\n  OnCloseQuery = FormCloseQuery\n"
    "  OnCreate = FormCreate\n  OnDeactivate = FormDeactivate\n  OnDestroy = FormDestroy\n"
    "  OnHide = FormHide\n  OnPaint = FormPaint\n  OnResize = FormResize\n  OnShow = FormShow\n"
    "  object Panel: TGLPanel\n    Left = 8\n    Top = 8\n    Width = 200\n    Height = 100\n  end\n"
    "end\n";
const vcl::TResourceRegistration kLoggedFormResource("TLOGGEDFORM", reinterpret_cast<const unsigned char*>(kLoggedForm),
                                                     sizeof kLoggedForm - 1);

// The same form built in code: no form resource, the panel and the handlers
// set by its constructor. It publishes no fields of its own (they would ask
// for a form file), so its published surface is a plain form's.
class TCodeForm : public TLoggedForm {
  VCL_CLASS_INFO()

 public:
  explicit TCodeForm(vcl::TComponent* owner) : TLoggedForm(owner) {
    SetBounds(0, 0, 400, 300);
    SetCaption("Code");
    Panel = new TGLPanel(this);
    Panel->SetBounds(8, 8, 200, 100);
    Panel->SetParent(this);
    OnCreate = vcl::TNotifyEvent::Bind<&TCodeForm::FormCreate>(this);
    OnShow = vcl::TNotifyEvent::Bind<&TCodeForm::FormShow>(this);
    OnHide = vcl::TNotifyEvent::Bind<&TCodeForm::FormHide>(this);
    OnActivate = vcl::TNotifyEvent::Bind<&TCodeForm::FormActivate>(this);
    OnDeactivate = vcl::TNotifyEvent::Bind<&TCodeForm::FormDeactivate>(this);
    OnResize = vcl::TNotifyEvent::Bind<&TCodeForm::FormResize>(this);
    OnPaint = vcl::TNotifyEvent::Bind<&TCodeForm::FormPaint>(this);
    OnCloseQuery = vcl::TCloseQueryEvent::Bind<&TCodeForm::FormCloseQuery>(this);
    OnClose = vcl::TCloseEvent::Bind<&TCodeForm::FormClose>(this);
    OnDestroy = vcl::TNotifyEvent::Bind<&TCodeForm::FormDestroy>(this);
  }
};

const vcl::TClassInfo& TCodeForm::StaticClassInfo() {
  static const vcl::TClassInfo info =
      vcl::TClassInfoBuilder<TCodeForm>("TCodeForm", TForm::StaticClassInfo()).Creatable().Build();
  return info;
}

class FormEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = &platform::record::Install();
    application_ = std::make_unique<vcl::TApplication>(nullptr);
    vcl::Application = application_.get();
    Events().clear();
  }
  void TearDown() override {
    application_.reset();
    vcl::Application = nullptr;
    platform::StopDriver();
  }

  // Dispatches what is waiting, paints included, as the message loop would.
  static void Pump() {
    MSG msg{};
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_QUIT) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  // The window system gives the form the keyboard focus (a window manager
  // does after mapping it), or takes it away.
  void Focus(vcl::TForm& form, bool gained) {
    const HWND hwnd = form.Handle();
    driver_->queueInput([hwnd, gained] { platform::NotifyFocus(hwnd, gained); });
    Pump();
  }
  // Created, shown, given the focus and painted: the start of every case.
  template <class F>
  F* ShowNew() {
    F* form = nullptr;
    application_->CreateForm(form);
    form->Show();
    Focus(*form, true);
    Pump();
    return form;
  }
  static std::vector<std::string> Take() { return std::exchange(Events(), {}); }

  platform::record::RecordDriver* driver_ = nullptr;
  std::unique_ptr<vcl::TApplication> application_;
};

using Order = std::vector<std::string>;

TEST_F(FormEventsTest, AFormFromItsFileOrBuiltInCodeStartsCreateShowActivatePaint) {
  auto* loaded = ShowNew<TLoggedForm>();
  EXPECT_EQ(Take(), (Order{"Create", "Show", "Activate", "Paint"})) << "from its form file";
  EXPECT_TRUE(loaded->PanelLoadedAtCreate);
  EXPECT_EQ(loaded->GetCaption(), "Logged");

  auto* built = ShowNew<TCodeForm>();  // takes the focus from the first
  EXPECT_EQ(Take(), (Order{"Create", "Show", "Deactivate", "Activate", "Paint"})) << "built in code";
  EXPECT_TRUE(built->PanelLoadedAtCreate);
  EXPECT_EQ(built->GetCaption(), "Code");
  EXPECT_TRUE(built->Panel->HandleAllocated());
}

TEST_F(FormEventsTest, OnResizeComesWhenTheSizeChangesAndOnlyThen) {
  auto* form = ShowNew<TLoggedForm>();
  Take();
  form->SetBounds(10, 10, 400, 300);  // moved only
  form->SetBounds(10, 10, 500, 300);
  Pump();
  EXPECT_EQ(Take(), (Order{"Resize", "Paint"}));
  form->SetBounds(10, 10, 500, 300);
  Pump();
  EXPECT_EQ(Take(), Order{});
}

// Closing, by the window system (WM_CLOSE) as a user's click on the close box does.
struct CloseCase {
  const char* name;
  bool mainForm;
  bool canClose;
  vcl::TCloseAction action;
  Order events;
  bool visibleAfter;
  bool freed;
  bool terminated;
};

TEST_F(FormEventsTest, ClosingFollowsOnCloseQueryAndTheActionOnCloseChooses) {
  const CloseCase cases[] = {
      {"secondary, hide", false, true, vcl::caHide, {"CloseQuery", "Close", "Hide"}, false, false, false},
      {"secondary, free", false, true, vcl::caFree, {"CloseQuery", "Close", "Destroy"}, false, true, false},
      {"secondary, minimize", false, true, vcl::caMinimize, {"CloseQuery", "Close"}, true, false, false},
      {"secondary, none", false, true, vcl::caNone, {"CloseQuery", "Close"}, true, false, false},
      {"secondary, CanClose false", false, false, vcl::caHide, {"CloseQuery"}, true, false, false},
      {"main, hide", true, true, vcl::caHide, {"CloseQuery", "Close"}, true, false, true},
      {"main, free", true, true, vcl::caFree, {"CloseQuery", "Close"}, true, false, true},
      {"main, none", true, true, vcl::caNone, {"CloseQuery", "Close"}, true, false, false},
      {"main, CanClose false", true, false, vcl::caHide, {"CloseQuery"}, true, false, false},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Both forms log; the one closed is the main form or the second one, and
    // the other has the focus, so that nothing is active when it closes.
    auto* first = ShowNew<TLoggedForm>();
    auto* second = ShowNew<TLoggedForm>();
    TLoggedForm* closed = c.mainForm ? first : second;
    Focus(c.mainForm ? *second : *first, true);
    closed->CanClose = c.canClose;
    closed->Action = c.action;
    const HWND hwnd = closed->Handle();
    Take();

    PostMessage(hwnd, WM_CLOSE, 0, 0);
    Pump();
    EXPECT_EQ(Take(), c.events);
    EXPECT_EQ(application_->Terminated(), c.terminated);
    const bool freed = application_->Components().size() == 1;
    EXPECT_EQ(freed, c.freed);
    EXPECT_EQ(IsWindow(hwnd) != FALSE, !c.freed);
    if (!c.freed) {
      EXPECT_EQ(IsWindowVisible(hwnd) != FALSE, c.visibleAfter);
    }
    if (c.action == vcl::caMinimize) {
      EXPECT_NE(platform::Log().entriesStartingWith({"ShowWindow("}).back().find(", 6)"), std::string::npos);
    }
  }
}

TEST_F(FormEventsTest, OnDestroyRunsOnceWhileTheFormAndItsPanelAreWholeWhenTheApplicationFreesIt) {
  auto* form = ShowNew<TLoggedForm>();
  Take();
  PostMessage(form->Handle(), WM_CLOSE, 0, 0);  // the main form: the loop ends, the form stays
  Pump();
  EXPECT_EQ(Take(), (Order{"CloseQuery", "Close"}));

  bool whole = false;
  struct Probe : vcl::TObject {
    TLoggedForm* form;
    bool* whole;
    bool applicationThere = false;
    void Destroyed(vcl::TObject* sender) {
      form->FormDestroy(sender);
      *whole = form->WindowsWholeAtDestroy;
      applicationThere = vcl::Application != nullptr && vcl::Application->MainForm() == form;
    }
  } probe;
  probe.form = form;
  probe.whole = &whole;
  form->OnDestroy = vcl::TNotifyEvent::Bind<&Probe::Destroyed>(&probe);
  application_.reset();
  // The active form destroyed is deactivated first, as its window is.
  EXPECT_EQ(Take(), (Order{"Deactivate", "Destroy"}));
  EXPECT_TRUE(whole);
  EXPECT_TRUE(probe.applicationThere);
}

TEST_F(FormEventsTest, AFormFreedByReleaseFromItsOwnHandlerRunsOnDestroyAfterTheHandler) {
  ShowNew<TLoggedForm>();  // the main form
  auto* second = ShowNew<TLoggedForm>();
  struct Releaser : vcl::TObject {
    TLoggedForm* form;
    void Click(vcl::TObject*) {
      form->Release();
      Events().push_back("after Release");
    }
  } releaser;
  releaser.form = second;
  second->Panel->OnClick = vcl::TNotifyEvent::Bind<&Releaser::Click>(&releaser);
  Take();
  const HWND panel = second->Panel->Handle();
  SendMessage(panel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessage(panel, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(Take(), (Order{"after Release"}));
  Pump();
  // Its window destroyed hands activation back to the main form first.
  EXPECT_EQ(Take(), (Order{"Deactivate", "Activate", "Destroy"}));
  EXPECT_EQ(application_->Components().size(), 1u);
  EXPECT_FALSE(IsWindow(panel));
}

// A form class with a published field but no form resource: its form file was left out.
class TUnfiledForm : public vcl::TForm {
  VCL_CLASS_INFO()

 public:
  using TForm::TForm;
  TGLPanel* Panel = nullptr;
};

const vcl::TClassInfo& TUnfiledForm::StaticClassInfo() {
  static const vcl::TClassInfo info = vcl::TClassInfoBuilder<TUnfiledForm>("TUnfiledForm", TForm::StaticClassInfo())
                                          .Creatable()
                                          .Field("Panel", &TUnfiledForm::Panel)
                                          .Build();
  return info;
}

TEST_F(FormEventsTest, AFormClassWithoutAFormResourceIsAFormBuiltInCodeUnlessItPublishesFields) {
  vcl::TForm* form = nullptr;
  application_->CreateForm(form);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(application_->MainForm(), form);
  EXPECT_TRUE(form->Components().empty());

  TUnfiledForm* unfiled = nullptr;
  try {
    application_->CreateForm(unfiled);
    ADD_FAILURE() << "created";
  } catch (const vcl::EFormLoadError& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("TUNFILEDFORM not found"));
  }
}

TEST_F(FormEventsTest, AnExceptionFromOnCreateLeavesCreateFormAndTheFormIsStillFreedWithTheApplication) {
  struct TThrowingForm : TCodeForm {
    using TCodeForm::TCodeForm;
    void Fail(vcl::TObject* sender) {
      FormCreate(sender);
      throw vcl::Exception("no model to show");
    }
  };
  struct Maker {
    static vcl::TComponent* Create(vcl::TComponent* owner) {
      auto* form = new TThrowingForm(owner);
      form->OnCreate = vcl::TNotifyEvent::Bind<&TThrowingForm::Fail>(form);
      return form;
    }
  };
  vcl::TClassInfo throwing = TCodeForm::StaticClassInfo();
  throwing.Name = "TThrowingForm";
  throwing.Create = &Maker::Create;
  EXPECT_THROW(application_->CreateForm(throwing), vcl::Exception);
  EXPECT_EQ(Take(), Order{"Create"});
  application_.reset();
  EXPECT_EQ(Take(), Order{"Destroy"});
}

TEST_F(FormEventsTest, TheFormsEventsArePublishedWithTheirTypes) {
  const std::pair<const char*, const std::type_info&> events[] = {
      {"OnCreate", typeid(vcl::TNotifyEvent)},   {"OnShow", typeid(vcl::TNotifyEvent)},
      {"OnHide", typeid(vcl::TNotifyEvent)},     {"OnActivate", typeid(vcl::TNotifyEvent)},
      {"OnDeactivate", typeid(vcl::TNotifyEvent)}, {"OnResize", typeid(vcl::TNotifyEvent)},
      {"OnPaint", typeid(vcl::TNotifyEvent)},    {"OnCloseQuery", typeid(vcl::TCloseQueryEvent)},
      {"OnClose", typeid(vcl::TCloseEvent)},     {"OnDestroy", typeid(vcl::TNotifyEvent)}};
  for (const auto& [name, type] : events) {
    const vcl::TPropInfo* p = vcl::TForm::StaticClassInfo().FindProperty(name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_TRUE(*p->EventType == type) << name;
  }
  // A handler of another signature is refused with both signatures named.
  std::string text(kLoggedForm);
  text.replace(text.find("OnClose = FormClose"), 19, "OnClose = FormShow");
  TLoggedForm form(nullptr);
  try {
    vcl::LoadForm(form, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ADD_FAILURE() << "loaded";
  } catch (const vcl::Exception& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("TNotifyEvent (Sender)"));
    EXPECT_THAT(error.what(), ::testing::HasSubstr("TCloseEvent (Sender, Action)"));
  }
}

}  // namespace
