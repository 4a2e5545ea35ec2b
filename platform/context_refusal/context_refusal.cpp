/*
 * Finds out why a driver refused a context by repeating the attempt through the caller's callback,
 * and names the cause from the first attempt that succeeds.
 */
#include "context_refusal.h"

#include "winapi_wgl.h"

namespace platform {

bool ProfileCounts(const ContextAttributes& wanted) {
  return wanted.majorVersion > 3 || (wanted.majorVersion == 3 && wanted.minorVersion >= 2);
}

DWORD NameAmbiguousRefusal(const ContextAttributes& wanted, bool shared, bool profilesOffered,
                           const std::function<bool(int profileMask)>& madeWithoutShare) {
  if (shared && madeWithoutShare(wanted.profileMask)) return ERROR_INVALID_OPERATION;
  // Any mask other than core, 0 included, makes core the other profile to try.
  const int otherProfile = wanted.profileMask == WGL_CONTEXT_CORE_PROFILE_BIT_ARB
                               ? WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB
                               : WGL_CONTEXT_CORE_PROFILE_BIT_ARB;
  if (ProfileCounts(wanted) && profilesOffered && madeWithoutShare(otherProfile)) return ERROR_INVALID_PROFILE_ARB;
  return ERROR_INVALID_VERSION_ARB;
}

}  // namespace platform
