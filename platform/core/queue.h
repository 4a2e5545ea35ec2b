// The message queue, as the rest of the core reaches it: posting, and
// forgetting what was posted to windows that go. Only platform/core includes
// this; the lock is held throughout.
#pragma once

#include <unordered_set>

#include "internal.h"

namespace platform::core {

// Queues a message for the window (null: for the thread); false without a
// driver or for a window that does not exist.
BOOL PostInternal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Windows are going: the messages posted to them go too.
void ForgetMessagesFor(const std::unordered_set<HWND>& going);
// A new driver session starts with an empty queue and no quit.
void ResetQueue();

}  // namespace platform::core
