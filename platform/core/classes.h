// Window classes, as the rest of the core reads them. Only platform/core
// includes this; the lock is held throughout.
#pragma once

#include <string>

#include "internal.h"

namespace platform::core {

struct ClassRecord {
  std::string name;
  std::string menuName;
  WNDCLASSA info{};
  ATOM atom = 0;
};

// By name (any case) or by atom; null for null and for a class not registered.
const ClassRecord* FindClass(const char* name);
// The cursor of the window's class.
HCURSOR ClassCursor(HWND hwnd);
// A new driver session starts with no classes.
void ResetClasses();

}  // namespace platform::core
