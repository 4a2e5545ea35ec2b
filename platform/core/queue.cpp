// The message queue and dispatch: posted messages and the quit request,
// taking messages in Windows' order (GetMessage, PeekMessage, WaitMessage),
// sending, translating and dispatching them. Input, paints and timer ticks
// are made on demand when a message is taken (input.cpp, paint.cpp); waiting
// happens in the driver, without the core lock.
#include "queue.h"

#include <atomic>
#include <cstdint>
#include <deque>

#include "input.h"
#include "paint.h"
#include "window_tree.h"

using platform::Bool;
using platform::CallArguments;
using platform::Driver;
using platform::HandleName;
using platform::Hex;
using platform::Traced;
using namespace platform::core;

namespace platform::core {

namespace {

struct MessageQueue {
  std::deque<MSG> posted;
  bool quitPending = false;
  int quitCode = 0;
};

MessageQueue& Q() {
  static MessageQueue* queue = new MessageQueue;  // never destroyed, like the core's state
  return *queue;
}

std::atomic<std::uint64_t> unlimitedWaitsBegun{0};

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return true;
  return message >= filterMin && message <= filterMax;
}

bool Matches(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (hwnd && !IsSelfOrDescendant(hwnd, msg.hwnd)) return false;
  return InRange(msg.message, filterMin, filterMax);
}

// The next message by Windows' priorities: posted messages the filter
// matches, then the quit request (whatever the filter and window, once no
// matching posted message is left, so that a loop with a filter still ends),
// input, a paint for an invalid window, and last a timer's tick. A quit that
// is only looked at (PM_NOREMOVE) stays pending.
bool NextMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove) {
  State& s = S();
  MessageQueue& q = Q();
  auto findPosted = [&]() -> bool {
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (!Matches(*it, hwnd, filterMin, filterMax)) continue;
      *msg = *it;
      if (remove) q.posted.erase(it);
      return true;
    }
    return false;
  };
  const MessageFilter accepts = [&](const MSG& each) { return Matches(each, hwnd, filterMin, filterMax); };
  if (findPosted()) return true;
  if (s.driver) s.driver->pumpEvents(0);
  if (findPosted()) return true;
  if (q.quitPending) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, MessageTime(), {0, 0}};
    if (remove) q.quitPending = false;
    return true;
  }
  if (TakeInput(msg, accepts, remove)) return true;
  if (InRange(WM_PAINT, filterMin, filterMax)) {
    if (HWND paint = FindWindowToPaint(hwnd)) {
      *msg = MSG{paint, WM_PAINT, 0, 0, MessageTime(), {0, 0}};
      return true;
    }
  }
  return TakeTimer(msg, accepts, remove);
}

// Asleep in the driver, without the core lock, until an event, a wake() or
// waitMs (-1: no limit).
bool WaitInDriver(Driver* driver, int waitMs) {
  if (waitMs < 0) ++unlimitedWaitsBegun;
  Unlocked unlocked;
  return driver->pumpEvents(waitMs < 0 ? Driver::kWaitForever : waitMs);
}

}  // namespace

BOOL PostInternal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = S();
  if (!s.driver) return FALSE;
  if (hwnd && !FindWindow(hwnd)) return FALSE;
  Q().posted.push_back(MSG{hwnd, message, wParam, lParam, MessageTime(), {0, 0}});
  s.driver->wake();
  return TRUE;
}

void ForgetMessagesFor(const std::unordered_set<HWND>& going) {
  std::erase_if(Q().posted, [&going](const MSG& msg) { return going.count(msg.hwnd) != 0; });
}

void ResetQueue() { Q() = MessageQueue{}; }

}  // namespace platform::core

std::uint64_t platform::testing::UnlimitedWaitsBegun() { return unlimitedWaitsBegun.load(); }

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Traced call("SendMessage", [&] { return MessageCallArguments(hwnd, message, wParam, lParam); });
  CoreGuard guard(Mutex());
  if (!FindWindow(hwnd)) return call.returns(Fail<LRESULT>(ERROR_INVALID_WINDOW_HANDLE, 0), Int);
  const LRESULT result = SendInternal(hwnd, message, wParam, lParam);
  return call.returns(result, Int);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Traced call("PostMessage", [&] { return MessageCallArguments(hwnd, message, wParam, lParam); });
  CoreGuard guard(Mutex());
  if (!S().driver) return call.returns(Fail(kNoDriverError, FALSE), Bool);
  if (hwnd && !FindWindow(hwnd)) return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE), Bool);
  const BOOL posted = PostInternal(hwnd, message, wParam, lParam);
  return call.returns(posted, Bool);
}

void PostQuitMessage(int exitCode) {
  Traced call("PostQuitMessage", [&] { return CallArguments{Int(exitCode)}; });
  CoreGuard guard(Mutex());
  MessageQueue& q = Q();
  q.quitPending = true;
  q.quitCode = exitCode;
  if (S().driver) S().driver->wake();
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  Traced call("GetMessage", [&] {
    return CallArguments{OutText(msg, "msg"), HandleName(hwnd), Int(filterMin), Int(filterMax)};
  });
  CoreGuard guard(Mutex());
  if (!msg) return call.returns(Fail(ERROR_INVALID_PARAMETER, -1), Bool);
  // A window that is not there would never get a message: the wait would never end.
  if (hwnd && !FindWindow(hwnd)) return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, -1), Bool);
  for (;;) {
    Driver* driver = S().driver.get();
    if (!driver) return call.returns(Fail(kNoDriverError, -1), Bool);
    if (driver->connectionLost()) {
      SetLastError(ERROR_CONNECTION_ABORTED);
      return call.returns(-1, Bool);
    }
    if (NextMessage(msg, hwnd, filterMin, filterMax, true)) {
      const BOOL result = msg->message == WM_QUIT ? FALSE : TRUE;
      return call.returns(result, Bool);
    }
    // Asleep in the driver until an event, a wake() or the next tick of a
    // timer this call would take.
    const int waitMs = MillisecondsToNextTimer(
        [&](const MSG& tick) { return Matches(tick, hwnd, filterMin, filterMax); });
    const bool canDeliver = WaitInDriver(driver, waitMs);
    if (!canDeliver && waitMs < 0 && !driver->connectionLost() && !NextMessage(msg, hwnd, filterMin, filterMax, false)) {
      // Nothing pending and nothing can ever arrive: blocking would hang.
      return call.returns(-1, Bool);
    }
  }
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  Traced call("PeekMessage", [&] {
    return CallArguments{OutText(msg, "msg"), HandleName(hwnd), Int(filterMin), Int(filterMax),
                         Hex(removeFlags)};
  });
  CoreGuard guard(Mutex());
  if (!msg) return call.returns(Fail(ERROR_INVALID_PARAMETER, FALSE), Bool);
  if (!S().driver) return call.returns(Fail(kNoDriverError, FALSE), Bool);
  if (hwnd && !FindWindow(hwnd)) return call.returns(Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE), Bool);
  if (S().driver->connectionLost()) {
    SetLastError(ERROR_CONNECTION_ABORTED);
    return call.returns(FALSE, Bool);
  }
  const BOOL found =
      NextMessage(msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
  return call.returns(found, Bool);
}

BOOL WaitMessage() {
  Traced call("WaitMessage", [] { return CallArguments{}; });
  CoreGuard guard(Mutex());
  MSG msg;
  for (;;) {
    Driver* driver = S().driver.get();
    if (!driver) return call.returns(Fail(kNoDriverError, FALSE), Bool);
    if (driver->connectionLost()) {
      SetLastError(ERROR_CONNECTION_ABORTED);
      return call.returns(FALSE, Bool);
    }
    if (NextMessage(&msg, nullptr, 0, 0, false)) return call.returns(TRUE, Bool);
    const int waitMs = MillisecondsToNextTimer([](const MSG&) { return true; });
    const bool canDeliver = WaitInDriver(driver, waitMs);
    if (!canDeliver && waitMs < 0 && !NextMessage(&msg, nullptr, 0, 0, false))
      return call.returns(FALSE, Bool);
  }
}

BOOL TranslateMessage(const MSG* msg) {
  Traced call("TranslateMessage", [&] { return CallArguments{MsgText(msg)}; });
  CoreGuard guard(Mutex());
  const std::vector<MSG> characters = msg ? CharacterMessages(*msg) : std::vector<MSG>{};
  for (const MSG& character : characters)
    PostInternal(character.hwnd, character.message, character.wParam, character.lParam);
  const BOOL translated = characters.empty() ? FALSE : TRUE;
  return call.returns(translated, Bool);
}

LRESULT DispatchMessage(const MSG* msg) {
  Traced call("DispatchMessage", [&] { return CallArguments{MsgText(msg)}; });
  CoreGuard guard(Mutex());
  if (!msg) return call.returns<LRESULT>(Fail<LRESULT>(ERROR_INVALID_PARAMETER, 0), "0");
  if (DispatchTimer(*msg)) return call.returns<LRESULT>(0, "0");
  if (msg->hwnd && !FindWindow(msg->hwnd)) {
    return call.returns<LRESULT>(Fail<LRESULT>(ERROR_INVALID_WINDOW_HANDLE, 0), "0");
  }
  // As on Windows, a window procedure that does not validate in WM_PAINT is
  // sent WM_PAINT again.
  const LRESULT result = SendInternal(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  return call.returns(result, Int);
}
