// The cases on the project's core with the headless driver, which takes
// injected input.
#include "agreement.h"
#include "host_startup.h"

namespace agreement {
bool StartDriver(std::string* error) { return host::StartHeadlessDriver(error); }
bool DriverTakesInput() { return true; }
const char* DriverName() { return "headless"; }
}  // namespace agreement
