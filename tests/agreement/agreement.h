// The agreement suite: message-sequence cases that run unchanged on the
// project's platform core and on the real USER, each writing the messages its
// windows receive and the results of its calls to a text log (message_log.h).
// agreement_main.cpp runs them and compares each case's log with the one the
// real USER gave (user_sequences.log).
#pragma once

#include <string>
#include <vector>

namespace agreement {

struct Case {
  const char* name;
  // Injects input (keybd_event, mouse_event, SetCursorPos): it runs only
  // where the driver takes injected input.
  bool input;
  // Where the project's core does not yet do what USER does: one line,
  // "not yet mended: ..." or, for a difference kept on purpose, why. The
  // case must then differ on the core; null where it must agree. The real
  // USER agrees with its own log whatever the mark.
  const char* knownDifference;
  void (*run)();
  // The one driver the mark holds on, where the difference is the driver's
  // (what it exposes); null for the core's differences, which every driver shows.
  const char* markedOn = nullptr;
};

const std::vector<Case>& Cases();

// Before each case: every window of the last case destroyed, its timers,
// capture and queued messages gone, the pointer parked where no window is,
// the log empty; with PARKPOINTER the pointer where no window is.
void PrepareCase(bool parkPointer);

// The driver a build runs the cases on (the real USER on Windows), started
// once; false with a reason when it cannot start.
bool StartDriver(std::string* error);
bool DriverTakesInput();
const char* DriverName();

}  // namespace agreement
