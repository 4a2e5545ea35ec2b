// The panel's context stack: what it saves, what it restores, and how it
// behaves past its sixteen entries.
#include "panel_fixture.h"

#include <cstdio>
#include <cstdlib>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A word no panel uses: every exception masked, 53-bit precision.
constexpr WORD kForeignWord = 0x027F;

TEST_F(PanelTest, MakeCurrentPairRestoresTheCallersBindingAndWord) {
  TGLPanel* panel = AddPanel();
  TGLPanel* other = AddPanel();
  Show();
  ASSERT_NE(panel->RenderingContext(), nullptr);

  struct Case {
    const char* name;
    TGLPanel* current;  // what the caller has current, or nobody
    WORD word;
  };
  for (const Case& c : {Case{"nothing current", nullptr, Default8087CW},
                        Case{"another panel's context current", other, kForeignWord}}) {
    SCOPED_TRACE(c.name);
    if (c.current)
      ASSERT_TRUE(wglMakeCurrent(c.current->DeviceContext(), c.current->RenderingContext()));
    else
      wglMakeCurrent(nullptr, nullptr);
    Set8087CW(c.word);
    const HGLRC contextBefore = wglGetCurrentContext();
    const HDC dcBefore = wglGetCurrentDC();

    panel->MakeCurrent(true);
    EXPECT_EQ(wglGetCurrentContext(), panel->RenderingContext());
    EXPECT_EQ(wglGetCurrentDC(), panel->DeviceContext());
    EXPECT_EQ(Get8087CW(), Masked8087CW);
    EXPECT_EQ(panel->ContextDepth(), 1);

    panel->MakeCurrent(false);
    EXPECT_EQ(wglGetCurrentContext(), contextBefore);
    EXPECT_EQ(wglGetCurrentDC(), dcBefore);
    EXPECT_EQ(Get8087CW(), c.word);
    EXPECT_EQ(panel->ContextDepth(), 0);
  }
}

TEST_F(PanelTest, MakeCurrentCallsInOrder) {
  TGLPanel* panel = AddPanel();
  Show();
  ClearLog();
  panel->MakeCurrent(true);
  panel->MakeCurrent(false);
  EXPECT_THAT(AllCalls(), ElementsAre("wglGetCurrentContext() = NULL", "wglGetCurrentDC() = NULL",
                                      "wglMakeCurrent(hdc1, hglrc1) = TRUE", "Set8087CW(0x133F)",
                                      "wglMakeCurrent(NULL, NULL) = TRUE", "Set8087CW(0x1332)"));
}

TEST_F(PanelTest, PopAtDepthZeroDoesNothing) {
  TGLPanel* panel = AddPanel();
  Show();
  Set8087CW(kForeignWord);
  ClearLog();
  panel->PopContext();
  EXPECT_THAT(AllCalls(), IsEmpty());
  EXPECT_EQ(panel->ContextDepth(), 0);
  EXPECT_EQ(Get8087CW(), kForeignWord);
}

TEST_F(PanelTest, PushesPastSixteenAreCountedButNotStored) {
  TGLPanel* panel = AddPanel();
  Show();
  // Sixteen stored levels, the last one with the panel's context current and
  // its own word, then a seventeenth level that has no entry.
  for (int level = 1; level <= 17; ++level) {
    if (level == 16) wglMakeCurrent(panel->DeviceContext(), panel->RenderingContext());
    if (level == 17) wglMakeCurrent(nullptr, nullptr);
    Set8087CW(static_cast<WORD>(0x1300 + level));
    panel->PushContext();
  }
  EXPECT_EQ(panel->ContextDepth(), 17);

  ClearLog();
  panel->PopContext();  // the unstored level: nothing current, the word in force re-applied
  EXPECT_THAT(AllCalls(), ElementsAre("wglMakeCurrent(NULL, NULL) = TRUE", "Set8087CW(0x1311)"));
  EXPECT_EQ(panel->ContextDepth(), 16);
  EXPECT_EQ(Get8087CW(), 0x1311);

  ClearLog();
  panel->PopContext();  // the sixteenth level comes back whole
  EXPECT_THAT(AllCalls(), ElementsAre("wglMakeCurrent(hdc1, hglrc1) = TRUE", "Set8087CW(0x1310)"));
  EXPECT_EQ(wglGetCurrentContext(), panel->RenderingContext());
  EXPECT_EQ(panel->ContextDepth(), 15);
}

TEST_F(PanelTest, NestedPanelsEachRestoreTheirOwnCaller) {
  TGLPanel* a = AddPanel();
  TGLPanel* b = AddPanel();
  Show();
  Set8087CW(kForeignWord);

  a->MakeCurrent(true);
  b->MakeCurrent(true);
  EXPECT_EQ(wglGetCurrentContext(), b->RenderingContext());
  EXPECT_EQ(a->ContextDepth(), 1);
  EXPECT_EQ(b->ContextDepth(), 1);

  b->MakeCurrent(false);
  EXPECT_EQ(wglGetCurrentContext(), a->RenderingContext());
  EXPECT_EQ(wglGetCurrentDC(), a->DeviceContext());
  EXPECT_EQ(Get8087CW(), Masked8087CW);

  a->MakeCurrent(false);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_EQ(wglGetCurrentDC(), nullptr);
  EXPECT_EQ(Get8087CW(), kForeignWord);
}

TEST_F(PanelTest, MakeCurrentWithoutAContextLeavesNothingCurrent) {
  TGLPanel* panel = AddPanel();
  TGLPanel* other = AddPanel();
  Show();
  // The panel loses its window; its device context stays recorded.
  const HDC staleDC = panel->DeviceContext();
  panel->DestroyHandle();
  ASSERT_EQ(panel->RenderingContext(), nullptr);
  ASSERT_EQ(panel->DeviceContext(), staleDC);

  ASSERT_TRUE(wglMakeCurrent(other->DeviceContext(), other->RenderingContext()));
  panel->MakeCurrent(true);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_EQ(Get8087CW(), Masked8087CW);
  panel->MakeCurrent(false);
  EXPECT_EQ(wglGetCurrentContext(), other->RenderingContext());
  EXPECT_EQ(Get8087CW(), Default8087CW);

  // A panel that never had a window passes two nulls.
  TGLPanel* windowless = new TGLPanel(form_.get());
  ClearLog();
  windowless->MakeCurrent(true);
  EXPECT_THAT(Calls({"wglMakeCurrent", "Set8087CW"}),
              ElementsAre("wglMakeCurrent(NULL, NULL) = TRUE", "Set8087CW(0x133F)"));
  windowless->MakeCurrent(false);
}

#if defined(__i386__) || defined(__x86_64__)
TEST_F(PanelTest, TheProcessorHoldsTheRecordedWord) {
  TGLPanel* panel = AddPanel();
  Show();
  Set8087CW(Default8087CW);
  panel->MakeCurrent(true);
  EXPECT_EQ(ReadProcessor8087CW(), Masked8087CW);
  panel->MakeCurrent(false);
  EXPECT_EQ(ReadProcessor8087CW(), Default8087CW);
}

// The first OnSetup of a process runs under the caller's word, which nothing
// has set yet: only a fresh process shows whether the processor starts in step
// with the recorded word, so the check runs in a child of its own.
TEST_F(PanelTest, TheFirstSetupOfAProcessRunsUnderTheDefaultWord) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // re-executes this program
  EXPECT_EXIT(
      {
        struct Probe : vcl::TObject {
          WORD processorWord = 0;
          void Setup(vcl::TObject*) { processorWord = ReadProcessor8087CW(); }
        } probe;
        TGLPanel* panel = AddPanel();
        panel->OnSetup = vcl::TNotifyEvent::Bind<&Probe::Setup>(&probe);
        Show();
        std::fprintf(stderr, "first OnSetup: 0x%04X\n", probe.processorWord);
        std::exit(probe.processorWord == Default8087CW ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "first OnSetup: 0x1332");
}
#endif

}  // namespace
