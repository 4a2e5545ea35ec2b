// Forms on the headless driver with real pixels: one whose form file names
// its event handlers, and one built in code with no form file, its panel and
// handlers set by its constructor.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Forms.h"
#include "GLPanel.h"
#include "TypInfo.h"
#include "headless_driver.h"
#include "headless_fixture.h"
#include "platform_driver.h"

namespace integration {
namespace {

// The log both forms write to and the tests read. It is static so that it outlives the forms: what
// their handlers add while being destroyed can still be checked afterwards.
std::vector<std::string>& Events() {
  static std::vector<std::string> events;
  return events;
}

}  // namespace
}  // namespace integration

// At namespace scope, where the build's check of its form file finds it by
// its plain name.
// The form of forms/EventsForm.dfm: a yellow form, a green panel, and a blue
// square the form paints itself in OnPaint.
class TEventsForm : public vcl::TForm {
  // Declares StaticClassInfo, which is defined after the class.
  VCL_CLASS_INFO()

 public:
  using TForm::TForm;
  // Filled in by name from the form file, through the field registered in StaticClassInfo; null
  // until then.
  TGLPanel* Panel = nullptr;

  // Logs a different word if the panel has not been set yet, so the expected "Create" also proves
  // that the form file was read before OnCreate ran.
  void FormCreate(vcl::TObject*) { integration::Events().push_back(Panel ? "Create" : "Create without the panel"); }
  void FormShow(vcl::TObject*) { integration::Events().push_back("Show"); }
  void FormHide(vcl::TObject*) { integration::Events().push_back("Hide"); }
  void FormActivate(vcl::TObject*) { integration::Events().push_back("Activate"); }
  void FormDeactivate(vcl::TObject*) { integration::Events().push_back("Deactivate"); }
  void FormResize(vcl::TObject*) { integration::Events().push_back("Resize"); }
  void FormPaint(vcl::TObject*) {
    integration::Events().push_back("Paint");
    const HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    // Right and bottom are exclusive, so the square covers x 300 to 339 and y 150 to 189. The test
    // looks inside it at (320, 170) and below it at (300, 250).
    const RECT square{300, 150, 340, 190};
    FillRect(PaintDC(), &square, blue);
    // A new brush is made for each paint, so each paint has to delete its own.
    DeleteObject(blue);
  }
  void FormCloseQuery(vcl::TObject*, bool&) { integration::Events().push_back("CloseQuery"); }
  void FormClose(vcl::TObject*, vcl::TCloseAction&) { integration::Events().push_back("Close"); }
  void FormDestroy(vcl::TObject*) { integration::Events().push_back("Destroy"); }
  // Leaves no entry in the log, so the expected orders do not depend on how often the panel draws.
  void PanelRender(vcl::TObject*) {
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Panel->SwapBuffers();
  }
};

// Built once, on the first call. The form file refers to the panel and the handlers by these
// strings, so renaming a member means keeping its string or changing the form file too.
const vcl::TClassInfo& TEventsForm::StaticClassInfo() {
  static const vcl::TClassInfo info =
      vcl::TClassInfoBuilder<TEventsForm>("TEventsForm", TForm::StaticClassInfo())
          .Creatable()
          .Field("Panel", &TEventsForm::Panel)
          .Method<&TEventsForm::FormCreate>("FormCreate")
          .Method<&TEventsForm::FormShow>("FormShow")
          .Method<&TEventsForm::FormHide>("FormHide")
          .Method<&TEventsForm::FormActivate>("FormActivate")
          .Method<&TEventsForm::FormDeactivate>("FormDeactivate")
          .Method<&TEventsForm::FormResize>("FormResize")
          .Method<&TEventsForm::FormPaint>("FormPaint")
          .Method<&TEventsForm::FormCloseQuery>("FormCloseQuery")
          .Method<&TEventsForm::FormClose>("FormClose")
          .Method<&TEventsForm::FormDestroy>("FormDestroy")
          .Method<&TEventsForm::PanelRender>("PanelRender")
          .Build();
  return info;
}

namespace integration {
namespace {

// A form with no form file: a lime form holding a red panel, all set in code.
class TCodeOnlyForm : public vcl::TForm {
  VCL_CLASS_INFO()

 public:
  // Does what a form file would otherwise do. OnCreate has to be bound here because it fires once
  // the constructor has finished.
  explicit TCodeOnlyForm(vcl::TComponent* owner) : TForm(owner) {
    SetBounds(0, 0, 320, 240);
    SetCaption("Built in code");
    // Green is the middle byte, so the value is the same whether red or blue comes first.
    SetColor(0x00FF00);  // lime
    // The constructor argument makes the form the panel's owner, which frees it; SetParent
    // separately decides which window it appears in.
    Panel = new TGLPanel(this);
    Panel->SetBounds(30, 20, 150, 80);
    Panel->SetParent(this);
    Panel->OnRender = vcl::TNotifyEvent::Bind<&TCodeOnlyForm::PanelRender>(this);
    OnCreate = vcl::TNotifyEvent::Bind<&TCodeOnlyForm::FormCreate>(this);
    OnShow = vcl::TNotifyEvent::Bind<&TCodeOnlyForm::FormShow>(this);
    OnActivate = vcl::TNotifyEvent::Bind<&TCodeOnlyForm::FormActivate>(this);
    OnClose = vcl::TCloseEvent::Bind<&TCodeOnlyForm::FormClose>(this);
    OnDestroy = vcl::TNotifyEvent::Bind<&TCodeOnlyForm::FormDestroy>(this);
  }
  TGLPanel* Panel;

  void FormCreate(vcl::TObject*) { Events().push_back("Create"); }
  void FormShow(vcl::TObject*) { Events().push_back("Show"); }
  void FormActivate(vcl::TObject*) { Events().push_back("Activate"); }
  void FormClose(vcl::TObject*, vcl::TCloseAction&) { Events().push_back("Close"); }
  void FormDestroy(vcl::TObject*) { Events().push_back("Destroy"); }
  void PanelRender(vcl::TObject*) {
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Panel->SwapBuffers();
  }
};

// No fields or methods are listed, since the constructor binds the handlers directly and nothing
// looks them up by name.
const vcl::TClassInfo& TCodeOnlyForm::StaticClassInfo() {
  static const vcl::TClassInfo info =
      vcl::TClassInfoBuilder<TCodeOnlyForm>("TCodeOnlyForm", TForm::StaticClassInfo()).Creatable().Build();
  return info;
}

// Sets up in order of dependence, the driver and then the application, and takes down in reverse,
// because the forms' windows belong to the driver.
class FormEventsOnHeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is shared by the whole process and may still hold what an earlier test's forms added
    // while being torn down.
    Events().clear();
    std::string error;
    auto driver = platform::headless::Open(&error);
    ASSERT_TRUE(driver) << error;
    platform::InstallDriver(std::move(driver));
    application_ = std::make_unique<vcl::TApplication>(nullptr);
    vcl::Application = application_.get();
  }
  void TearDown() override {
    // Does nothing when the test has already destroyed the application to look at the closing
    // events.
    application_.reset();
    vcl::Application = nullptr;
    platform::StopDriver();
  }

  // Creates the form, shows it, gives it the focus and lets everything paint.
  template <class F>
  F* ShowNew() {
    // CreateForm sets this pointer. The application owns the form, so the pointer is good only
    // until application_ is reset.
    F* form = nullptr;
    application_->CreateForm(form);
    form->Show();
    SetFocus(form->Handle());  // where showing has not activated it already
    PaintAll();
    return form;
  }
  static void PaintAll() {
    MSG msg;
    // Ends at a result of 0, which stands both for a quit message and for having nothing left to
    // wait for.
    while (glpanel::test::GetMessageUntilIdle(&msg) > 0) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  static platform::Image Capture(vcl::TForm& form) {
    platform::Image image;
    EXPECT_TRUE(platform::CurrentDriver()->captureClientArea(form.Handle(), &image));
    return image;
  }
  // Empties the log as it hands it over, so each expectation covers only what happened since the
  // last Take.
  static std::vector<std::string> Take() { return std::exchange(Events(), {}); }

  std::unique_ptr<vcl::TApplication> application_;
};

using Order = std::vector<std::string>;

TEST_F(FormEventsOnHeadlessTest, AFormFileNamesTheFormsHandlersAndTheyRunInTheirOrder) {
  auto* form = ShowNew<TEventsForm>();
  EXPECT_EQ(Take(), (Order{"Create", "Show", "Activate", "Paint"}));
  platform::Image image = Capture(*form);
  EXPECT_EQ(PixelAt(image, 120, 60), kGreen) << "the panel";
  EXPECT_EQ(PixelAt(image, 320, 170), kBlue) << "what OnPaint drew";
  EXPECT_EQ(PixelAt(image, 300, 250), (Rgb{255, 255, 0})) << "the form's colour";

  form->SetBounds(0, 0, 450, 300);
  PaintAll();
  // The changed size is reported before the repaint, and as a single event.
  EXPECT_EQ(Take(), (Order{"Resize", "Paint"}));
  image = Capture(*form);
  EXPECT_EQ(PixelAt(image, 320, 170), kBlue) << "painted again after the resize";

  // Only queued here; the close handlers run while PaintAll dispatches. FormCloseQuery leaves its
  // bool alone, so the close goes ahead.
  PostMessage(form->Handle(), WM_CLOSE, 0, 0);
  PaintAll();
  EXPECT_EQ(Take(), (Order{"CloseQuery", "Close"}));
  EXPECT_TRUE(application_->Terminated()) << "the main form's close ends the run";
  // Destroys the form as well, so form must not be used after this.
  application_.reset();
  // The active form destroyed is deactivated first, as its window is.
  EXPECT_EQ(Take(), (Order{"Deactivate", "Destroy"}));
}

TEST_F(FormEventsOnHeadlessTest, AFormAndAPanelBuiltInCodeDrawWithoutAFormFile) {
  auto* form = ShowNew<TCodeOnlyForm>();
  // No "Paint" here, unlike the form from a file, because this one binds no OnPaint.
  EXPECT_EQ(Take(), (Order{"Create", "Show", "Activate"}));
  EXPECT_EQ(form->GetName(), "");
  const platform::Image image = Capture(*form);
  // The panel starts at (30, 20) and is 150 by 80, so its last column is 30 + 150 - 1 = 179 and
  // its last row 20 + 80 - 1 = 99. The checks at x 29 and 180 catch a shift of one pixel.
  EXPECT_EQ(PixelAt(image, 30, 20), kRed) << "the panel's corner";
  EXPECT_EQ(PixelAt(image, 179, 99), kRed) << "the panel's far corner";
  EXPECT_EQ(PixelAt(image, 29, 20), kGreen) << "the form left of the panel";
  EXPECT_EQ(PixelAt(image, 180, 99), kGreen) << "the form right of the panel";
  EXPECT_EQ(PixelAt(image, 300, 200), kGreen) << "the form";

  PostMessage(form->Handle(), WM_CLOSE, 0, 0);
  PaintAll();
  application_.reset();
  // Neither "CloseQuery" nor "Deactivate" appears, as the constructor binds no handler for them.
  EXPECT_EQ(Take(), (Order{"Close", "Destroy"}));
}

}  // namespace
}  // namespace integration
