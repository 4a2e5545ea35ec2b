// TGLContextPanel in form files: its published surface, the options read and
// written in both encodings, and SharedWith as a reference by name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FormReader.h"
#include "FormWriter.h"
#include "Forms.h"
#include "GLPanel.h"
#include "TypInfo.h"
#include "record_driver.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Checks TGLContextPanel as form files see it. The first test needs no driver and compares the
// published property table with that of TGLPanel. The others load forms from text in design state,
// read the options through the TGLPanel getters, write the form back as text and binary, and load
// the result again. SharedWith names another panel, so it can be resolved only once that panel
// exists, and bad values must fail the load with a message that says why.
TEST(ContextPanelSurfaceTest, PublishesThePanelsEntriesThenTheOptions) {
  const auto& panel = TGLPanel::StaticClassInfo().Properties;
  const auto& properties = TGLContextPanel::StaticClassInfo().Properties;
  const std::vector<std::string> options = {"ContextMajorVersion", "ContextMinorVersion", "ContextProfile",
                                            "DebugContext",        "StencilBits",         "AlphaBits",
                                            "Samples",             "SRGB",                "SwapInterval",
                                            "SharedWith",          "AcceptLesserContext"};
  ASSERT_EQ(panel.size(), 33u);
  // 33 inherited entries and 11 options make 44.
  ASSERT_EQ(properties.size(), panel.size() + options.size());
  for (std::size_t i = 0; i < properties.size(); ++i) {
    EXPECT_EQ(properties[i].Index, static_cast<int>(i));
    // The inherited entries keep their places, so an index valid for TGLPanel means the same
    // property here. The options follow: index 33 is options[0], ContextMajorVersion.
    EXPECT_EQ(properties[i].Name, i < panel.size() ? panel[i].Name : options[i - panel.size()]);
  }
  EXPECT_EQ(TGLContextPanel::StaticClassInfo().FindProperty("SharedWith")->Kind, vcl::TPropKind::Reference);
  EXPECT_EQ(TGLContextPanel::StaticClassInfo().FindProperty("ContextProfile")->Identifiers,
            (std::vector<std::string>{"cpCore", "cpCompatibility"}));
  // TGLPanel has the getters for the options but does not publish them, so a form file cannot set
  // Samples on a plain TGLPanel.
  EXPECT_EQ(TGLPanel::StaticClassInfo().FindProperty("Samples"), nullptr);
}

class ContextPanelFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::record::Install();
    // The loader can build only classes that have been made known to it, so this must come before
    // the first load. It runs again for each test, so repeated registration has to be harmless.
    Register();
  }
  void TearDown() override { platform::StopDriver(); }

  // A plain form loaded from text, in design state (no windows, no contexts).
  static std::unique_ptr<vcl::TForm> Load(const std::string& text) {
    auto form = std::make_unique<vcl::TForm>(nullptr);
    // Set before the load, so the panels are created on a form that is already in design state.
    form->SetDesigning(true);
    vcl::LoadForm(*form, vcl::ParseTextForm(text));
    return form;
  }
  static TGLPanel& Panel(vcl::TForm& form, const char* name) {
    // The name must belong to a TGLPanel or a class derived from it, since the result of the cast
    // is dereferenced unchecked.
    return *dynamic_cast<TGLPanel*>(form.FindComponent(name));
  }

  // Second stands before First on purpose: its SharedWith names a panel that does not exist yet
  // when the line is read.
  static constexpr const char* kForm =
      "object Form: TForm\n"
      "  object Second: TGLContextPanel\n"
      "    SharedWith = First\n"  // a panel later in the form
      "    AcceptLesserContext = True\n"
      "  end\n"
      "  object First: TGLContextPanel\n"
      "    ContextMajorVersion = 3\n"
      "    ContextMinorVersion = 3\n"
      "    ContextProfile = cpCompatibility\n"
      "    DebugContext = True\n"
      "    StencilBits = 8\n"
      "    AlphaBits = 8\n"
      "    Samples = 4\n"
      "    SRGB = True\n"
      "    SwapInterval = 0\n"
      "  end\n"
      "end\n";
};

TEST_F(ContextPanelFormTest, TheOptionsLoadAndWriteBackInBothEncodings) {
  const auto form = Load(kForm);
  TGLPanel& first = Panel(*form, "First");
  TGLPanel& second = Panel(*form, "Second");
  EXPECT_EQ(first.GetContextMajorVersion(), 3);
  EXPECT_EQ(first.GetContextMinorVersion(), 3);
  EXPECT_EQ(first.GetContextProfile(), TGLContextProfile::cpCompatibility);
  EXPECT_TRUE(first.GetDebugContext());
  EXPECT_EQ(first.GetStencilBits(), 8);
  EXPECT_EQ(first.GetAlphaBits(), 8);
  EXPECT_EQ(first.GetSamples(), 4);
  EXPECT_TRUE(first.GetSRGB());
  EXPECT_EQ(first.GetSwapInterval(), 0);
  // The forward reference ends up pointing to the very panel object in this form.
  EXPECT_EQ(second.GetSharedWith(), &first);
  EXPECT_TRUE(second.GetAcceptLesserContext());
  // Second has no SwapInterval line and keeps the unset marker, which differs from the 0 that
  // First asks for.
  EXPECT_EQ(second.GetSwapInterval(), TGLPanel::kSwapIntervalUnset);

  // Written back: only what differs from the defaults, in index order, the
  // same through text and binary.
  const vcl::TStreamObject written = vcl::WriteForm(*form);
  std::vector<std::string> names;
  // Child 1 is First, as the children keep the order of the text. Its SwapInterval of 0 is written
  // because the default is the unset marker, and Width and Height appear although the text gave
  // neither.
  for (const auto& p : written.Children.at(1).Properties) names.push_back(p.Name);
  EXPECT_THAT(names, ElementsAre("Width", "Height", "ContextMajorVersion", "ContextMinorVersion", "ContextProfile", "DebugContext",
                                 "StencilBits", "AlphaBits", "Samples", "SRGB", "SwapInterval"));
  const std::string text = vcl::PrintTextForm(written);
  EXPECT_THAT(text, HasSubstr("    SharedWith = First\n    AcceptLesserContext = True\n"));
  const std::vector<std::uint8_t> binary = vcl::WriteBinaryForm(written);
  EXPECT_EQ(vcl::PrintTextForm(vcl::ReadBinaryForm(binary)), text);
  const auto reloaded = Load(vcl::PrintTextForm(vcl::ReadBinaryForm(binary)));
  // Writing the reloaded form must give the same text again, so nothing is lost or added on a
  // second pass.
  EXPECT_EQ(vcl::PrintTextForm(vcl::WriteForm(*reloaded)), text);
  // Both panels are looked up in the reloaded form: the reference has to lead to its own First,
  // not to the one in the form loaded earlier.
  EXPECT_EQ(Panel(*reloaded, "Second").GetSharedWith(), &Panel(*reloaded, "First"));
}

TEST_F(ContextPanelFormTest, BadValuesFailTheLoadWithAMessage) {
  // The numbers lie one step outside their ranges, such as 65 where 64 is the largest. In the last
  // case P names itself, the shortest possible sharing cycle.
  const struct {
    const char* line;
    const char* message;
  } kCases[] = {
      {"Samples = 65", "integer 65 out of range (0 to 64)"},
      {"StencilBits = -1", "integer -1 out of range (0 to 255)"},
      {"SwapInterval = -2", "integer -2 out of range (-1 to 1000)"},
      {"ContextProfile = cpEmbedded", "cpEmbedded"},
      {"SharedWith = Nobody", "P.SharedWith: no panel named Nobody"},
      {"SharedWith = P", "P.SharedWith: P shares, directly or through others, with P itself"},
  };
  for (const auto& c : kCases) {
    // Adds the property line to a failure message, which otherwise would not say which case it
    // came from.
    SCOPED_TRACE(c.line);
    const std::string text =
        std::string("object Form: TForm\n  object P: TGLContextPanel\n    ") + c.line + "\n  end\nend\n";
    try {
      Load(text);
      ADD_FAILURE() << "loaded";
    } catch (const std::exception& e) {
      // The messages are matched as substrings, so the text around them, such as the position in
      // the form, is not fixed by this test.
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

}  // namespace
