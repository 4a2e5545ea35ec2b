// Start-up on Windows. There is no driver to choose: the window system is
// always there, and the program's windows are real ones. Rendering "without a
// display" (--output) shows the window as usual and reads it back; nobody
// watches it, so its message boxes become lines on stderr.
#include "platform_startup.h"

namespace platform {

bool StartDisplayDriver(std::string*) {
  SetUnattendedMessageBoxes(false);
  return true;
}

bool StartHeadlessDriver(std::string*) {
  SetUnattendedMessageBoxes(true);
  return true;
}

void StopDriver() { SetUnattendedMessageBoxes(false); }

}  // namespace platform
