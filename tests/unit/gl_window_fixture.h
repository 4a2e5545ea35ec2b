// A recording-driver fixture for the GDI and WGL calls: a window class with a
// DC of its own ("GL"), windows of it, and DCs with a pixel format set.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "call_log.h"
#include "platform_driver.h"
#include "record_driver.h"
#include "winapi.h"

class GLWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(platform::record::Script{}); }
  void TearDown() override {
    platform::StopDriver();
    platform::Log().enable(false);
  }

  // Starts afresh on a recording driver with this script.
  void Start(platform::record::Script script) {
    driver_ = &platform::record::Install(std::move(script));
    WNDCLASS wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "GL";
    RegisterClass(&wc);
  }

  static HWND NewWindow() {
    return CreateWindowEx(0, "GL", "", WS_VISIBLE, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
  }

  static HDC WindowDC() { return GetDC(NewWindow()); }

  // A DC whose window has the given format.
  static HDC DCWithFormat(int format) {
    HDC dc = WindowDC();
    EXPECT_TRUE(SetPixelFormat(dc, format, nullptr));
    return dc;
  }

  platform::record::RecordDriver* driver_ = nullptr;
};
