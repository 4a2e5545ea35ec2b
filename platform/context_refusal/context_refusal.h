// Naming a refused context request with the WGL error code the caller gets.
// GLX and EGL refuse a version they cannot give and a share context they
// cannot share with in the same words; the drivers tell the two apart by
// asking again, in the same order, through this.
#pragma once

#include <functional>

#include "platform_driver.h"

namespace platform {

// Whether a request's profile means anything: profiles begin with 3.2.
bool ProfileCounts(const ContextAttributes& wanted);

// Names a refusal that could be either cause. Asks again without the share
// context (when there was one): made, the share was the cause
// (ERROR_INVALID_OPERATION). Then, where the profile counts and the driver
// offers profiles, for the other profile: made, the profile was
// (ERROR_INVALID_PROFILE_ARB). Otherwise the version was
// (ERROR_INVALID_VERSION_ARB). madeWithoutShare(profileMask) makes a context
// of the request's version and flags with that profile and no share context,
// destroys it again, and says whether it was made.
DWORD NameAmbiguousRefusal(const ContextAttributes& wanted, bool shared, bool profilesOffered,
                           const std::function<bool(int profileMask)>& madeWithoutShare);

}  // namespace platform
