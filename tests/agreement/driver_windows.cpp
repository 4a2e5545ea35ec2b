// The cases on the real USER: nothing to start.
#include "agreement.h"

namespace agreement {
bool StartDriver(std::string*) { return true; }
bool DriverTakesInput() { return true; }
const char* DriverName() { return "USER"; }
}  // namespace agreement
