// Start-up on Windows. There is no driver to choose: the window system is
// always there, and the program's windows are real ones. Rendering "without a
// display" (--output) shows the window as usual and reads it back; nobody
// watches it, so its message boxes become lines on stderr.
#include "host_startup.h"

namespace host {

bool StartDisplayDriver(std::string*) {
  platform::SetUnattendedMessageBoxes(false);
  return true;
}

bool StartHeadlessDriver(std::string*) {
  platform::SetUnattendedMessageBoxes(true);
  return true;
}

void StopDriver() { platform::SetUnattendedMessageBoxes(false); }

}  // namespace host
