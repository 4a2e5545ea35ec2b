// What the cases are written with: windows of two logging classes, calls
// logged with their results, message pumps and injected input. Every call a
// case makes shows in the log as "> call" before and "< result" after, so a
// message logged between them was sent from inside that call.
#pragma once

#include <functional>
#include <string>

#include "message_log.h"
#include "winapi.h"

namespace agreement {

// The window class of the class library's controls (CS_DBLCLKS |
// CS_HREDRAW | CS_VREDRAW) and one with no class styles; neither has a
// background brush or a cursor.
extern const char* const kControlClass;
extern const char* const kPlainClass;

// A window procedure's own handling of a message, before the logging one's
// default (BeginPaint/EndPaint for WM_PAINT, nothing for the system keys so
// that no menu loop starts, DefWindowProc for the rest). Returns true when
// it handled the message, with its result in *result.
using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT* result)>;
void SetHandler(Handler handler);

// Creates a window named NAME in the log; top-level ones are destroyed
// before the next case.
HWND Make(const std::string& name, DWORD style, int x, int y, int width, int height, HWND parent = nullptr,
          const char* className = kControlClass);
// A visible pop-up top-level window at (x, y), shown and painted, with the
// log of all that dropped.
HWND ShownTop(const std::string& name, int x = 100, int y = 100, int width = 200, int height = 150,
              DWORD extraStyle = 0);
// A visible child, painted, its log dropped.
HWND ShownChild(const std::string& name, HWND parent, int x = 10, int y = 10, int width = 80, int height = 60,
                DWORD extraStyle = 0, const char* className = kControlClass);

// Runs BODY with the log off: set-up a case does not compare.
void Quietly(const std::function<void()>& body);

void Call(const std::string& what);         // "> what"
void Result(const std::string& result);     // "< result"
std::string Bool(BOOL value);
std::string ErrorAfter();                   // "error=N", GetLastError's code

BOOL Show(HWND hwnd, int command);
// Dispatches (after TranslateMessage) everything pending; a WM_QUIT taken on
// the way is logged as "quit CODE".
void Pump();
// Pumps until TIMES lines containing NEEDLE are logged, or ten seconds have
// passed ("gave up waiting for ..." is logged then), then as Pump. Input
// cases wait so for what they sent, never for a quiet moment; the limit is a
// watchdog for a loaded machine, not a timing.
void PumpUntil(const std::string& needle, int times = 1);
// GetMessage once with a filter, and the message it returned logged as
// "got MESSAGE window wParam" (dispatched unless it is WM_QUIT).
void GetOne(HWND hwnd = nullptr, UINT first = 0, UINT last = 0);
void LogActiveAndFocus();  // "active=... focus=..."

// Input as the devices send it, each logged as a call.
void PointerTo(int x, int y);
void MouseButtons(DWORD flags, const std::string& what, DWORD data = 0);
void Key(BYTE virtualKey, BYTE scanCode, bool up);
void Click(int x, int y);  // pointer there, left button down and up, pumped until the up

}  // namespace agreement
