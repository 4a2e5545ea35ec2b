// What USER offers besides windows and messages: the calling thread's last
// error, message boxes and the system colours.
#include "window_tree.h"

using platform::CallArguments;
using platform::Driver;
using platform::HandleName;
using platform::Hex;
using platform::Traced;
using namespace platform::core;

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}  // namespace

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD error) { lastError = error; }

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  Traced call("MessageBox", [&] {
    return CallArguments{HandleName(owner), Quote(text), Quote(caption), Hex(type)};
  });
  CoreGuard guard(Mutex());
  Driver* driver = S().driver.get();
  if (!driver) return call.returns(Fail(kNoDriverError, 0), Int);
  const HWND shownOwner = FindWindow(owner) ? owner : nullptr;
  int answer;
  {
    Unlocked unlocked;  // modal: other threads keep running
    answer = driver->messageBox(shownOwner, text ? text : "", caption ? caption : "", type);
  }
  return call.returns(answer, Int);
}

DWORD GetSysColor(int index) {
  Traced call("GetSysColor", [&] { return CallArguments{Int(index)}; });
  CoreGuard guard(Mutex());
  const DWORD color = S().driver ? S().driver->sysColor(index) : 0;
  return call.returns(color, Hex);
}
