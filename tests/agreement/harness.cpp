/*
 * Makes the windows, pumps the messages and injects the input that cases work with, and turns what
 * happens into log lines. Windows of both classes share LoggingProc, which logs a message, offers
 * it to the case's handler and then falls back on a default. The messages that injected input
 * causes wait for a pump to deliver them. The handler and the list of top-level windows outlive a
 * case, so PrepareCase has to run before the next one.
 */
#include "harness.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "agreement.h"

namespace agreement {

const char* const kControlClass = "AgreementControl";
const char* const kPlainClass = "AgreementPlain";

namespace {

Handler handler;
std::vector<HWND> topLevels;  // made by this case

LRESULT CALLBACK LoggingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Describe has to see each message, logged or not, because it also gives a new window its name
  // and drops a destroyed one's.
  const std::string line = Describe(hwnd, message, wParam, lParam);
  if (!line.empty()) Say(line);
  LRESULT result = 0;
  if (handler && handler(hwnd, message, wParam, lParam, &result)) return result;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint validates the update region; without it WM_PAINT would keep coming and
      // DispatchPending would never run dry. It also sends WM_ERASEBKGND, so that line precedes
      // the painted one.
      BeginPaint(hwnd, &paint);
      const RECT& r = paint.rcPaint;
      Say(NameOf(hwnd) + " painted " + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
          std::to_string(r.right) + "," + std::to_string(r.bottom) + (paint.fErase ? " erase" : ""));
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

void RegisterClasses() {
  static const bool registered = [] {
    WNDCLASS control{};
    control.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    control.lpfnWndProc = LoggingProc;
    control.lpszClassName = kControlClass;
    WNDCLASS plain = control;
    plain.style = 0;
    plain.lpszClassName = kPlainClass;
    return RegisterClass(&control) != 0 && RegisterClass(&plain) != 0;
  }();
  (void)registered;
}

void DispatchPending() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // PeekMessage hands over WM_QUIT like any other message, so the loop logs its code and goes on
    // draining.
    if (msg.message == WM_QUIT) {
      Say("quit " + std::to_string(msg.wParam));
      continue;
    }
    if (!msg.hwnd && msg.message != WM_TIMER && !MessageName(msg.message).empty())
      Say("thread " + MessageName(msg.message) + " " + std::to_string(msg.wParam));
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

}  // namespace

void SetHandler(Handler next) { handler = std::move(next); }

HWND Make(const std::string& name, DWORD style, int x, int y, int width, int height, HWND parent,
          const char* className) {
  RegisterClasses();
  Call("CreateWindowEx " + name);
  // CreateWindowEx sends messages before it returns the handle, so the name waits here for the
  // first of them.
  NameNext(name);
  HWND hwnd = CreateWindowEx(0, className, name.c_str(), style, x, y, width, height, parent, nullptr, nullptr,
                             nullptr);
  // Withdraws a name that no message claimed, or a later window would take it.
  NameNext("");
  Name(hwnd, name);
  if (hwnd && !parent) topLevels.push_back(hwnd);
  Result(hwnd ? name : "null");
  return hwnd;
}

void Quietly(const std::function<void()>& body) {
  SetLogging(false);
  body();
  SetLogging(true);
}

HWND ShownTop(const std::string& name, int x, int y, int width, int height, DWORD extraStyle) {
  HWND hwnd = nullptr;
  Quietly([&] {
    hwnd = Make(name, WS_POPUP | extraStyle, x, y, width, height);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    DispatchPending();
  });
  return hwnd;
}

HWND ShownChild(const std::string& name, HWND parent, int x, int y, int width, int height, DWORD extraStyle,
                const char* className) {
  HWND hwnd = nullptr;
  Quietly([&] {
    hwnd = Make(name, WS_CHILD | WS_VISIBLE | extraStyle, x, y, width, height, parent, className);
    UpdateWindow(parent);
    DispatchPending();
  });
  return hwnd;
}

void Call(const std::string& what) { Say("> " + what); }
void Result(const std::string& result) { Say("< " + result); }
std::string Bool(BOOL value) { return value ? "TRUE" : "FALSE"; }
std::string ErrorAfter() { return "error=" + std::to_string(GetLastError()); }

// Logs the earlier visibility, not success: showing a hidden window gives "< FALSE". A command
// other than SW_HIDE and SW_SHOW is logged as SW_SHOWNORMAL.
BOOL Show(HWND hwnd, int command) {
  const char* name = command == SW_HIDE ? "SW_HIDE" : command == SW_SHOW ? "SW_SHOW" : "SW_SHOWNORMAL";
  Call("ShowWindow " + NameOf(hwnd) + " " + name);
  const BOOL wasVisible = ShowWindow(hwnd, command);
  Result(Bool(wasVisible));
  return wasVisible;
}

void Pump() {
  Call("pump");
  DispatchPending();
}

void PumpUntil(const std::string& needle, int times) {
  Call("pump");
  // Only lines from here on count, so an earlier match cannot end the wait.
  const std::size_t from = Lines().size();
  auto seen = [&] {
    int found = 0;
    for (std::size_t i = from; i < Lines().size(); ++i)
      if (Lines()[i].find(needle) != std::string::npos) ++found;
    return found >= times;
  };
  // A thread timer bounds the wait: its ticks go to no window and are not logged.
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, nullptr);
  int ticks = 0;
  MSG msg;
  // At 100 ms a tick, 100 ticks make about ten seconds. The ticks also wake GetMessage when
  // nothing else arrives; WM_QUIT or an error ends the loop early.
  while (!seen() && ticks < 100 && GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (!msg.hwnd && msg.message == WM_TIMER && msg.wParam == timer) {
      ++ticks;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  KillTimer(nullptr, timer);
  if (!seen()) Say("gave up waiting for " + needle);
  DispatchPending();
}

void GetOne(HWND hwnd, UINT first, UINT last) {
  // Where GetMessage would wait for ever for a message that never comes, a
  // watchdog posts one that matches the filter after three seconds: the case
  // then logs a message of "watchdog" (or the window it filtered on), and the
  // suite goes on.
  HWND target = hwnd;
  // PostMessage with a null window would post to the watchdog thread's own queue, so an unfiltered
  // wait needs a window made on this thread.
  if (!target) Quietly([&] { target = Make("watchdog", WS_POPUP, 0, 0, 10, 10); });
  std::mutex mutex;
  std::condition_variable returned;
  bool done = false;
  // The wait ends at once when done is set, even if the notice came first. With no filter the
  // thread posts WM_USER + 99, logged as "< 1 WM_USER+99 watchdog 0".
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!returned.wait_for(lock, std::chrono::seconds(3), [&] { return done; }))
      PostMessage(target, first ? first : WM_USER + 99, 0, 0);
  });
  Call("GetMessage " + NameOf(hwnd) + " " + MessageName(first) + ".." + MessageName(last));
  MSG msg;
  const BOOL got = GetMessage(&msg, hwnd, first, last);
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  returned.notify_one();
  // The thread uses this function's locals by reference, so it must end before they go.
  watchdog.join();
  Result(std::to_string(got) + " " + (MessageName(msg.message).empty() ? Hex(msg.message) : MessageName(msg.message)) +
         " " + NameOf(msg.hwnd) + " " + std::to_string(msg.wParam));
  if (got > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

void LogActiveAndFocus() { Say("active=" + NameOf(GetActiveWindow()) + " focus=" + NameOf(GetFocus())); }

void PointerTo(int x, int y) {
  Call("pointer to " + std::to_string(x) + "," + std::to_string(y));
  SetCursorPos(x, y);
}

void MouseButtons(DWORD flags, const std::string& what, DWORD data) {
  Call(what);
  mouse_event(flags, 0, 0, data, 0);
}

void Key(BYTE virtualKey, BYTE scanCode, bool up) {
  Call("key " + Hex(virtualKey) + (up ? " up" : " down"));
  keybd_event(virtualKey, scanCode, up ? KEYEVENTF_KEYUP : 0, 0);
}

void Click(int x, int y) {
  PointerTo(x, y);
  MouseButtons(MOUSEEVENTF_LEFTDOWN, "left down");
  MouseButtons(MOUSEEVENTF_LEFTUP, "left up");
  // The up is logged by LoggingProc, so a click that lands on no logging window waits out the
  // limit.
  PumpUntil("WM_LBUTTONUP");
}

void PrepareCase(bool parkPointer) {
  SetLogging(false);
  // Cleared before the windows go, so the last case's handler sees none of their destruction.
  handler = nullptr;
  if (GetCapture()) ReleaseCapture();
  for (HWND hwnd : topLevels)
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  topLevels.clear();
  if (parkPointer) SetCursorPos(1250, 1000);  // over no window of ours
  DispatchPending();
  ForgetNames();
  Clear();
  // Comes after the other API calls, which may set the code themselves.
  SetLastError(0);
  SetLogging(true);
}

}  // namespace agreement
