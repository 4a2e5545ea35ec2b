// Input state, as the message queue and the window calls reach it: the input
// queue (mouse and keyboard messages made from what drivers report), capture,
// focus and activation, the cursor, and timers. Only platform/core includes
// this; the lock is held throughout.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "internal.h"

namespace platform::core {

using MessageFilter = std::function<bool(const MSG&)>;

// The oldest input message the filter accepts.
bool TakeInput(MSG* msg, const MessageFilter& accepts, bool remove);
// A WM_TIMER for the earliest due timer the filter accepts. Taking it
// schedules the timer's next tick one interval on, or one interval from now
// when it has fallen behind, so a stall never makes a burst.
bool TakeTimer(MSG* msg, const MessageFilter& accepts, bool remove);
// How long a wait for the next message may last: until the next timer the
// filter accepts is due (0 when one is due now), or -1 with none.
int MillisecondsToNextTimer(const MessageFilter& accepts);

// What DefWindowProc does with the input messages; false for other messages.
bool DefInputProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// The messages a key-down message makes, for TranslateMessage to post: its
// characters as WM_CHAR (WM_SYSCHAR) in UTF-16 code units, a character beyond
// the BMP as a surrogate pair; or a dead key's WM_DEADCHAR (WM_SYSDEADCHAR).
// None for a key that types nothing.
std::vector<MSG> CharacterMessages(const MSG& key);
// A WM_TIMER with a timer procedure in lParam calls it; true when it did.
bool DispatchTimer(const MSG& msg);

// Activation and focus as USER moves them by itself when windows are shown,
// hidden and destroyed. ActivateWindow makes a top-level window the active
// one (WM_ACTIVATE to the one it replaces, WM_QUERYNEWPALETTE and WM_ACTIVATE
// to it) and gives it the focus unless the focus is already inside it.
void ActivateWindow(HWND topLevel);
// The top-level window is hidden or going: when it is the active one, the
// most recently active other top-level window that is visible and enabled
// becomes active, or none (and the focus goes with it).
void ActivateOtherThan(HWND topLevel);
// The window is hidden or going: a focus inside it goes to its parent (none
// for a top-level window), with WM_KILLFOCUS and WM_SETFOCUS.
void MoveFocusOutOf(HWND hwnd);

// Windows are going: they lose capture, focus and their timers.
void ForgetWindowsInput(const std::unordered_set<HWND>& going);
// A new driver session starts with no input state.
void ResetInput();

}  // namespace platform::core
