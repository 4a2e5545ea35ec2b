// Start-up on Windows. There is no driver to choose: the window system is
// always there, and the program's windows are real ones. Rendering "without a
// display" (--output) shows the window as usual and reads it back.
#include "platform_startup.h"

namespace platform {

bool StartDisplayDriver(std::string*) { return true; }

bool StartHeadlessDriver(std::string*) { return true; }

void StopDriver() {}

}  // namespace platform
