// The cases on the project's core with the recording driver: no input is
// injected there, and its timers run on its own clock.
#include "agreement.h"
#include "record_driver.h"

namespace agreement {
bool StartDriver(std::string*) {
  platform::record::Install();
  return true;
}
bool DriverTakesInput() { return false; }
const char* DriverName() { return "record"; }
}  // namespace agreement
