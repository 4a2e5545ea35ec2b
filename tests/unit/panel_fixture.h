// A recording-driver fixture for the panel: a top-level window standing in for
// a form, with panels as its children, and helpers to read the call log.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Controls.h"
#include "GLPanel.h"
#include "call_log.h"
#include "fpu_control.h"
#include "record_driver.h"

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override { Install({}); }

  void TearDown() override {
    form_.reset();
    platform::StopDriver();
    Set8087CW(Default8087CW);
  }

  // Starts afresh on a recording driver with this script.
  void Install(platform::record::Script script) {
    form_.reset();
    platform::record::Install(std::move(script));
    form_ = std::make_unique<vcl::TWinControl>(nullptr);
    form_->SetBounds(192, 114, 870, 500);
  }

  // A panel on the form, at the program's place and size; its window is made
  // when the form's is (Show) or at once when the form already has one.
  TGLPanel* AddPanel() {
    auto* panel = new TGLPanel(form_.get());
    panel->SetBounds(48, 40, 681, 353);
    panel->SetParent(form_.get());
    return panel;
  }

  // Makes the form's window and so the panels' windows and contexts, and
  // shows it so that its windows can become invalid and be painted.
  void Show() {
    form_->HandleNeeded();
    ShowWindow(form_->Handle(), SW_SHOW);
  }

  // Paints the panel now, as the message loop would when it finds the panel invalid.
  static void Paint(TGLPanel& panel) {
    InvalidateRect(panel.Handle(), nullptr, TRUE);
    UpdateWindow(panel.Handle());
  }

  // Counts OnSetup calls and what held while they ran.
  struct SetupProbe : vcl::TObject {
    int calls = 0;
    HGLRC currentContext = nullptr;
    WORD controlWord = 0;
    void Setup(vcl::TObject*) {
      ++calls;
      currentContext = wglGetCurrentContext();
      controlWord = Get8087CW();
    }
  };
  static void Attach(TGLPanel& panel, SetupProbe& probe) {
    panel.OnSetup = vcl::TNotifyEvent::Bind<&SetupProbe::Setup>(&probe);
  }

  static std::vector<std::string> Calls(std::initializer_list<std::string_view> prefixes) {
    return platform::Log().entriesStartingWith(prefixes);
  }
  static std::vector<std::string> AllCalls() { return platform::Log().entries(); }
  static void ClearLog() { platform::Log().clear(); }
  static int CountContaining(const std::string& text) {
    int n = 0;
    for (const std::string& entry : platform::Log().entries())
      if (entry.find(text) != std::string::npos) ++n;
    return n;
  }

  std::unique_ptr<vcl::TWinControl> form_;
};

// Matches when the expected entries appear in the log in this order, with
// anything in between.
MATCHER_P(ContainsInOrder, expected, "") {
  std::size_t next = 0;
  for (const std::string& entry : arg)
    if (next < expected.size() && entry == expected[next]) ++next;
  if (next == expected.size()) return true;
  *result_listener << "missing from the log in order: \"" << expected[next] << "\"";
  return false;
}
