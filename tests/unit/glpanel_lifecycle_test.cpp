// The panel's context lifecycle: pixel format, creation with the window,
// rebuilds on property changes, failures, palettes and design state.
#include "panel_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Everything here is read before Show, so the panel has no window yet: the getters answer from
// stored values, and both handles stay null until a window exists.
TEST_F(PanelTest, ANewPanelHasTheDefaultsAndNoContext) {
  TGLPanel* panel = AddPanel();
  EXPECT_TRUE(panel->GetglDoubleBuffer());
  EXPECT_FALSE(panel->GetglStereo());
  EXPECT_EQ(panel->GetglDepthBits(), 32);
  EXPECT_EQ(panel->RenderingContext(), nullptr);
  EXPECT_EQ(panel->DeviceContext(), nullptr);
  EXPECT_EQ(panel->ContextDepth(), 0);
}

TEST_F(PanelTest, TheWindowBringsTheContextAndOnSetupRunsInIt) {
  TGLPanel* panel = AddPanel();
  SetupProbe probe;
  Attach(*panel, probe);
  Show();

  // The order matters: Windows takes a context's format from its device context, so SetPixelFormat
  // has to come before wglCreateContext. The two wglGetCurrent calls before the bind save the
  // caller's binding, here NULL, which the closing wglMakeCurrent(NULL, NULL) puts back together
  // with the saved control word.
  EXPECT_THAT(Calls({"GetDC", "ChoosePixelFormat", "SetPixelFormat", "wgl", "Set8087CW"}),
              ElementsAre("GetDC(hwnd2) = hdc1",
                          "ChoosePixelFormat(hdc1, {flags=0x25, color=24, depth=32}) = 1",
                          "SetPixelFormat(hdc1, 1, {flags=0x25, color=24, depth=32}) = TRUE",
                          "wglCreateContext(hdc1) = hglrc1",
                          "wglGetCurrentContext() = NULL", "wglGetCurrentDC() = NULL",
                          "wglMakeCurrent(hdc1, hglrc1) = TRUE",
                          "wglGetCurrentContext() = hglrc1",  // the probe, inside OnSetup
                          "wglMakeCurrent(NULL, NULL) = TRUE", "Set8087CW(0x1332)"));
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.currentContext, panel->RenderingContext());
  // No Set8087CW comes before the handler in the log above, so setup runs with the word the caller
  // had. A paint differs: it switches to Masked8087CW before OnRender.
  EXPECT_EQ(probe.controlWord, Default8087CW);  // OnSetup keeps the caller's word
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_EQ(panel->ContextDepth(), 0);
  // A live context goes with a clear brush, so erasing the window fills nothing. Without a context
  // the brush is solid, as the failure and design tests below check.
  EXPECT_EQ(panel->Brush().Style(), vcl::TBrushStyle::bsClear);
  EXPECT_EQ(panel->Palette(), nullptr);

  WNDCLASS windowClass{};
  ASSERT_TRUE(GetClassInfo(nullptr, "TGLPanel", &windowClass));
  // CS_OWNDC gives the window one device context for its whole life. The panel relies on that when
  // it keeps the handle, and the next GetDC must therefore return the very same one.
  EXPECT_EQ(windowClass.style & CS_OWNDC, CS_OWNDC);
  EXPECT_EQ(GetDC(panel->Handle()), panel->DeviceContext());
}

TEST_F(PanelTest, ThePropertiesChooseTheRequestedFormat) {
  struct Case {
    bool doubleBuffer, stereo;
    int depthBits;
    const char* requested;
  };
  // The flags start from 0x24; double buffering adds 1 and stereo adds 2, so both together give
  // 0x27. The depth travels in a single byte of the descriptor, so 300 arrives as 300 - 256 = 44
  // instead of being clamped or refused.
  for (const Case& c : {Case{true, false, 32, "{flags=0x25, color=24, depth=32}"},
                        Case{false, true, 32, "{flags=0x26, color=24, depth=32}"},
                        Case{false, false, 16, "{flags=0x24, color=24, depth=16}"},
                        Case{true, true, 300, "{flags=0x27, color=24, depth=44}"}}) {
    SCOPED_TRACE(c.requested);
    // A fresh recording driver for each case keeps the earlier cases' calls out of the log, which
    // is why exactly one ChoosePixelFormat can be demanded below.
    Install({});
    TGLPanel* panel = AddPanel();
    panel->SetglDoubleBuffer(c.doubleBuffer);
    panel->SetglStereo(c.stereo);
    panel->SetglDepthBits(c.depthBits);
    Show();
    const auto chosen = Calls({"ChoosePixelFormat"});
    ASSERT_EQ(chosen.size(), 1u);
    // Only the request is compared, not the index the driver answers with, because the chosen
    // format may lack what was asked for.
    EXPECT_THAT(chosen[0], HasSubstr(c.requested));
    // Stereo is never offered, yet a format is chosen and the context made.
    EXPECT_NE(panel->PixelFormatIndex(), 0);
    EXPECT_NE(panel->RenderingContext(), nullptr);
  }
}

TEST_F(PanelTest, WritingAPropertyRebuildsOnlyALiveContextAndOnlyOnChange) {
  TGLPanel* panel = AddPanel();
  SetupProbe probe;
  Attach(*panel, probe);

  // No context yet: the new value is only stored, and the window uses it.
  panel->SetglDepthBits(16);
  // "wgl" matches by the start of a call's name, so this one filter covers creating, binding and
  // deleting contexts.
  EXPECT_THAT(Calls({"wgl", "ChoosePixelFormat"}), IsEmpty());
  Show();
  EXPECT_THAT(Calls({"ChoosePixelFormat"}), ElementsAre(HasSubstr("depth=16")));
  ASSERT_EQ(probe.calls, 1);

  // The same value again: nothing happens, even with a live context.
  ClearLog();
  // These are the values the panel already holds: 16 was stored before Show, while true and false
  // are the defaults. Each setter has to compare before it acts, or a repeated write would cost a
  // rebuild and another OnSetup.
  panel->SetglDepthBits(16);
  panel->SetglDoubleBuffer(true);
  panel->SetglStereo(false);
  EXPECT_THAT(AllCalls(), IsEmpty());
  EXPECT_EQ(probe.calls, 1);

  // A different value: the context is torn down and built again, and OnSetup
  // runs for the new one. The window keeps its first pixel format.
  const int firstFormat = GetPixelFormat(panel->DeviceContext());
  ClearLog();
  panel->SetglDoubleBuffer(false);
  // The device context is still hdc1, and Windows lets a window's pixel format be set only once,
  // so the second SetPixelFormat returns FALSE. The rebuild must go on regardless and create
  // hglrc2 on the old format; treating that FALSE as an error would leave the panel without a
  // context after any property change.
  EXPECT_THAT(AllCalls(), ContainsInOrder(std::vector<std::string>{
                              "wglDeleteContext(hglrc1) = TRUE",
                              "ChoosePixelFormat(hdc1, {flags=0x24, color=24, depth=16}) = 6",
                              "SetPixelFormat(hdc1, 6, {flags=0x24, color=24, depth=16}) = FALSE",
                              "wglCreateContext(hdc1) = hglrc2"}));
  EXPECT_EQ(probe.calls, 2);
  // The probe's last recorded context equals the new one, so the second OnSetup ran in the rebuilt
  // context and not in the deleted one.
  EXPECT_EQ(panel->RenderingContext(), probe.currentContext);
  EXPECT_EQ(GetPixelFormat(panel->DeviceContext()), firstFormat);
  EXPECT_FALSE(panel->GetglDoubleBuffer());
}

TEST_F(PanelTest, ARebuildInsideAHandlerLeavesNothingCurrentUntilTheHandlerEnds) {
  TGLPanel* panel = AddPanel();
  TGLPanel* other = AddPanel();
  Show();
  // Binding the other panel's context first gives the push below something to save that differs
  // from NULL, so a lost binding would show at the end.
  ASSERT_TRUE(wglMakeCurrent(other->DeviceContext(), other->RenderingContext()));

  panel->MakeCurrent(true);  // as around OnRender
  panel->SetglStereo(true);
  // The bound context was deleted by the rebuild, and its replacement is not bound in its place.
  // Code that changes a property inside a handler therefore can't go on drawing in the same
  // handler.
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_NE(panel->RenderingContext(), nullptr);
  // The rebuild leaves the outer push on the stack. The depth must still be 1 here, so that the
  // MakeCurrent(false) below pops that entry and brings back the other panel's context.
  EXPECT_EQ(panel->ContextDepth(), 1);
  panel->MakeCurrent(false);
  EXPECT_EQ(wglGetCurrentContext(), other->RenderingContext());
}

TEST_F(PanelTest, AFailedContextCreationIsReportedAndThePanelCarriesOn) {
  platform::record::Script script;
  script.failCreateContext = true;
  Install(script);
  TGLPanel* panel = AddPanel();
  SetupProbe probe;
  Attach(*panel, probe);
  Show();

  EXPECT_EQ(CountContaining("\"Could not create GL context\""), 1);
  EXPECT_EQ(panel->RenderingContext(), nullptr);
  EXPECT_NE(panel->DeviceContext(), nullptr);  // stays recorded
  EXPECT_EQ(probe.calls, 0);
  EXPECT_EQ(panel->Brush().Style(), vcl::TBrushStyle::bsSolid);
  EXPECT_EQ(panel->Brush().Color(), vcl::clBtnFace);  // left as it was
  // With no context made there is nothing to bind or delete, so the failure path must not touch
  // the caller's binding at all.
  EXPECT_THAT(Calls({"wglMakeCurrent", "wglDeleteContext"}), IsEmpty());

  // Without a context the setters only store.
  ClearLog();
  // 24 differs from the default 32, so the silence comes from the missing context and not from an
  // unchanged value. The recorded device context alone must not set off a rebuild.
  panel->SetglDepthBits(24);
  EXPECT_THAT(AllCalls(), IsEmpty());
}

TEST_F(PanelTest, AFailedMakeCurrentIsReportedAndTheContextDeleted) {
  platform::record::Script script;
  script.failMakeCurrent = true;
  Install(script);
  TGLPanel* panel = AddPanel();
  SetupProbe probe;
  Attach(*panel, probe);
  Show();

  // The push is undone even though its bind failed. Skipping that pop would leave ContextDepth at
  // 1 and put every later push and pop out of step.
  EXPECT_THAT(AllCalls(), ContainsInOrder(std::vector<std::string>{
                              "wglCreateContext(hdc1) = hglrc1",
                              "wglMakeCurrent(hdc1, hglrc1) = FALSE",
                              "wglMakeCurrent(NULL, NULL) = TRUE",  // the pop
                          }));
  EXPECT_EQ(CountContaining("\"Could not make GL context current\""), 1);
  EXPECT_EQ(CountContaining("wglDeleteContext(hglrc1) = TRUE"), 1);
  EXPECT_EQ(panel->RenderingContext(), nullptr);
  EXPECT_EQ(probe.calls, 0);
  EXPECT_EQ(panel->ContextDepth(), 0);
  EXPECT_EQ(panel->Brush().Style(), vcl::TBrushStyle::bsSolid);
  // Black, unlike the clBtnFace left by a failed creation: here a context existed and was deleted,
  // and DeleteGL turns the brush solid black.
  EXPECT_EQ(panel->Brush().Color(), vcl::clBlack);
}

TEST_F(PanelTest, DeletingAContextKeepsAnotherPanelsContextCurrent) {
  TGLPanel* panel = AddPanel();
  TGLPanel* other = AddPanel();
  Show();
  ASSERT_TRUE(wglMakeCurrent(other->DeviceContext(), other->RenderingContext()));
  const HGLRC deleted = panel->RenderingContext();

  ClearLog();
  panel->DeleteGL();
  // Whatever is current gets unbound before the deletion and bound again after it. The other
  // panel's hdc2 and hglrc2 must come back as a pair.
  EXPECT_THAT(Calls({"wgl"}), ContainsInOrder(std::vector<std::string>{
                                  "wglMakeCurrent(NULL, NULL) = TRUE",
                                  "wglDeleteContext(" + platform::HandleName(deleted) + ") = TRUE",
                                  "wglMakeCurrent(hdc2, hglrc2) = TRUE"}));
  EXPECT_EQ(wglGetCurrentContext(), other->RenderingContext());
  EXPECT_EQ(panel->RenderingContext(), nullptr);
  EXPECT_EQ(panel->Brush().Color(), vcl::clBlack);

  // Deleting the context that is current leaves nothing current.
  other->MakeCurrent(true);
  // Here the context to delete is the current one, so there is no binding left to restore: binding
  // it again would use a deleted handle.
  other->DeleteGL();
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  // Pops the entry pushed above, so pushes and pops stay paired even though the context went away
  // in between.
  other->MakeCurrent(false);
}

TEST_F(PanelTest, OnlyAPaletteDisplayGetsTheLogicalPalette) {
  TGLPanel* plain = AddPanel();
  Show();
  EXPECT_EQ(plain->Palette(), nullptr);
  EXPECT_THAT(Calls({"CreatePalette"}), IsEmpty());

  platform::record::Script script;
  script.needPalette = true;
  // The new script applies to windows made from here on, so the palette display needs a newly
  // added panel.
  Install(script);
  TGLPanel* panel = AddPanel();
  Show();
  ASSERT_NE(panel->Palette(), nullptr);
  EXPECT_THAT(Calls({"CreatePalette"}), ElementsAre("CreatePalette({version=0x300, entries=256}) = hpal1"));
  PALETTEENTRY entries[256];
  ASSERT_EQ(GetPaletteEntries(panel->Palette(), 0, 256, entries), 256u);
  // The flags are compared along with the colours, so a stray peFlags value fails the test too.
  auto rgb = [](const PALETTEENTRY& e) { return std::vector<int>{e.peRed, e.peGreen, e.peBlue, e.peFlags}; };
  EXPECT_EQ(rgb(entries[0]), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(rgb(entries[3]), (std::vector<int>{128, 0, 0, 0}));
  EXPECT_EQ(rgb(entries[9]), (std::vector<int>{63, 63, 0, 0}));
  // An index holds red in its low three bits, green in the next three and blue in the top two. 200
  // = 3*64 + 1*8 + 0 means blue 3, green 1, red 0, which gives (0, 63, 255).
  EXPECT_EQ(rgb(entries[200]), (std::vector<int>{0, 63, 255, 0}));
  EXPECT_EQ(rgb(entries[100]), (std::vector<int>{171, 171, 116, 0}));
  EXPECT_EQ(rgb(entries[247]), (std::vector<int>{255, 251, 240, 0}));
  EXPECT_EQ(rgb(entries[255]), (std::vector<int>{255, 255, 255, 0}));
  // The twelve colours the system reserves, each at its own place.
  const struct {
    // These entries replace what the index bits would give. Entry 100 shows blue level 1 as 116,
    // yet entry 64, the same blue level alone, must hold the reserved 128.
    int index, red, green, blue;
  } kReserved[] = {
      {3, 128, 0, 0},       {24, 0, 128, 0},      {27, 128, 128, 0},    {64, 0, 0, 128},
      {67, 128, 0, 128},    {88, 0, 128, 128},    {91, 128, 128, 128},  {164, 160, 160, 164},
      {173, 192, 192, 192}, {181, 192, 220, 192}, {236, 166, 202, 240}, {247, 255, 251, 240},
  };
  for (const auto& r : kReserved)
    EXPECT_EQ(rgb(entries[r.index]), (std::vector<int>{r.red, r.green, r.blue, 0})) << "entry " << r.index;

  // The palette goes with the context.
  panel->DeleteGL();
  EXPECT_EQ(panel->Palette(), nullptr);
  EXPECT_EQ(CountContaining("DeleteObject(hpal1) = TRUE"), 1);
}

TEST_F(PanelTest, ADesignedPanelStaysBlackWithoutAContext) {
  TGLPanel* panel = AddPanel();
  // Design state has to be set before Show, because the decision to make a context falls when the
  // window is created.
  form_->SetDesigning(true);
  Show();
  EXPECT_EQ(panel->RenderingContext(), nullptr);
  EXPECT_EQ(panel->Brush().Style(), vcl::TBrushStyle::bsSolid);
  EXPECT_EQ(panel->Brush().Color(), vcl::clBlack);
  EXPECT_THAT(Calls({"wgl", "ChoosePixelFormat"}), IsEmpty());
  form_->DestroyHandle();
  // Destroying the window must cope with a context that was never made: no unbind and no delete is
  // issued.
  EXPECT_THAT(Calls({"wgl"}), IsEmpty());
}

TEST_F(PanelTest, TheContextLivesAndDiesWithTheWindow) {
  TGLPanel* panel = AddPanel();
  SetupProbe probe;
  Attach(*panel, probe);
  Show();
  const HGLRC first = panel->RenderingContext();

  panel->RecreateWnd();  // a new window: a new device context, context and OnSetup
  // The log is not cleared in this test, so a count of 1 means the old context was deleted exactly
  // once, not again by a second cleanup path.
  EXPECT_EQ(CountContaining("wglDeleteContext(" + platform::HandleName(first) + ") = TRUE"), 1);
  EXPECT_NE(panel->RenderingContext(), nullptr);
  EXPECT_NE(panel->RenderingContext(), first);
  EXPECT_EQ(probe.calls, 2);

  form_->DestroyHandle();  // the form's window takes the panel's with it
  EXPECT_EQ(panel->RenderingContext(), nullptr);
  // Two in total: the first context at RecreateWnd and the second here.
  EXPECT_EQ(CountContaining("wglDeleteContext"), 2);
}

TEST_F(PanelTest, APanelDestroyedOnItsOwnTakesItsContextWithIt) {
  TGLPanel* panel = AddPanel();
  Show();
  // The name is taken now because the panel can't be asked for its handle once it is deleted.
  const std::string context = platform::HandleName(panel->RenderingContext());
  panel->MakeCurrent(true);
  // The push above is never popped, so the destructor itself has to unbind the context before it
  // goes. A count of 1 below also rules out a second deletion when the window is destroyed.
  delete panel;  // its window still exists, its context is current
  EXPECT_EQ(CountContaining("wglDeleteContext(" + context + ") = TRUE"), 1);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

// OnSetup raising an exception: the binding pushed for it is popped before
// the exception travels on, so the stack stays sound for every later call.
struct ThrowingSetup : vcl::TObject {
  void Setup(vcl::TObject*) { throw vcl::Exception("setup failed"); }
};

TEST_F(PanelTest, AnExceptionFromOnSetupLeavesTheCallersBindingInPlace) {
  TGLPanel* panel = AddPanel();
  TGLPanel* other = AddPanel();
  Show();
  ThrowingSetup thrower;
  // Attached only after Show, so the first context is created without trouble and the exception
  // comes from the direct CreateGL call below.
  panel->OnSetup = vcl::TNotifyEvent::Bind<&ThrowingSetup::Setup>(&thrower);
  ASSERT_TRUE(wglMakeCurrent(other->DeviceContext(), other->RenderingContext()));
  // A word other than the default, so that a reset to the default can't pass for a restored
  // caller's word.
  Set8087CW(0x027F);

  EXPECT_THROW(panel->CreateGL(), vcl::Exception);
  EXPECT_EQ(panel->ContextDepth(), 0);
  EXPECT_EQ(wglGetCurrentContext(), other->RenderingContext());
  EXPECT_EQ(Get8087CW(), 0x027F);
  EXPECT_NE(panel->RenderingContext(), nullptr);  // the context itself was made

  // During window creation the exception is reported to the user instead.
  std::vector<std::string> reported;
  vcl::SetApplicationHandleException([&](const std::exception& e) { reported.push_back(e.what()); });
  panel->RecreateWnd();
  // The lambda refers to the local vector, so it has to be removed before the test returns.
  vcl::SetApplicationHandleException(nullptr);
  EXPECT_THAT(reported, ElementsAre("setup failed"));
  EXPECT_EQ(panel->ContextDepth(), 0);
  EXPECT_EQ(wglGetCurrentContext(), other->RenderingContext());
}

}  // namespace
