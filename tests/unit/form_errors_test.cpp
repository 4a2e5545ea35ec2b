// Errors of a form built into a program point at the cause: the form file and
// line instead of a place in the binary stream, the registration call a class
// the loader does not know needs, and both signatures when a handler does not
// fit its event. A component the form class has no field for is simply made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FormReader.h"
#include "Forms.h"
#include "GLPanel.h"
#include "Resources.h"
#include "TypInfo.h"
#include "call_log.h"
#include "record_driver.h"

namespace {

using ::testing::HasSubstr;

class TErrorsForm : public vcl::TForm {
  VCL_CLASS_INFO()
 public:
  using TForm::TForm;
  TGLPanel* Panel = nullptr;
  void PanelRender(vcl::TObject*) {}
  void PanelMouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) {}
  void PanelCount(vcl::TObject*, int) {}  // fits no event of the library
};

const vcl::TClassInfo& TErrorsForm::StaticClassInfo() {
  static const vcl::TClassInfo info =
      vcl::TClassInfoBuilder<TErrorsForm>("TErrorsForm", TForm::StaticClassInfo())
          .Creatable()
          .Field("Panel", &TErrorsForm::Panel)
          .Method<&TErrorsForm::PanelRender>("PanelRender")
          .Method<&TErrorsForm::PanelMouseDown>("PanelMouseDown")
          .Method<&TErrorsForm::PanelCount>("PanelCount")
          .Build();
  return info;
}

class FormErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::record::Install(); }
  void TearDown() override {
    vcl::RegisterResource("TERRORSFORM", {});
    platform::StopDriver();
  }

  // Builds the text form in as the build does: the binary stream, and the
  // file name and lines beside it.
  void BuildIn(const std::string& text, bool keepLines = true) {
    const vcl::TStreamObject form = vcl::ParseTextForm(text);
    bytes_ = vcl::WriteBinaryForm(form);
    lines_ = vcl::BinarySourceLines(form);
    if (keepLines)
      vcl::RegisterResource("TERRORSFORM", bytes_, vcl::TFormSource{"forms/Errors.dfm", lines_});
    else
      vcl::RegisterResource("TERRORSFORM", bytes_);
  }

  // What CreateForm throws for the form built in; empty when it loads.
  std::string LoadError() {
    vcl::TApplication application(nullptr);
    TErrorsForm* form = nullptr;
    try {
      application.CreateForm(form);
    } catch (const vcl::Exception& error) {
      return error.Message();
    }
    return "";
  }

  std::vector<std::uint8_t> bytes_;
  std::vector<vcl::TFormSourceLine> lines_;
};

TEST_F(FormErrorsTest, ErrorsOfABuiltInFormNameTheFormFileAndLine) {
  const std::string head = "object ErrorsForm: TErrorsForm\n  Caption = 'Errors'\n  object Panel: TGLPanel\n";
  const std::string mouseDown = "TMouseEvent (Sender, Button, Shift, X, Y)";
  struct Case {
    std::string panelBody;  // from line 4 on
    std::string message;
  } cases[] = {
      {"    Width = 10\n    Nope = 1\n",  //
       "forms/Errors.dfm:5: Panel.Nope: no such property"},
      {"    OnRender = Missing\n",  //
       "forms/Errors.dfm:4: Panel.OnRender: the form TErrorsForm has no method Missing"},
      {"    OnRender = PanelMouseDown\n",
       "forms/Errors.dfm:4: Panel.OnRender: the method PanelMouseDown is a " + mouseDown +
           ", the event needs a TNotifyEvent (Sender)"},
      // A handler of a signature no event has: its own C++ signature.
      {"    OnRender = PanelCount\n",
       "forms/Errors.dfm:4: Panel.OnRender: the method PanelCount is void ((anonymous namespace)::TErrorsForm::*)"
       "(vcl::TObject*, int), the event needs a TNotifyEvent (Sender)"},
      {"    OnMouseDown = PanelRender\n",
       "forms/Errors.dfm:4: Panel.OnMouseDown: the method PanelRender is a TNotifyEvent (Sender), the event needs a " +
           mouseDown},
      {"    object Inner: TNoSuchThing\n    end\n",
       "forms/Errors.dfm:4: Inner: class TNoSuchThing not found; make it known with "
       "vcl::RegisterClass(TNoSuchThing::StaticClassInfo()) before the form loads"},
  };
  for (const Case& c : cases) {
    BuildIn(head + c.panelBody + "  end\nend\n");
    EXPECT_EQ(LoadError(), c.message) << c.panelBody;
  }

  // Without the lines the build keeps, the byte offset as before.
  BuildIn(head + "    Nope = 1\n  end\nend\n", false);
  EXPECT_THAT(LoadError(), HasSubstr("byte offset "));
}

TEST_F(FormErrorsTest, TheProgramsOwnFormCarriesItsFileAndLines) {
  const auto source = vcl::FindFormSource("TFORM1");
  ASSERT_TRUE(source);
  EXPECT_EQ(source->File, "app/Unit1.dfm");
  const auto bytes = vcl::FindFormResource("TFORM1");
  ASSERT_TRUE(bytes);
  const auto form = vcl::ReadBinaryForm(*bytes);
  // The panel's object and its OnRender property, where Unit1.dfm has them.
  auto lineOf = [&](std::size_t offset) {
    for (const auto& entry : source->Lines)
      if (entry.Offset == offset) return entry.Line;
    return 0u;
  };
  EXPECT_EQ(lineOf(form.Children.at(0).Position.Value), 16u);
  EXPECT_EQ(lineOf(form.Children.at(0).Properties.at(5).Position.Value), 22u);
}

// A form may hold a component its class has no field for: it is made, owned
// by the form and found by name.
TEST_F(FormErrorsTest, AComponentWithoutAFieldIsMadeOwnedAndFoundByName) {
  BuildIn(
      "object ErrorsForm: TErrorsForm\n"
      "  object Panel: TGLPanel\n"
      "    OnRender = PanelRender\n"
      "  end\n"
      "  object Second: TGLContextPanel\n"
      "    Width = 40\n"
      "  end\n"
      "end\n");
  vcl::TApplication application(nullptr);
  TErrorsForm* form = nullptr;
  ASSERT_NO_THROW(application.CreateForm(form));
  auto* second = dynamic_cast<TGLContextPanel*>(form->FindComponent("Second"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Owner(), form);
  EXPECT_EQ(second->Parent(), form);
  EXPECT_EQ(second->GetWidth(), 40);
  EXPECT_NE(form->Panel, nullptr);
}

// The message box of an error that ends the program says the same: the
// form's file and line.
TEST_F(FormErrorsTest, TheErrorBoxNamesTheFormFileAndLine) {
  BuildIn("object ErrorsForm: TErrorsForm\n  object Panel: TGLPanel\n    OnRender = Missing\n  end\nend\n");
  vcl::TApplication application(nullptr);
  vcl::Application = &application;
  application.Initialize();
  TErrorsForm* form = nullptr;
  try {
    application.CreateForm(form);
  } catch (const std::exception& error) {
    application.ShowException(error);
  }
  vcl::Application = nullptr;
  const auto boxes = platform::Log().entriesStartingWith({"MessageBox"});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_THAT(boxes[0], HasSubstr("forms/Errors.dfm:3: Panel.OnRender: the form TErrorsForm has no method Missing."));
  EXPECT_THAT(boxes[0], HasSubstr("0x10"));  // MB_ICONERROR: the drivers write it to stderr too
}

}  // namespace
