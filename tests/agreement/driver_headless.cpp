// The cases on the project's core with the headless driver, which takes
// injected input.
#include "agreement.h"
#include "platform_startup.h"

namespace agreement {
bool StartDriver(std::string* error) { return platform::StartHeadlessDriver(error); }
bool DriverTakesInput() { return true; }
const char* DriverName() { return "headless"; }
}  // namespace agreement
