// What GetMessage waits for, as one table of cases that every driver's tests
// run: a driver's test program installs its driver around each case and
// instantiates the suite (see the end of this file). A case runs a message
// loop on the test's thread over one hidden window while, in most cases, a
// thread of its own posts to it; it ends when the loop gets WM_QUIT.
//
// The watchdog (MessageLoopWatchdog) turns a loop that would wait for ever
// into a failed test: after its limit it posts WM_QUIT itself. Tests that
// handle what is pending and then go on take their messages with
// GetMessageUntilIdle, which returns once GetMessage would wait for another
// thread (its post shows in the call log while that records).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform_driver.h"
#include "winapi.h"

namespace glpanel::test {

// A message loop on the test's thread must end within the limit: otherwise
// the watchdog records a failure and posts WM_QUIT (with kWatchdogQuit) from
// its own thread, again every 100 ms until it is stopped, so that a
// GetMessage waiting for ever returns. Stopped when it goes.
class MessageLoopWatchdog {
 public:
  static constexpr WPARAM kWatchdogQuit = 0xDEAD;

  explicit MessageLoopWatchdog(HWND target = nullptr,
                               std::chrono::milliseconds limit = std::chrono::seconds(30))
      : thread_([this, target, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (stopped_.wait_for(lock, limit, [this] { return stop_; })) return;
          fired_ = true;
          ADD_FAILURE() << "the message loop was still waiting after " << limit.count()
                        << " ms: the watchdog ended it";
          do PostMessage(target, WM_QUIT, kWatchdogQuit, 0);
          while (!stopped_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; }));
        }) {}
  ~MessageLoopWatchdog() { stop(); }
  MessageLoopWatchdog(const MessageLoopWatchdog&) = delete;
  MessageLoopWatchdog& operator=(const MessageLoopWatchdog&) = delete;

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;  // last: it uses the members above
};

// Posted to the case's window: kPing carries a number the window records in
// order; kDone makes the window procedure call PostQuitMessage(wParam).
constexpr UINT kPing = WM_USER + 1;
constexpr UINT kDone = WM_USER + 2;

// What the other thread of a case may ask about the loop.
class LoopProbe {
 public:
  explicit LoopProbe(HWND window)
      : window_(window), waitsSeen_(platform::testing::UnlimitedWaitsBegun()) {}
  HWND window() const { return window_; }
  // Returns true once the loop's thread has begun a new wait with no time
  // limit since the last return (or since the probe was made): a post made
  // next lands while it waits. False as soon as the loop has ended.
  bool waitUntilTheLoopWaits() {
    while (platform::testing::UnlimitedWaitsBegun() == waitsSeen_) {
      if (loopEnded_) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    waitsSeen_ = platform::testing::UnlimitedWaitsBegun();
    return true;
  }
  void loopEnded() { loopEnded_ = true; }

 private:
  HWND window_;
  std::uint64_t waitsSeen_;
  std::atomic<bool> loopEnded_{false};
};

// GetMessage for a test that handles what is pending and then goes on:
// once GetMessage begins a wait that nothing on this thread could end
// (nothing pending, no timer), another thread posts WM_QUIT with kIdle, so
// it returns FALSE with msg->wParam == kIdle.
constexpr WPARAM kIdle = 0x1D1E;
inline BOOL GetMessageUntilIdle(MSG* msg) {
  LoopProbe probe(nullptr);
  std::thread idle([&probe] {
    if (probe.waitUntilTheLoopWaits()) PostMessage(nullptr, WM_QUIT, kIdle, 0);
  });
  const BOOL result = GetMessage(msg, nullptr, 0, 0);
  probe.loopEnded();
  idle.join();
  return result;
}

struct MessageWaitCase {
  std::string name;
  // Runs on a thread of its own while the loop runs; none when empty.
  std::function<void(LoopProbe&)> otherThread;
  // A timer on the window with this interval (0: none); at tick number
  // quitAtTick (0: never) the window kills it and calls PostQuitMessage(3).
  UINT timerMs = 0;
  int quitAtTick = 0;
  // What the window must have received: kPing's numbers in order, the timer's
  // ticks (-1: any number), and the quit's code.
  std::vector<WPARAM> pings;
  int ticks = 0;
  WPARAM quitCode = 0;
};

inline void PrintTo(const MessageWaitCase& c, std::ostream* out) { *out << c.name; }

inline std::vector<WPARAM> Numbers(WPARAM count) {
  std::vector<WPARAM> numbers(count);
  for (WPARAM i = 0; i < count; ++i) numbers[i] = i;
  return numbers;
}

inline const std::vector<MessageWaitCase>& MessageWaitCases() {
  using namespace std::chrono_literals;
  static const std::vector<MessageWaitCase> cases = {
      {"PostFromAnotherThreadAfterADelay",
       [](LoopProbe& loop) {
         std::this_thread::sleep_for(100ms);
         PostMessage(loop.window(), kPing, 1, 0);
         PostMessage(loop.window(), kDone, 5, 0);
       },
       0, 0, {1}, 0, 5},
      {"EachPostLandsWhileTheLoopWaits",
       [](LoopProbe& loop) {
         for (WPARAM i = 0; i < 3; ++i) {
           loop.waitUntilTheLoopWaits();
           PostMessage(loop.window(), kPing, i, 0);
         }
         loop.waitUntilTheLoopWaits();
         PostMessage(loop.window(), kDone, 6, 0);
       },
       0, 0, Numbers(3), 0, 6},
      {"ManyPostsFromAThreadArriveAllAndInOrder",
       [](LoopProbe& loop) {
         for (WPARAM i = 0; i < 100000; ++i) PostMessage(loop.window(), kPing, i, 0);
         PostMessage(loop.window(), kDone, 7, 0);
       },
       0, 0, Numbers(100000), 0, 7},
      {"QuitPostedFromAnotherThreadEndsTheWait",
       [](LoopProbe& loop) {
         loop.waitUntilTheLoopWaits();
         PostMessage(loop.window(), WM_QUIT, 8, 0);
       },
       0, 0, {}, 0, 8},
      {"TimerFiresWhileTheLoopWaits", nullptr, 20, 3, {}, 3, 3},
      {"PostEndsAWaitForALaterTimer",
       [](LoopProbe& loop) {
         std::this_thread::sleep_for(50ms);
         PostMessage(loop.window(), kPing, 9, 0);
         PostMessage(loop.window(), kDone, 10, 0);
       },
       60000, 0, {9}, -1, 10},
  };
  return cases;
}

inline std::string MessageWaitCaseName(const ::testing::TestParamInfo<MessageWaitCase>& info) {
  return info.param.name;
}

namespace message_wait_detail {
struct Seen {
  std::vector<WPARAM> pings;
  int ticks = 0;
  int quitAtTick = 0;
};
inline Seen* seen = nullptr;

inline LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kPing:
      seen->pings.push_back(wParam);
      return 0;
    case kDone:
      PostQuitMessage(static_cast<int>(wParam));
      return 0;
    case WM_TIMER:
      if (++seen->ticks == seen->quitAtTick) {
        KillTimer(hwnd, wParam);
        PostQuitMessage(3);
      }
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}
}  // namespace message_wait_detail

// Runs one case with the driver the caller installed.
inline void RunMessageWaitCase(const MessageWaitCase& c) {
  using namespace message_wait_detail;
  WNDCLASS windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.lpszClassName = "MessageWaitWindow";
  ASSERT_NE(RegisterClass(&windowClass), 0);
  const HWND window = CreateWindowEx(0, "MessageWaitWindow", "Waits", WS_OVERLAPPEDWINDOW, 10, 10, 200,
                                     100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  Seen received;
  received.quitAtTick = c.quitAtTick;
  seen = &received;
  if (c.timerMs) {
    ASSERT_NE(SetTimer(window, 1, c.timerMs, nullptr), 0u);
  }

  MSG msg{};
  BOOL result;
  {
    MessageLoopWatchdog watchdog(window);
    LoopProbe probe(window);
    std::thread other;
    if (c.otherThread) other = std::thread([&] { c.otherThread(probe); });
    while ((result = GetMessage(&msg, nullptr, 0, 0)) > 0) DispatchMessage(&msg);
    watchdog.stop();
    probe.loopEnded();
    if (other.joinable()) other.join();
  }
  seen = nullptr;
  EXPECT_EQ(result, FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, c.quitCode);
  EXPECT_EQ(received.pings.size(), c.pings.size());
  EXPECT_TRUE(received.pings == c.pings) << "the pings arrived out of order";
  if (c.ticks >= 0) {
    EXPECT_EQ(received.ticks, c.ticks);
  }
  DestroyWindow(window);
}

}  // namespace glpanel::test
