// The panel's palette messages, its extension query, and its design-time
// surface: registration, the published entries, writing forms, design state.
#include "panel_fixture.h"

#include <algorithm>

#include "FormReader.h"
#include "FormWriter.h"
#include "Forms.h"
#include "Resources.h"
#include "Unit1.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the panel from outside its drawing code: palette messages sent to its window, the
// extension query, and the tables and streams a form designer uses. The palette tests install a
// scripted display, send or provoke a message, and compare the logged palette calls. The
// design-time tests read the static class information, which needs no window. The form tests
// create TForm1 through the component library, alter its panel and inspect what WriteForm
// produces. Where the log is compared, it is cleared after the panel has been shown, so the calls
// made while building it don't count.
class PaletteMessageTest : public PanelTest {
 protected:
  // A panel on a palette display whose realization changes `entries` entries.
  TGLPanel& PanelOnPaletteDisplay(UINT entries) {
    platform::record::Script script;
    script.needPalette = true;
    script.realizedEntries = entries;
    Install(script);
    TGLPanel* panel = AddPanel();
    Show();
    ClearLog();
    return *panel;
  }
  static std::vector<std::string> PaletteCalls() {
    return Calls({"SelectPalette", "RealizePalette", "InvalidateRect"});
  }
};

TEST_F(PaletteMessageTest, WithoutAPaletteTheQueryAnswersZeroAndTouchesNothing) {
  TGLPanel* panel = AddPanel();
  Show();
  ClearLog();
  EXPECT_EQ(SendMessage(panel->Handle(), WM_QUERYNEWPALETTE, 0, 0), 0);
  EXPECT_EQ(SendMessage(panel->Handle(), WM_PALETTECHANGED, 0, 0), 0);
  EXPECT_THAT(PaletteCalls(), IsEmpty());
}

// RealizePalette returns how many entries were remapped. The message answers 1 whatever the
// positive count, so 5 gives 1, and with 0 nothing has changed on screen and a repaint would be
// wasted.
TEST_F(PaletteMessageTest, QueryRealizesInTheForegroundAndRepaintsOnlyWhenTheMappingChanged) {
  struct Case {
    UINT realized;
    LRESULT result;
    bool invalidated;
  } cases[] = {{0, 0, false}, {5, 1, true}};
  for (const auto& c : cases) {
    TGLPanel& panel = PanelOnPaletteDisplay(c.realized);
    EXPECT_EQ(SendMessage(panel.Handle(), WM_QUERYNEWPALETTE, 0, 0), c.result);
    // The FALSE in the first call asks for a foreground realization. The last call puts back
    // hpal0, the palette the first one returned, so the device context is left as it was found.
    std::vector<std::string> expected = {"SelectPalette(hdc1, hpal1, FALSE) = hpal0",
                                         "RealizePalette(hdc1) = " + std::to_string(c.realized),
                                         "SelectPalette(hdc1, hpal0, TRUE) = hpal1"};
    if (c.invalidated) expected.push_back("InvalidateRect(hwnd2, NULL, TRUE) = TRUE");
    EXPECT_EQ(PaletteCalls(), expected) << "realized " << c.realized;
  }
}

// The message's WPARAM names the window that caused the change. Answering a change of one's own by
// realizing again could set off another change and so go round without end.
TEST_F(PaletteMessageTest, ChangesByThePanelOrItsParentAreIgnoredOthersRealizeInTheBackground) {
  TGLPanel& panel = PanelOnPaletteDisplay(3);
  // A real third window is needed, so that the sender is neither the panel nor its form.
  const HWND other = CreateWindowEx(0, "STATIC", "other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  for (HWND own : {panel.Handle(), form_->Handle()}) {
    SendMessage(panel.Handle(), WM_PALETTECHANGED, reinterpret_cast<WPARAM>(own), 0);
    EXPECT_THAT(PaletteCalls(), IsEmpty());
  }
  // The fresh record's result stays with it: the received message answers 0.
  EXPECT_EQ(SendMessage(panel.Handle(), WM_PALETTECHANGED, reinterpret_cast<WPARAM>(other), 0), 0);
  EXPECT_THAT(PaletteCalls(), ElementsAre("SelectPalette(hdc1, hpal1, TRUE) = hpal0", "RealizePalette(hdc1) = 3",
                                          "SelectPalette(hdc1, hpal0, TRUE) = hpal1",
                                          "InvalidateRect(hwnd2, NULL, TRUE) = TRUE"));
}

// Panels whose windows are top-level ones hear the palette messages from the
// platform itself: showing one activates it and asks it for its palette, and
// its foreground realization, changing the system palette, is announced to
// every top-level window: the other panel realizes its own in the background.
TEST_F(PaletteMessageTest, ThePlatformAsksThePanelItActivatesAndTellsTheOthersOfTheChange) {
  platform::record::Script script;
  script.needPalette = true;
  script.realizedEntries = 3;
  Install(script);
  // Without an owner or a parent these panels get top-level windows, the kind the platform sends
  // palette messages to.
  TGLPanel first(nullptr), second(nullptr);
  first.SetBounds(0, 0, 100, 80);
  second.SetBounds(120, 0, 100, 80);
  // Both windows are made before the log is cleared, so what remains is the effect of ShowWindow
  // alone. The second panel must already exist to hear the announcement.
  first.HandleNeeded();
  second.HandleNeeded();
  ClearLog();
  ShowWindow(first.Handle(), SW_SHOW);
  using platform::HandleName;
  const std::string dc1 = HandleName(first.DeviceContext()), palette1 = HandleName(first.Palette());
  const std::string dc2 = HandleName(second.DeviceContext()), palette2 = HandleName(second.Palette());
  // The second panel's calls stand between the first one's RealizePalette and its restoring
  // SelectPalette, because the announcement is delivered while the first is still realizing.
  EXPECT_THAT(PaletteCalls(),
              ElementsAre("SelectPalette(" + dc1 + ", " + palette1 + ", FALSE) = hpal0",  // asked
                          "RealizePalette(" + dc1 + ") = 3",                                // announced:
                          "SelectPalette(" + dc2 + ", " + palette2 + ", TRUE) = hpal0",
                          "RealizePalette(" + dc2 + ") = 3",  // in the background, announcing nothing
                          "SelectPalette(" + dc2 + ", hpal0, TRUE) = " + palette2,
                          "InvalidateRect(" + HandleName(second.Handle()) + ", NULL, TRUE) = TRUE",
                          "SelectPalette(" + dc1 + ", hpal0, TRUE) = " + palette1,
                          "InvalidateRect(" + HandleName(first.Handle()) + ", NULL, TRUE) = TRUE"));
}

// The longer name comes first in the list on purpose. A search for "GL_EXT_ab" meets it inside
// "GL_EXT_abc" and must go on to the separate entry, while "EXT_ab" fails because its matches
// don't begin a name.
TEST_F(PanelTest, SupportsExtensionMatchesWholeNamesOnly) {
  platform::record::Script script;
  script.extensions = "GL_EXT_abc GL_EXT_ab";
  Install(script);
  TGLPanel* panel = AddPanel();
  Show();
  struct Case {
    const char* name;
    bool supported;
    bool asksOpenGL;
  } cases[] = {
      {"GL_EXT_ab", true, true},   {"GL_EXT", false, true},    {"GL_EXT_abc", true, true},
      {"GL_EXT_abcd", false, true}, {"EXT_ab", false, true},   {"GL_EXT_ab GL_EXT_abc", false, false},
      {"", false, false},          {nullptr, false, false},
  };
  for (const auto& c : cases) {
    ClearLog();
    EXPECT_EQ(panel->SupportsExtension(c.name), c.supported) << (c.name ? c.name : "null");
    EXPECT_EQ(Calls({"glGetString"}).size(), c.asksOpenGL ? 1u : 0u) << (c.name ? c.name : "null");
    // Null, empty and names with a space are turned down before a context is made current, so not
    // even a wgl call may appear.
    if (!c.asksOpenGL) {
      EXPECT_THAT(AllCalls(), IsEmpty());
    }
  }
  // The caller's binding is back afterwards.
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

// The script does list the extension, so the false answer comes from the lack of a context and not
// from the list.
TEST_F(PanelTest, WithoutAContextThereIsNoExtensionList) {
  platform::record::Script script;
  script.extensions = "GL_EXT_abc";
  script.failCreateContext = true;
  Install(script);
  TGLPanel* panel = AddPanel();
  Show();
  EXPECT_FALSE(panel->SupportsExtension("GL_EXT_abc"));
}

// The component palette outlives a single call, so a second Register() that added the classes
// again would show four entries instead of two.
TEST(DesignTimeTest, RegisterPutsBothPanelClassesOnThe3DGraphicPage) {
  Register();
  Register();  // registering again changes nothing
  const auto& pages = vcl::ComponentPalette();
  const auto page = std::find_if(pages.begin(), pages.end(), [](const auto& p) { return p.Name == "3D Graphic"; });
  ASSERT_NE(page, pages.end());
  ASSERT_EQ(page->Classes.size(), 2u);
  EXPECT_EQ(page->Classes[0]->Name, "TGLPanel");
  EXPECT_EQ(page->Classes[1]->Name, "TGLContextPanel");
  EXPECT_EQ(vcl::FindClass("TGLPanel"), &TGLPanel::StaticClassInfo());
  EXPECT_EQ(vcl::FindClass("TGLContextPanel"), &TGLContextPanel::StaticClassInfo());
}

// Position in the table is part of the contract: each entry's Index must equal its place. Of the
// 33 entries, 27 are declared by TGLPanel and the 6 checked below come from its ancestors. Options
// such as the sample count have setters but no entry here.
TEST(DesignTimeTest, ThePublishedSurfaceHas33EntriesInIndexOrder) {
  const auto& properties = TGLPanel::StaticClassInfo().Properties;
  const std::vector<std::string> names = {
      "Name", "Tag", "Left", "Top", "Width", "Height", "Cursor", "Hint", "HelpType", "HelpKeyword", "HelpContext",
      "Align", "Anchors", "ClientHeight", "ClientWidth", "Constraints", "Enabled", "Visible", "PopupMenu",
      "OnSetup", "OnRender", "OnResize", "OnCanResize", "OnClick", "OnConstrainedResize", "OnContextPopup",
      "OnDblClick", "OnMouseDown", "OnMouseMove", "OnMouseUp", "glDoubleBuffer", "glStereo", "glDepthBits"};
  // Stops the test on a different size, since the loop below indexes both lists by the same
  // number.
  ASSERT_EQ(properties.size(), names.size());
  int declared = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(properties[i].Index, static_cast<int>(i));
    EXPECT_EQ(properties[i].Name, names[i]);
    if (properties[i].DeclaredBy == "TGLPanel") ++declared;
  }
  EXPECT_EQ(declared, 27);
  for (const char* inherited : {"Name", "Tag", "Cursor", "HelpType", "HelpKeyword", "HelpContext"})
    EXPECT_NE(TGLPanel::StaticClassInfo().FindProperty(inherited)->DeclaredBy, "TGLPanel") << inherited;
  for (const char* appearance : {"Color", "Caption", "BevelOuter", "BevelInner", "Font"})
    EXPECT_EQ(TGLPanel::StaticClassInfo().FindProperty(appearance), nullptr) << appearance;
}

// The table keeps each event's C++ type, and the description must match the real one. Only
// TNotifyEvent is labelled "notification event"; the other types read "event".
TEST(DesignTimeTest, ThePanelsEventsHaveTheirRealTypes) {
  const std::pair<const char*, const std::type_info&> events[] = {
      {"OnSetup", typeid(vcl::TNotifyEvent)},
      {"OnRender", typeid(vcl::TNotifyEvent)},
      {"OnResize", typeid(vcl::TNotifyEvent)},
      {"OnCanResize", typeid(vcl::TCanResizeEvent)},
      {"OnClick", typeid(vcl::TNotifyEvent)},
      {"OnConstrainedResize", typeid(vcl::TConstrainedResizeEvent)},
      {"OnContextPopup", typeid(vcl::TContextPopupEvent)},
      {"OnDblClick", typeid(vcl::TNotifyEvent)},
      {"OnMouseDown", typeid(vcl::TMouseEvent)},
      {"OnMouseMove", typeid(vcl::TMouseMoveEvent)},
      {"OnMouseUp", typeid(vcl::TMouseEvent)}};
  for (const auto& [name, type] : events) {
    const vcl::TPropInfo* p = TGLPanel::StaticClassInfo().FindProperty(name);
    ASSERT_NE(p, nullptr) << name;
    ASSERT_NE(p->EventType, nullptr) << name;
    EXPECT_EQ(vcl::EventTypeDescription(*p->EventType), vcl::EventTypeDescription(type)) << name;
    EXPECT_EQ(p->KindName, type == typeid(vcl::TNotifyEvent) ? "notification event" : "event") << name;
  }
}

// A form with one panel, written back out.
class FormWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::record::Install(); }
  void TearDown() override { platform::StopDriver(); }

  // Returns the names in the order they are written, so callers can check the order too. The panel
  // has to be the form's first child, and at() throws if the form has none.
  static std::vector<std::string> PanelProperties(TForm1& form) {
    const vcl::TStreamObject stream = vcl::WriteForm(form);
    std::vector<std::string> names;
    for (const auto& p : stream.Children.at(0).Properties) names.push_back(p.Name);
    return names;
  }
};

// The setters are called out of index order, yet the output must follow the index: Tag leads
// although it is set after the gl properties. A form just loaded writes only its position, size
// and three events.
TEST_F(FormWriterTest, WritesThePanelsChangesInIndexOrderAndLeavesDefaultsOut) {
  vcl::TApplication application(nullptr);
  TForm1* form = nullptr;
  application.CreateForm(form);
  EXPECT_THAT(PanelProperties(*form),
              ElementsAre("Left", "Top", "Width", "Height", "OnSetup", "OnRender", "OnResize"));

  TGLPanel& panel = *form->GLPanel1;
  panel.SetglDepthBits(16);
  panel.SetglStereo(true);
  panel.SetglDoubleBuffer(false);
  panel.SetTag(7);
  panel.SetHint("3D view");
  panel.SetAlign("alClient");
  panel.SetAnchors(vcl::AnchorsImpliedBy("alClient"));  // implied by Align: not stored
  panel.Constraints().SetMinWidth(100);
  EXPECT_THAT(PanelProperties(*form),
              ElementsAre("Tag", "Left", "Top", "Width", "Height", "Hint", "Align", "Constraints.MinWidth",
                          "OnSetup", "OnRender", "OnResize", "glDoubleBuffer", "glStereo", "glDepthBits"));
  // Under alClient a lone left anchor is neither the default nor implied, so it has to be stored
  // or it would be lost on reading back.
  panel.SetAnchors({"akLeft"});
  EXPECT_THAT(PanelProperties(*form), ::testing::Contains("Anchors"));
}

// Anchors form a set, so the order of the names must not matter. Left and top is the default and
// the four together are what alClient implies; a subset such as top alone has to be written.
TEST_F(FormWriterTest, SetsEqualToTheDefaultOrToWhatAlignImpliesAreLeftOutWhateverTheirOrder) {
  vcl::TApplication application(nullptr);
  TForm1* form = nullptr;
  application.CreateForm(form);
  TGLPanel& panel = *form->GLPanel1;
  panel.SetAlign("alClient");
  const struct {
    vcl::TSetValue anchors;
    bool written;
  } kCases[] = {
      {{"akLeft", "akTop"}, false},
      {{"akTop", "akLeft"}, false},
      {{"akBottom", "akTop", "akRight", "akLeft"}, false},
      {{"akTop"}, true},
      {{"akTop", "akLeft", "akRight"}, true},
  };
  for (const auto& c : kCases) {
    panel.SetAnchors(c.anchors);
    const auto names = PanelProperties(*form);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Anchors"), c.written ? 1 : 0)
        << ::testing::PrintToString(c.anchors);
  }
}

// Byte equality is stricter than comparing properties: a value left out, added or encoded in
// another way would show. The text round trip starts from the bytes just checked, so a difference
// there points to the text form.
TEST_F(FormWriterTest, TheProgramsFormWritesBackToItsOwnResourceBytes) {
  vcl::TApplication application(nullptr);
  TForm1* form = nullptr;
  application.CreateForm(form);
  const auto resource = vcl::FindFormResource("TFORM1");
  ASSERT_TRUE(resource);
  const auto written = vcl::WriteBinaryForm(vcl::WriteForm(*form));
  EXPECT_EQ(written, std::vector<std::uint8_t>(resource->begin(), resource->end()));
  // And through the text encoding, unchanged.
  EXPECT_EQ(vcl::WriteBinaryForm(vcl::ParseTextForm(vcl::PrintTextForm(vcl::ReadBinaryForm(written)))), written);
}

// In the designer the panel must paint without touching OpenGL, so its brush has to supply the
// black area.
TEST_F(FormWriterTest, InDesignStateThePanelIsSolidBlackWithoutAContext) {
  vcl::TApplication application(nullptr);
  TForm1 form(&application);
  // The state is set before the resource is loaded, so that the panel created by the loading takes
  // it over. This is why the form is built by hand here and not with CreateForm.
  form.SetDesigning(true);
  vcl::LoadFormResource(form);
  ASSERT_TRUE(form.GLPanel1->HasState(vcl::csDesigning));
  form.Show();
  // Invalidating and updating forces a paint at once; without it, the empty log would prove
  // nothing about painting.
  InvalidateRect(form.GLPanel1->Handle(), nullptr, TRUE);
  UpdateWindow(form.GLPanel1->Handle());

  const auto& log = platform::Log();
  // The prefix "gl" also covers drawing calls, so the check goes beyond the absence of a context.
  EXPECT_THAT(log.entriesStartingWith({"ChoosePixelFormat", "SetPixelFormat", "wglCreateContext", "gl"}), IsEmpty());
  EXPECT_EQ(form.GLPanel1->Brush().Style(), vcl::TBrushStyle::bsSolid);
  EXPECT_EQ(form.GLPanel1->Brush().Color(), vcl::clBlack);
}

}  // namespace
