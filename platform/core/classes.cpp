// Window classes: registering, finding and unregistering them. A class is
// named by its name, in any case, or by the atom RegisterClass returned.
#include "classes.h"

#include <cstdint>
#include <vector>
#include <strings.h>

#include "window_tree.h"

using platform::Bool;
using platform::CallArguments;
using platform::HandleName;
using platform::Hex;
using platform::Traced;
using namespace platform::core;

namespace platform::core {

namespace {

// ATOM has 16 bits, so the numbers given out from here stay below the limit IsAtom tests.
constexpr ATOM kFirstAtom = 0xC000;

// Adding or erasing a record can move the others, so a ClassRecord pointer is good only until the
// next registration or removal.
struct Classes {
  std::vector<ClassRecord> records;
  ATOM nextAtom = kFirstAtom;
};

Classes& C() {
  static Classes* classes = new Classes;  // never destroyed, like the core's state
  return *classes;
}

// Null counts as an atom here, so callers that treat null differently test for it first.
bool IsAtom(const char* name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

// IsAtom decides for each comparison whether name is a number or text; strcasecmp must never be
// given an atom.
ClassRecord* FindRecord(const char* name) {
  if (!name) return nullptr;
  for (ClassRecord& record : C().records) {
    if (IsAtom(name) ? record.atom == reinterpret_cast<std::uintptr_t>(name)
                     : strcasecmp(record.name.c_str(), name) == 0) {
      return &record;
    }
  }
  return nullptr;
}

}  // namespace

const ClassRecord* FindClass(const char* name) { return FindRecord(name); }

// Null when the window is unknown, when its class is not registered, or when the class has no
// cursor.
HCURSOR ClassCursor(HWND hwnd) {
  Window* window = FindWindow(hwnd);
  const ClassRecord* record = window ? FindClass(window->className.c_str()) : nullptr;
  return record ? record->info.hCursor : nullptr;
}

// Replacing the whole object also takes nextAtom back to kFirstAtom.
void ResetClasses() { C() = Classes{}; }

}  // namespace platform::core

ATOM RegisterClass(const WNDCLASS* wndClass) {
  Traced call("RegisterClass", [&] {
    return CallArguments{wndClass ? "{class=" + Quote(wndClass->lpszClassName) +
                                        ", style=" + Hex(wndClass->style) + "}"
                                  : "NULL"};
  });
  // Declared after call, so this hold on the lock is released before call's destructor completes
  // the log entry.
  CoreGuard guard(Mutex());
  Classes& classes = C();
  if (!S().driver) return call.returns<ATOM>(Fail<ATOM>(kNoDriverError, 0), "0");
  // The order matters: the first character is read only once the name is known to be neither null
  // nor an atom.
  if (!wndClass || !wndClass->lpfnWndProc || !wndClass->lpszClassName || IsAtom(wndClass->lpszClassName) ||
      !*wndClass->lpszClassName) {
    return call.returns<ATOM>(Fail<ATOM>(ERROR_INVALID_PARAMETER, 0), "0");
  }
  if (FindClass(wndClass->lpszClassName)) return call.returns<ATOM>(Fail<ATOM>(ERROR_CLASS_ALREADY_EXISTS, 0), "0");
  ClassRecord record;
  record.name = wndClass->lpszClassName;
  const bool hasMenuName = wndClass->lpszMenuName && !IsAtom(wndClass->lpszMenuName);
  if (hasMenuName) record.menuName = wndClass->lpszMenuName;
  record.info = *wndClass;
  // These pointers are the caller's and may not outlive the call; the text was copied into name
  // and menuName above.
  record.info.lpszClassName = nullptr;
  record.info.lpszMenuName = nullptr;
  record.atom = classes.nextAtom++;
  classes.records.push_back(std::move(record));
  // record has been moved from, so the atom is read from the stored one.
  const ATOM atom = classes.records.back().atom;
  return call.returns(atom, Int);
}

// The instance is only logged. The class stays registered while a window still carries its name.
BOOL UnregisterClass(const char* className, HINSTANCE instance) {
  Traced call("UnregisterClass", [&] {
    return CallArguments{Quote(className), HandleName(instance)};
  });
  CoreGuard guard(Mutex());
  ClassRecord* record = FindRecord(className);
  if (!record) return call.returns(Fail(ERROR_CLASS_DOES_NOT_EXIST, FALSE), Bool);
  for (auto& [number, window] : S().windows.items()) {
    if (window->className == record->name) return call.returns(Fail(ERROR_CLASS_HAS_WINDOWS, FALSE), Bool);
  }
  // Compares addresses, so just the record found above goes. record must not be used after this.
  std::erase_if(C().records, [record](const ClassRecord& each) { return &each == record; });
  return call.returns(TRUE, Bool);
}

BOOL GetClassInfo(HINSTANCE instance, const char* className, WNDCLASS* wndClass) {
  Traced call("GetClassInfo", [&] {
    return CallArguments{HandleName(instance), Quote(className), OutText(wndClass, "wc")};
  });
  CoreGuard guard(Mutex());
  const ClassRecord* record = FindClass(className);
  if (!record) return call.returns(Fail(ERROR_CLASS_DOES_NOT_EXIST, FALSE), Bool);
  if (!wndClass) return call.returns(Fail(ERROR_INVALID_PARAMETER, FALSE), Bool);
  *wndClass = record->info;
  // Returns the caller's own pointer, so a class asked for by atom comes back with the atom as its
  // name.
  wndClass->lpszClassName = className;
  // Points into the stored record, so it lasts only as long as that record stays where it is.
  wndClass->lpszMenuName = record->menuName.empty() ? nullptr : record->menuName.c_str();
  return call.returns(TRUE, Bool);
}
