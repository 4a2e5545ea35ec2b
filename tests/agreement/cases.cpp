// The cases, grouped by what they exercise. Each is a few calls on windows of
// its own; the messages its windows receive and its calls' results are its
// log. Top-level windows are pop-ups (no frame) so that sizes and positions
// do not depend on either side's frame metrics.
#include <string>
#include <vector>

#include "agreement.h"
#include "harness.h"

namespace agreement {
namespace {

// A handle that named a window once: made and destroyed with the log off.
HWND DestroyedWindow() {
  HWND hwnd = nullptr;
  // The handle is written through the reference capture, so it outlives the lambda. Making and
  // destroying the window sends messages of its own, which would otherwise open the log of the
  // case that wants nothing but the dead handle.
  Quietly([&] {
    hwnd = Make("gone", WS_POPUP, 0, 0, 10, 10);
    DestroyWindow(hwnd);
  });
  return hwnd;
}

// Call writes its line before the API runs, and Result's argument is evaluated before Result
// writes. Messages sent from inside the API therefore land between the two lines, which is how a
// log tells sent messages from those pumped later. The helpers below keep the same order. A null
// rect means the whole client area; for a given rect the log says "part" without its numbers.
void Invalidate(HWND hwnd, BOOL erase, const RECT* rect = nullptr) {
  Call(std::string("InvalidateRect ") + NameOf(hwnd) + (rect ? " part" : " all") + (erase ? " erase" : ""));
  Result(Bool(InvalidateRect(hwnd, rect, erase)));
}

// SetFocus returns the window that had the focus before, so the result line names the previous
// holder, not the new one. A null hwnd is allowed and takes the focus away from every window of
// the thread.
void Focus(HWND hwnd) {
  Call("SetFocus " + NameOf(hwnd));
  Result(NameOf(SetFocus(hwnd)));
}

// As with SetFocus, the result names the previous holder: the window that had the capture before
// this call, or none.
void Capture(HWND hwnd) {
  Call("SetCapture " + NameOf(hwnd));
  Result(NameOf(SetCapture(hwnd)));
}

// The name is looked up for the call line while the window still exists. The messages of the
// window's end, and those of its children, come before the result line because DestroyWindow sends
// them itself.
void Destroy(HWND hwnd) {
  Call("DestroyWindow " + NameOf(hwnd));
  Result(Bool(DestroyWindow(hwnd)));
}

// The result says that the message was queued, not that it was handled, so a case has to pump or
// fetch it afterwards. A null hwnd posts to the thread itself. The lParam is 0 in all posts made
// here.
void Post(HWND hwnd, UINT message, WPARAM wParam = 0) {
  Call("PostMessage " + NameOf(hwnd) + " " + MessageName(message));
  Result(Bool(PostMessage(hwnd, message, wParam, 0)));
}

// The code comes back as the wParam of WM_QUIT. PostQuitMessage returns nothing, so an empty
// result closes the call's pair of lines.
void Quit(int code) {
  Call("PostQuitMessage " + std::to_string(code));
  PostQuitMessage(code);
  Result("");
}

// GetMessage until WM_QUIT (at most 20 messages, and no more once the
// watchdog had to end a wait), each logged.
void GetUntilQuit(UINT first = 0, UINT last = 0) {
  for (int i = 0; i < 20; ++i) {
    GetOne(nullptr, first, last);
    // GetMessage returns 0 for WM_QUIT alone, so a last line that starts with "< 0 " is the quit.
    // The space after the 0 belongs to the test. It relies on GetOne leaving its result as the
    // last line of the log.
    if (Lines().back().rfind("< 0 ", 0) == 0) break;
    bool watchdogEnded = false;
    // The watchdog's note may stand before the result line, so the last two lines are searched.
    // The index is unsigned: with a single line in the log, 1 - 2 wraps to the largest value and
    // the loop body is skipped.
    for (std::size_t k = Lines().size() - 2; k < Lines().size(); ++k)
      watchdogEnded = watchdogEnded || Lines()[k].find("watchdog") != std::string::npos;
    if (watchdogEnded) break;
  }
}

// A call's result and the error code it left, after SetLastError(0).
void CheckedCall(BOOL result) {
  // The argument has been evaluated by now, so the API has run and its error code is waiting. It
  // is read before Result writes anything, since logging could change it. The caller clears the
  // code before the call, or an older one would be reported.
  const std::string error = ErrorAfter();
  Result(Bool(result) + " " + error);
}

// Each window timer's first tick kills it, so that a case logs one tick
// however late it reads the queue.
void KillTimersAtFirstTick() {
  SetHandler([](HWND hwnd, UINT message, WPARAM wParam, LPARAM, LRESULT*) {
    // WM_TIMER carries the timer's id in wParam, so this one handler serves whatever id the case
    // chose. The KillTimer result is logged too, inside the tick that caused it.
    if (message == WM_TIMER) Say("  KillTimer " + Bool(KillTimer(hwnd, wParam)));
    return false;
  });
}

// For window timers: KillTimer needs the same window and id that SetTimer was given, and both
// arrive as arguments. Killing the timer at its first tick keeps the number of logged ticks
// independent of the machine's speed.
void CALLBACK TimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD) {
  Say("timer proc " + NameOf(hwnd) + " " + MessageName(message) + " id=" + std::to_string(id));
  Say("  KillTimer " + Bool(KillTimer(hwnd, id)));
}
UINT_PTR threadTimer = 0;  // the id SetTimer returned for the thread timer
// SetTimer without a window chooses the id itself, so the number can differ from run to run and
// must not reach a log that is compared line by line. A tick with the id stored in threadTimer is
// logged as "returned"; another id would show as its number and make the case differ.
void CALLBACK ThreadTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD) {
  Say("thread timer proc " + NameOf(hwnd) + " " + MessageName(message) + " id=" +
      (id == threadTimer ? "returned" : std::to_string(id)));
  // The timer belongs to no window, so it is killed with a null window and its id alone.
  Say("  KillTimer " + Bool(KillTimer(nullptr, id)));
}

// Logs, inside each key message, whether Shift and the key itself are down.
void LogKeyStates() {
  // GetKeyState sets the top bit of its 16-bit result while a key is down, which makes the value
  // negative. It reports the state as of the messages the thread has taken from its queue, not the
  // keyboard at this instant, so the answer fits the message being handled. The key asked about is
  // the one in wParam. WM_SYSKEYDOWN and WM_SYSKEYUP are not covered.
  SetHandler([](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT*) {
    if (message == WM_KEYDOWN || message == WM_KEYUP)
      Say(std::string("  shift=") + (GetKeyState(VK_SHIFT) < 0 ? "down" : "up") +
          " key=" + (GetKeyState(static_cast<int>(wParam)) < 0 ? "down" : "up"));
    return false;
  });
}

// The cases run in table order. A name is also the key under which agreement_main.cpp finds the
// recorded log: a renamed case fails with "no recorded sequence", and two cases of one name would
// have their recorded lines joined into one log. The run field is a plain function pointer, so the
// lambdas can't capture anything. No entry sets markedOn, so each mark holds on whichever driver
// runs the core.
const std::vector<Case> kCases = {
    // --- Creating, showing, sizing and destroying windows -----------------
    {"create: a hidden pop-up", false, nullptr,
     [] { Make("top", WS_POPUP, 100, 100, 200, 150); }},
    {"create: a pop-up's first ShowWindow", false,
     "kept: a top-level window shown is erased in BeginPaint, where USER erases inside ShowWindow",
     [] {
       HWND top = Make("top", WS_POPUP, 100, 100, 200, 150);
       Show(top, SW_SHOW);
       // Pumping after the result line separates what ShowWindow sent by itself from what it left
       // pending, such as the paint. Most cases end their steps this way.
       Pump();
       LogActiveAndFocus();
     }},
    {"create: a pop-up created visible", false,
     "kept: a window created visible is erased in BeginPaint, where USER erases inside CreateWindowEx",
     [] {
       // There is no ShowWindow here: WS_VISIBLE makes the creation show the window, so showing
       // and activation happen before Make returns.
       Make("top", WS_POPUP | WS_VISIBLE, 100, 100, 200, 150);
       Pump();
       LogActiveAndFocus();
     }},
    {"create: a hidden overlapped window", false, nullptr,
     [] {
       ShowSizes(false);  // they hold the frame, whose metrics differ
       Make("top", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 100, 100, 300, 200);
     }},
    {"create: an overlapped window's first ShowWindow, and a child's", false,
     "kept: a top-level window shown is erased in BeginPaint, where USER erases inside ShowWindow",
     [] {
       // Switched off before Make, because creation itself already sends messages that carry
       // sizes.
       ShowSizes(false);
       HWND top = Make("top", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 100, 100, 300, 200);
       Make("child", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 100, 100, top);
       Show(top, SW_SHOWNORMAL);
       Pump();
       LogActiveAndFocus();
     }},
    {"create: an overlapped window created visible", false,
     "kept: a window created visible is erased in BeginPaint, where USER erases inside CreateWindowEx",
     [] {
       ShowSizes(false);
       Make("top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
       Pump();
     }},
    {"create: a hidden child of a shown window", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       Make("child", WS_CHILD, 10, 20, 80, 60, top);
       Pump();
     }},
    {"create: a child created visible", false,
     "kept: a window created visible is erased in BeginPaint, where USER erases inside CreateWindowEx",
     [] {
       HWND top = ShownTop("top");
       Make("child", WS_CHILD | WS_VISIBLE, 10, 20, 80, 60, top);
       Pump();
     }},
    {"create: a visible child of a hidden window, then the window shown", false,
     "kept: a top-level window shown is erased in BeginPaint, where USER erases inside ShowWindow",
     [] {
       HWND top = Make("top", WS_POPUP, 100, 100, 200, 150);
       // WS_VISIBLE sets the child's style, but the child isn't on screen until its parent is.
       Make("child", WS_CHILD | WS_VISIBLE, 10, 20, 80, 60, top);
       // Empties the queue while the parent is still hidden, so that whatever is logged further
       // down comes from showing it.
       Pump();
       Show(top, SW_SHOW);
       Pump();
     }},
    {"show: a child hidden and shown again", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       HWND child = ShownChild("child", top);
       Show(child, SW_HIDE);
       Pump();
       Show(child, SW_SHOW);
       Pump();
       // The child is already visible here. ShowWindow returns whether the window was visible
       // before, so this result differs from that of the call that brought it back.
       Show(child, SW_SHOW);
     }},
    {"show: a shown pop-up hidden", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       Show(top, SW_HIDE);
       Pump();
       LogActiveAndFocus();
     }},
    {"size: MoveWindow on a child, repainting", false,
     "kept: a child moved or sized leaves its parent's erase to BeginPaint, as the panel's recorded call sequences expect",
     [] {
       HWND top = ShownTop("top");
       HWND child = ShownChild("child", top);
       Call("MoveWindow child");
       // TRUE asks for a repaint, which covers both the child and the part of the parent it
       // uncovers.
       Result(Bool(MoveWindow(child, 20, 30, 100, 70, TRUE)));
       Pump();
     }},
    {"size: SetWindowPos moves a pop-up", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       Call("SetWindowPos top move");
       // SWP_NOSIZE makes the 0, 0 size ignored and SWP_NOZORDER the null insert-after window, so
       // this moves the window to 150, 120 and changes nothing else.
       Result(Bool(SetWindowPos(top, nullptr, 150, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)));
       Pump();
     }},
    {"size: SetWindowPos sizes a pop-up", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       Call("SetWindowPos top size");
       // The reverse of the move: SWP_NOMOVE makes the 0, 0 position ignored, and the size alone
       // changes to 240 by 180.
       Result(Bool(SetWindowPos(top, nullptr, 0, 0, 240, 180, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)));
       Pump();
     }},
    {"size: a child of a redrawing class grows", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       HWND child = ShownChild("child", top);
       Call("SetWindowPos child size");
       Result(Bool(SetWindowPos(child, nullptr, 0, 0, 120, 90, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)));
       Pump();
     }},
    {"size: a child of a plain class grows", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       // The same size change as in the case before, on a window of kPlainClass. The class styles
       // decide whether a new size invalidates the whole client area or just the part gained.
       HWND child = ShownChild("child", top, 10, 10, 80, 60, 0, kPlainClass);
       Call("SetWindowPos child size");
       Result(Bool(SetWindowPos(child, nullptr, 0, 0, 120, 90, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)));
       Pump();
     }},
    {"size: a form resized, its WM_SIZE filling it with its child", false,
     "kept: a child moved or sized is erased in BeginPaint, as the panel's recorded call sequences expect",
     [] {
       // As the class library aligns a client-aligned control (the panel):
       // the parent's WM_SIZE moves the child over the new client area.
       static HWND child;
       HWND top = ShownTop("top", 100, 100, 200, 150, WS_CLIPCHILDREN);
       // The child is static because the handler below captures nothing and still has to reach it.
       // It is assigned before SetHandler, so the handler can't meet a handle left from elsewhere.
       child = ShownChild("child", top, 0, 0, 200, 150);
       SetHandler([](HWND hwnd, UINT message, WPARAM, LPARAM lParam, LRESULT*) {
         // The child's own WM_SIZE, sent from inside the MoveWindow, comes through this handler as
         // well. Without the second test it would log and make another MoveWindow from within the
         // first.
         if (message == WM_SIZE && hwnd != child) {
           Call("MoveWindow child");
           // WM_SIZE packs the new client width in the low word and the height in the high word.
           // The pop-up has no frame, so its 260 by 190 arrives as 260 and 190, and the child
           // fills it exactly. These lines fall between the call and the result of the
           // SetWindowPos below.
           Result(Bool(MoveWindow(child, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE)));
         }
         return false;
       });
       Call("SetWindowPos top size");
       Result(Bool(SetWindowPos(top, nullptr, 0, 0, 260, 190, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)));
       Pump();
     }},
    {"destroy: a shown window with two children, one focused", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       HWND first = ShownChild("first", top);
       ShownChild("second", top, 100, 10);
       // Moving the focus is preparation, so its messages stay out of the log. Other cases use
       // Quietly for the same purpose.
       Quietly([&] { SetFocus(first); });
       Destroy(top);
       Pump();
       LogActiveAndFocus();
     }},
    {"destroy: the focused child", false,
     "kept: the parent's erase comes in BeginPaint, where USER erases inside DestroyWindow",
     [] {
       HWND top = ShownTop("top");
       HWND child = ShownChild("child", top);
       Quietly([&] { SetFocus(child); });
       Destroy(child);
       Pump();
       LogActiveAndFocus();
     }},
    {"destroy: WM_CLOSE to DefWindowProc", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       Call("SendMessage top WM_CLOSE");
       // DefWindowProc answers WM_CLOSE by destroying the window, so the handle is already dead
       // when SendMessage returns. The IsWindow line that follows records this.
       Result(std::to_string(SendMessage(top, WM_CLOSE, 0, 0)));
       Say(std::string("still a window: ") + Bool(IsWindow(top)));
     }},
    {"text: SetWindowText", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       Call("SetWindowText top");
       Result(Bool(SetWindowText(top, "Caption")));
     }},

    // --- Painting parents and children ------------------------------------
    {"paint: a parent without WS_CLIPCHILDREN invalidated", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       ShownChild("child", top);
       Invalidate(top, TRUE);
       Pump();
     }},
    {"paint: a parent with WS_CLIPCHILDREN invalidated", false, nullptr,
     [] {
       // Differs from the case before in WS_CLIPCHILDREN alone. That style keeps the child's area
       // out of the parent's drawing, and with it decides whether invalidating the parent reaches
       // the child.
       HWND top = ShownTop("top", 100, 100, 200, 150, WS_CLIPCHILDREN);
       ShownChild("child", top);
       Invalidate(top, TRUE);
       Pump();
     }},
    {"paint: a child invalidated", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       HWND child = ShownChild("child", top);
       Invalidate(child, TRUE);
       Pump();
     }},
    {"paint: UpdateWindow paints at once", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       Invalidate(top, TRUE);
       Call("UpdateWindow top");
       // UpdateWindow sends WM_PAINT straight to the window procedure, so the paint is logged
       // before the result. The Pump after it shows whether a paint was left over.
       Result(Bool(UpdateWindow(top)));
       Pump();
     }},
    {"paint: ValidateRect cancels a paint", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       Invalidate(top, TRUE);
       Call("ValidateRect top");
       // A null rectangle validates the whole client area. With nothing left to update, the Pump
       // has no WM_PAINT to deliver.
       Result(Bool(ValidateRect(top, nullptr)));
       Pump();
     }},
    {"paint: invalidated without erasing", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       Invalidate(top, FALSE);
       Pump();
     }},
    {"paint: two parts invalidated paint once, their union", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       // The rectangles don't touch. Pending areas are gathered into one, whose bounding box is
       // 10, 10 to 70, 60. Only the second call asks for erasing, so the log also shows what
       // becomes of a request made for one part.
       const RECT first{10, 10, 30, 30}, second{50, 40, 70, 60};
       Invalidate(top, FALSE, &first);
       Invalidate(top, TRUE, &second);
       Pump();
     }},
    {"paint: a hidden window invalidated paints nothing", false, nullptr,
     [] {
       HWND top = Make("top", WS_POPUP, 100, 100, 200, 150);
       Invalidate(top, TRUE);
       Pump();
     }},

    // --- Timers -----------------------------------------------------------
    {"timer: SetTimer on a window returns the id", false,
     nullptr,
     [] {
       HWND top = ShownTop("top");
       // Installed before the timer starts, so that the first tick already finds it.
       KillTimersAtFirstTick();
       Call("SetTimer top 7");
       Result(std::to_string(SetTimer(top, 7, 20, nullptr)));
       PumpUntil("WM_TIMER");
     }},
    {"timer: SetTimer again with the same id", false,
     nullptr,
     [] {
       HWND top = ShownTop("top");
       KillTimersAtFirstTick();
       Call("SetTimer top 7");
       Result(std::to_string(SetTimer(top, 7, 5000, nullptr)));
       Call("SetTimer top 7");
       // The same window and id replace the running timer instead of adding one. The tick awaited
       // below is due after 20 ms; with the first interval still in force it would take 5000 ms.
       Result(std::to_string(SetTimer(top, 7, 20, nullptr)));
       PumpUntil("WM_TIMER");
     }},
    {"timer: KillTimer of no timer", false,
     nullptr,
     [] {
       HWND top = ShownTop("top");
       SetLastError(0);
       Call("KillTimer top 99");
       CheckedCall(KillTimer(top, 99));
     }},
    {"timer: a window timer with a procedure", false,
     nullptr,
     [] {
       HWND top = ShownTop("top");
       Call("SetTimer top 4 proc");
       // With a procedure given, dispatching WM_TIMER calls TimerProc instead of the window
       // procedure. That is why the case waits for the text TimerProc logs.
       Result(std::to_string(SetTimer(top, 4, 20, TimerProc)));
       PumpUntil("timer proc");
     }},
    {"timer: a thread timer with a procedure", false, nullptr,
     [] {
       Call("SetTimer null 0 proc");
       // Ticks are delivered while messages are being pumped, so threadTimer is set before
       // ThreadTimerProc can compare with it.
       threadTimer = SetTimer(nullptr, 0, 20, ThreadTimerProc);
       Result(threadTimer ? "new id" : "0");
       PumpUntil("thread timer proc");
     }},

    // --- Posted messages, filters and the quit ----------------------------
    {"quit: WM_QUIT whatever the filter", false, nullptr,
     [] {
       Quit(3);
       Call("PeekMessage WM_USER..WM_USER remove");
       MSG msg{};
       // WM_QUIT lies outside the range WM_USER..WM_USER, but PeekMessage hands it over whatever
       // the filter. The wParam logged with it is the 3 given to Quit.
       const BOOL got = PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE);
       Result(Bool(got) + " " + (got ? MessageName(msg.message) + " " + std::to_string(msg.wParam) : ""));
       Pump();
     }},
    {"quit: after the posted messages, whenever it was posted", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       Post(top, WM_USER + 1);
       // PostQuitMessage sets a flag instead of queuing a message, and WM_QUIT is made from it
       // once no posted message is left. The order fetched is therefore WM_USER+1, WM_USER+2, then
       // the quit with 5.
       Quit(5);
       Post(top, WM_USER + 2);
       GetUntilQuit();
       Pump();
     }},
    {"quit: once no posted message matches the filter", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       Post(top, WM_USER + 1);
       Post(top, WM_USER + 2);
       Quit(6);
       // The filter passes WM_USER+2 and nothing else. After that message no queued one matches,
       // so the quit follows although WM_USER+1 is still waiting; the final Pump collects it.
       GetUntilQuit(WM_USER + 2, WM_USER + 2);
       Pump();
     }},
    {"quit: before a pending paint", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       Invalidate(top, TRUE);
       Quit(1);
       // Paints rank below the quit, so this one fetch gets WM_QUIT and the Pump then finds the
       // WM_PAINT.
       GetOne();
       Pump();
     }},
    {"quit: before pending input", true,
     nullptr,
     [] {
       HWND top = ShownTop("top");
       Quietly([&] { SetFocus(top); });
       Key('Q', 0x10, false);
       Key('Q', 0x10, true);
       Quit(2);
       GetOne();
       PumpUntil("up=1");
     }},
    {"filter: PeekMessage for one window", false, nullptr,
     [] {
       HWND a = ShownTop("a");
       HWND b = ShownTop("b", 320, 100);
       Post(a, WM_USER + 1);
       Post(b, WM_USER + 2);
       // The message for a was posted first but doesn't match the window asked for. It stays
       // queued until the Pump.
       GetOne(b);
       Pump();
     }},
    {"filter: a range takes the first posted in it", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       Post(top, WM_USER + 1);
       Post(top, WM_USER + 5);
       Post(top, WM_USER + 3);
       // The queue holds WM_USER+1, +5, +3 in that order. Within the range the order of posting
       // counts, not the message number, so +5 is taken; +1 and +3 are left for the Pump.
       GetOne(nullptr, WM_USER + 3, WM_USER + 5);
       Pump();
     }},
    {"filter: PM_NOREMOVE leaves the message", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       Post(top, WM_USER + 1);
       // The second look proves that the first one left the message in place, and the Pump then
       // delivers it.
       for (int i = 0; i < 2; ++i) {
         Call("PeekMessage noremove");
         MSG msg{};
         Result(Bool(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) + " " + MessageName(msg.message));
       }
       Pump();
     }},
    {"post: a message to the thread", false, nullptr,
     [] {
       // No window procedure sees a message posted to the thread, so the fetch is the only place
       // where it can appear in the log.
       Post(nullptr, WM_USER + 9, 4);
       GetOne();
     }},
    {"send: sent at once, posted at the next pump", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       Post(top, WM_USER + 1);
       Call("SendMessage top WM_USER+2");
       Result(std::to_string(SendMessage(top, WM_USER + 2, 8, 9)));
       Pump();
     }},

    // --- Error codes ------------------------------------------------------
    {"error: calls on a destroyed window", false,
     nullptr,
     [] {
       HWND gone = DestroyedWindow();
       // Wrapping the calls gives them one signature, so that a single loop can log them. Results
       // of other types are turned into a BOOL: SendMessage's is cast, and SetFocus's window is
       // compared with null.
       const std::vector<std::pair<const char*, BOOL (*)(HWND)>> calls = {
           {"ShowWindow", [](HWND h) { return ShowWindow(h, SW_SHOW); }},
           {"SetWindowPos", [](HWND h) { return SetWindowPos(h, nullptr, 1, 1, 5, 5, SWP_NOZORDER); }},
           {"MoveWindow", [](HWND h) { return MoveWindow(h, 1, 1, 5, 5, TRUE); }},
           {"GetClientRect", [](HWND h) { RECT r; return GetClientRect(h, &r); }},
           {"GetWindowRect", [](HWND h) { RECT r; return GetWindowRect(h, &r); }},
           {"SetWindowText", [](HWND h) { return SetWindowText(h, "x"); }},
           {"InvalidateRect", [](HWND h) { return InvalidateRect(h, nullptr, TRUE); }},
           {"PostMessage", [](HWND h) { return PostMessage(h, WM_USER, 0, 0); }},
           {"SendMessage", [](HWND h) { return static_cast<BOOL>(SendMessage(h, WM_USER, 0, 0)); }},
           {"IsWindow", [](HWND h) { return IsWindow(h); }},
           {"SetFocus", [](HWND h) { return static_cast<BOOL>(SetFocus(h) != nullptr); }},
           {"EnableWindow", [](HWND h) { return EnableWindow(h, FALSE); }},
       };
       for (const auto& [name, call] : calls) {
         // Cleared for each call, or a call that leaves the code alone would seem to have set the
         // one left by the call before it.
         SetLastError(0);
         Call(name);
         CheckedCall(call(gone));
       }
     }},
    {"error: window classes", false,
     nullptr,
     [] {
       WNDCLASS wc{};
       wc.lpfnWndProc = DefWindowProc;
       wc.lpszClassName = "AgreementTwice";
       for (const char* call : {"RegisterClass new", "RegisterClass again"}) {
         SetLastError(0);
         Call(call);
         CheckedCall(RegisterClass(&wc) != 0);
       }
       SetLastError(0);
       Call("UnregisterClass");
       // The first removal finds the class and the second doesn't, so the pair records both
       // outcomes, as the two registrations above do.
       CheckedCall(UnregisterClass("AgreementTwice", nullptr));
       SetLastError(0);
       Call("UnregisterClass again");
       CheckedCall(UnregisterClass("AgreementTwice", nullptr));
       SetLastError(0);
       Call("GetClassInfo unknown");
       WNDCLASS info;
       CheckedCall(GetClassInfo(nullptr, "AgreementNoSuchClass", &info));
       SetLastError(0);
       Call("CreateWindowEx unknown class");
       HWND made = CreateWindowEx(0, "AgreementNoSuchClass", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
       CheckedCall(made != nullptr);
     }},
    {"error: a child without a parent", false,
     nullptr,
     [] {
       SetLastError(0);
       // A WS_CHILD window needs a parent, so the creation is refused and there is no handle to
       // use. The error code is written with Say because Make has logged the call.
       Make("orphan", WS_CHILD, 0, 0, 10, 10);
       Say(ErrorAfter());
     }},
    {"error: successful calls keep the code", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       RECT rect;
       // A nonzero code set beforehand shows a call that clears the code on success as well as one
       // that sets another. The five calls share one result line; their own return values are not
       // logged.
       SetLastError(1234);
       Call("IsWindow, GetClientRect, ShowWindow, InvalidateRect, GetFocus");
       IsWindow(top);
       GetClientRect(top, &rect);
       ShowWindow(top, SW_SHOW);
       InvalidateRect(top, nullptr, TRUE);
       GetFocus();
       Result(ErrorAfter());
       Pump();
     }},

    // --- Activation, focus and palettes -----------------------------------
    {"activate: a second pop-up shown", false,
     "kept: a top-level window shown is erased in BeginPaint, where USER erases inside ShowWindow",
     [] {
       ShownTop("a");
       HWND b = Make("b", WS_POPUP, 320, 100, 200, 150);
       Show(b, SW_SHOW);
       Pump();
       LogActiveAndFocus();
     }},
    {"activate: the active pop-up hidden", false, nullptr,
     [] {
       ShownTop("a");
       HWND b = ShownTop("b", 320, 100);
       Show(b, SW_HIDE);
       Pump();
       LogActiveAndFocus();
     }},
    {"activate: the active pop-up destroyed", false, nullptr,
     [] {
       ShownTop("a");
       HWND b = ShownTop("b", 320, 100);
       Destroy(b);
       Pump();
       LogActiveAndFocus();
     }},
    {"activate: SetWindowPos with SWP_NOACTIVATE on an inactive pop-up", false, nullptr,
     [] {
       HWND a = ShownTop("a");
       ShownTop("b", 320, 100);
       Call("SetWindowPos a move");
       // The window moved is a, while b was shown last. SWP_NOACTIVATE forbids the move to change
       // the activation, which the last line checks.
       Result(Bool(SetWindowPos(a, nullptr, 90, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)));
       Pump();
       LogActiveAndFocus();
     }},
    {"focus: SetFocus on a child", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       HWND child = ShownChild("child", top);
       Focus(child);
       LogActiveAndFocus();
     }},
    {"focus: SetFocus moves between children", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       HWND first = ShownChild("first", top);
       HWND second = ShownChild("second", top, 100, 10);
       Quietly([&] { SetFocus(first); });
       Focus(second);
       // The window already has the focus, so this call has nothing to change and returns second
       // itself.
       Focus(second);
     }},
    {"focus: SetFocus into an inactive pop-up's child", false, nullptr,
     [] {
       HWND a = ShownTop("a");
       HWND child = ShownChild("child", a);
       ShownTop("b", 320, 100);
       // The focus can't enter an inactive top-level window by itself: SetFocus activates the
       // child's top-level window as part of the call, so the activation messages come before the
       // result.
       Focus(child);
       Pump();
       LogActiveAndFocus();
     }},
    {"focus: SetFocus(NULL)", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       HWND child = ShownChild("child", top);
       Quietly([&] { SetFocus(child); });
       Focus(nullptr);
       LogActiveAndFocus();
     }},
    {"focus: the focused child hidden", false,
     nullptr,
     [] {
       HWND top = ShownTop("top");
       HWND child = ShownChild("child", top);
       Quietly([&] { SetFocus(child); });
       Show(child, SW_HIDE);
       Pump();
       LogActiveAndFocus();
     }},
    {"focus: the focused child disabled", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       HWND child = ShownChild("child", top);
       Quietly([&] { SetFocus(child); });
       Call("EnableWindow child FALSE");
       // EnableWindow returns whether the window was disabled before the call, not whether it
       // succeeded. Disabling an enabled child gives zero, and enabling it again below gives
       // nonzero.
       Result(Bool(EnableWindow(child, FALSE)));
       LogActiveAndFocus();
       Call("EnableWindow child TRUE");
       Result(Bool(EnableWindow(child, TRUE)));
     }},
    {"palette: activation asks the activated pop-up for its palette", false, nullptr,
     [] {
       HWND a = ShownTop("a");
       ShownTop("b", 320, 100);
       Focus(a);
       Pump();
     }},

    // --- Mouse and capture ------------------------------------------------
    {"mouse: a click in a child", true,
     nullptr,
     [] {
       HWND top = ShownTop("top", 300, 100);
       ShownChild("child", top);
       // The click lies 30, 30 from the corner of top. The click cases below keep this offset but
       // put top elsewhere on the screen, so the last click of one case is far from the first of
       // the next and can't pair with it.
       Click(330, 130);
     }},
    {"mouse: a double click", true,
     nullptr,
     [] {
       HWND top = ShownTop("top", 320, 200);
       ShownChild("child", top);
       Click(350, 230);
       Click(350, 230);
     }},
    {"mouse: a second click 1 px off", true,
     nullptr,
     [] {
       HWND top = ShownTop("top", 340, 300);
       ShownChild("child", top);
       Click(370, 330);
       // One pixel off both across and down. The next case moves two pixels across and none down,
       // so together they probe the edge of the distance allowed for a double click.
       Click(371, 331);
     }},
    {"mouse: a second click 2 px off", true,
     nullptr,
     [] {
       HWND top = ShownTop("top", 360, 400);
       ShownChild("child", top);
       Click(390, 430);
       Click(392, 430);
     }},
    {"mouse: no double click without CS_DBLCLKS", true,
     nullptr,
     [] {
       HWND top = ShownTop("top", 380, 500);
       ShownChild("child", top, 10, 10, 80, 60, 0, kPlainClass);
       Click(410, 530);
       Click(410, 530);
     }},
    {"mouse: a second click after the double-click time", true,
     nullptr,
     [] {
       HWND top = ShownTop("top", 400, 600);
       ShownChild("child", top);
       // The double-click time is a setting of the whole system, not of this window, so it has to
       // be put back before the case ends.
       Quietly([] { SetDoubleClickTime(100); });
       Click(430, 630);
       Quietly([&] {
         // Waits 300 ms, three times the 100 ms set above, with messages still being pumped. The
         // second click is then too late to pair with the first.
         SetTimer(top, 1, 300, nullptr);
         PumpUntil("WM_TIMER");
         KillTimer(top, 1);
       });
       Click(430, 630);
       // Zero selects the system's default double-click time.
       Quietly([] { SetDoubleClickTime(0); });
     }},
    {"mouse: a drag with the left button", true,
     nullptr,
     [] {
       HWND top = ShownTop("top", 420, 100);
       ShownChild("child", top);
       PointerTo(450, 130);
       MouseButtons(MOUSEEVENTF_LEFTDOWN, "left down");
       PointerTo(460, 135);
       MouseButtons(MOUSEEVENTF_LEFTUP, "left up");
       PumpUntil("WM_LBUTTONUP");
     }},
    {"mouse: a right click", true,
     nullptr,
     [] {
       HWND top = ShownTop("top", 440, 200);
       ShownChild("child", top);
       PointerTo(470, 230);
       MouseButtons(MOUSEEVENTF_RIGHTDOWN, "right down");
       MouseButtons(MOUSEEVENTF_RIGHTUP, "right up");
       PumpUntil("WM_RBUTTONUP");
     }},
    {"mouse: the wheel over a child without the focus", true,
     nullptr,
     [] {
       HWND top = ShownTop("top", 460, 300);
       HWND child = ShownChild("child", top);
       ShownChild("other", top, 100, 10);
       Quietly([&] { SetFocus(child); });
       // This point is 120, 30 from the corner of top, inside other, which starts at 100, 10. The
       // focus is on child, so the log tells whether the wheel follows the focus or the pointer.
       PointerTo(580, 330);
       // One wheel notch is 120, and a negative amount turns towards the user. mouse_event takes
       // the amount as an unsigned DWORD, so the sign travels as two's complement: -120 becomes
       // 4294967176.
       MouseButtons(MOUSEEVENTF_WHEEL, "wheel -120", static_cast<DWORD>(-120));
       PumpUntil("WM_MOUSEWHEEL");
     }},
    {"capture: the pointer outside the capturing child", true, nullptr,
     [] {
       HWND top = ShownTop("top", 480, 400);
       HWND child = ShownChild("child", top);
       PointerTo(510, 430);
       // The first move is delivered before the capture begins, so that it isn't mixed with the
       // move made under the capture.
       Pump();
       Capture(child);
       PointerTo(700, 600);
       PumpUntil("WM_MOUSEMOVE");
       Call("ReleaseCapture");
       Result(Bool(ReleaseCapture()));
       Say("capture=" + NameOf(GetCapture()));
     }},
    {"capture: SetCapture again on the capturing window", false,
     nullptr,
     [] {
       HWND top = ShownTop("top");
       HWND child = ShownChild("child", top);
       Capture(child);
       Capture(child);
       Call("ReleaseCapture");
       Result(Bool(ReleaseCapture()));
     }},
    {"capture: SetCapture moves it to another window", false, nullptr,
     [] {
       HWND top = ShownTop("top");
       HWND first = ShownChild("first", top);
       HWND second = ShownChild("second", top, 100, 10);
       Capture(first);
       // The result names first, which loses the capture here. GetCapture is then logged to
       // confirm the new holder independently of what SetCapture returned.
       Capture(second);
       Say("capture=" + NameOf(GetCapture()));
       Call("ReleaseCapture");
       Result(Bool(ReleaseCapture()));
     }},
    {"capture: the capturing window destroyed", false,
     "kept: the parent's erase comes in BeginPaint, where USER erases inside DestroyWindow",
     [] {
       HWND top = ShownTop("top");
       HWND child = ShownChild("child", top);
       Capture(child);
       Destroy(child);
       // There is no ReleaseCapture in this case: what is logged is whether destroying the window
       // gave the capture up.
       Say("capture=" + NameOf(GetCapture()));
     }},

    // --- Keys -------------------------------------------------------------
    {"keys: a letter in the focused child", true,
     nullptr,
     [] {
       HWND top = ShownTop("top");
       HWND child = ShownChild("child", top);
       Quietly([&] { SetFocus(child); });
       LogKeyStates();
       Key('A', 0x1E, false);
       Key('A', 0x1E, true);
       PumpUntil("up=1");
     }},
    {"keys: a key held down repeats", true,
     nullptr,
     [] {
       HWND top = ShownTop("top");
       Quietly([&] { SetFocus(top); });
       Key('B', 0x30, false);
       // A second press with no release between is what a held key produces. WM_KEYDOWN marks it
       // in lParam as a key that was already down.
       Key('B', 0x30, false);
       Key('B', 0x30, true);
       PumpUntil("up=1");
     }},
    {"keys: Shift and a letter", true,
     nullptr,
     [] {
       HWND top = ShownTop("top");
       Quietly([&] { SetFocus(top); });
       LogKeyStates();
       Key(VK_SHIFT, 0x2A, false);
       Key('C', 0x2E, false);
       Key('C', 0x2E, true);
       Key(VK_SHIFT, 0x2A, true);
       // Both the letter and Shift are released, so the wait is for two "up=1" lines. Stopping at
       // the first would leave the release of Shift out of the log.
       PumpUntil("up=1", 2);
     }},
    {"keys: Ctrl and a letter", true,
     nullptr,
     [] {
       HWND top = ShownTop("top");
       Quietly([&] { SetFocus(top); });
       Key(VK_CONTROL, 0x1D, false);
       Key('D', 0x20, false);
       Key('D', 0x20, true);
       Key(VK_CONTROL, 0x1D, true);
       PumpUntil("up=1", 2);
     }},
    {"keys: Alt and a letter", true,
     nullptr,
     [] {
       HWND top = ShownTop("top");
       Quietly([&] { SetFocus(top); });
       Key(VK_MENU, 0x38, false);
       Key('X', 0x2D, false);
       Key('X', 0x2D, true);
       Key(VK_MENU, 0x38, true);
       PumpUntil("up=1", 2);
     }},
    {"keys: Alt alone", true,
     nullptr,
     [] {
       HWND top = ShownTop("top");
       Quietly([&] { SetFocus(top); });
       Key(VK_MENU, 0x38, false);
       Key(VK_MENU, 0x38, true);
       // One key means one release, so no count is given here, unlike in the case before.
       PumpUntil("up=1");
     }},
    {"keys: a key with no focus goes to the active window", true,
     nullptr,
     [] {
       ShownTop("top");
       // Takes the focus away but leaves the window active. With no focus window, USER sends keys
       // to the active window as WM_SYSKEYDOWN and WM_SYSKEYUP.
       Quietly([] { SetFocus(nullptr); });
       LogActiveAndFocus();
       Key('K', 0x25, false);
       Key('K', 0x25, true);
       PumpUntil("up=1");
     }},
};

}  // namespace

// The table is built before main and lasts until the program ends, so callers may keep references
// to its entries.
const std::vector<Case>& Cases() { return kCases; }

}  // namespace agreement
