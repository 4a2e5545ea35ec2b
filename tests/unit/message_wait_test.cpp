// What GetMessage waits for, on the recording driver: the table shared with
// the headless and X11 drivers' tests (message_wait_cases.h), and the log a
// wait leaves.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "call_log.h"
#include "message_wait_cases.h"
#include "platform_driver.h"
#include "record_driver.h"
#include "winapi.h"

namespace {

using glpanel::test::LoopProbe;
using glpanel::test::MessageLoopWatchdog;
using glpanel::test::MessageWaitCase;
using Lines = std::vector<std::string>;

class RecordMessageWaitTest : public ::testing::TestWithParam<MessageWaitCase> {
 protected:
  void SetUp() override {
    platform::record::Install();
    platform::Log().enable(false);  // a case may post 100,000 messages
  }
  void TearDown() override { platform::StopDriver(); }
};

TEST_P(RecordMessageWaitTest, GetMessageWaitsForWhatCanStillCome) { glpanel::test::RunMessageWaitCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, RecordMessageWaitTest, ::testing::ValuesIn(glpanel::test::MessageWaitCases()),
                         glpanel::test::MessageWaitCaseName);

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, message, wParam, lParam);
}

class RecordMessageWaitLogTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::record::Install(); }
  void TearDown() override { platform::StopDriver(); }
};

// A GetMessage that waited keeps its place where it started; what the other
// thread did while it waited, and input queued meanwhile, follow it.
TEST_F(RecordMessageWaitLogTest, AWaitKeepsItsPlaceAndWhatOtherThreadsDidFollowsIt) {
  WNDCLASS windowClass{};
  windowClass.lpfnWndProc = PlainProc;
  windowClass.lpszClassName = "Plain";
  ASSERT_NE(RegisterClass(&windowClass), 0);
  const HWND hwnd = CreateWindowEx(0, "Plain", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                   nullptr, nullptr);
  ASSERT_TRUE(hwnd);
  platform::Log().clear();

  MessageLoopWatchdog watchdog(hwnd);
  LoopProbe probe(hwnd);
  std::thread other([&] {
    probe.waitUntilTheLoopWaits();
    PostMessage(hwnd, WM_USER, 1, 0);
    probe.waitUntilTheLoopWaits();
    PostMessage(hwnd, WM_QUIT, 4, 0);
  });
  MSG msg{};
  EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
  DispatchMessage(&msg);
  EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
  watchdog.stop();
  probe.loopEnded();
  other.join();
  EXPECT_EQ(platform::Log().entries(), (Lines{
                                            "GetMessage(&msg, NULL, 0, 0) = TRUE",
                                            "PostMessage(hwnd1, WM_USER, 1, 0) = TRUE",
                                            "DispatchMessage({hwnd1, WM_USER, 1, 0}) = 0",
                                            "DefWindowProc(hwnd1, WM_USER, 1, 0) = 0",
                                            "GetMessage(&msg, NULL, 0, 0) = FALSE",
                                            "PostMessage(hwnd1, WM_QUIT, 4, 0) = TRUE",
                                        }));
}

// A loop that would wait for ever fails its test instead of hanging it.
TEST_F(RecordMessageWaitLogTest, TheWatchdogEndsALoopThatWouldWaitForEverAsAFailure) {
  MSG msg{};
  BOOL result = TRUE;
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
      {
        MessageLoopWatchdog watchdog(nullptr, std::chrono::milliseconds(50));
        result = GetMessage(&msg, nullptr, 0, 0);
      },
      "the watchdog ended it");
  EXPECT_EQ(result, FALSE);
  EXPECT_EQ(msg.wParam, MessageLoopWatchdog::kWatchdogQuit);
}

}  // namespace
