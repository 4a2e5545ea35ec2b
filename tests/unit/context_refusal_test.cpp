// Naming a refused context request, as both GL drivers do it: asked again
// without the share context, then for the other profile, the cause is what
// made the difference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context_refusal.h"
#include "winapi_wgl.h"

namespace {

constexpr int kCore = WGL_CONTEXT_CORE_PROFILE_BIT_ARB;
constexpr int kCompatibility = WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB;

struct RefusalCase {
  const char* name;
  platform::ContextAttributes wanted;
  bool shared;
  bool profilesOffered;
  // What the GL library gives when asked again without the share context:
  // the profile asked for, and the other one.
  bool sameProfileMade;
  bool otherProfileMade;
  DWORD error;
  std::vector<int> askedAgain;  // the profile of each request made again, in order
};

TEST(ContextRefusal, IsNamedByWhatAskingAgainWithoutItGives) {
  const RefusalCase cases[] = {
      {"the share context", {3, 3, kCore, 0}, true, true, true, false, ERROR_INVALID_OPERATION, {kCore}},
      {"the profile, with a share context", {3, 3, kCore, 0}, true, true, false, true, ERROR_INVALID_PROFILE_ARB,
       {kCore, kCompatibility}},
      {"the profile", {4, 5, kCompatibility, 0}, false, true, false, true, ERROR_INVALID_PROFILE_ARB, {kCore}},
      {"the version, nothing made", {3, 3, kCore, 0}, true, true, false, false, ERROR_INVALID_VERSION_ARB,
       {kCore, kCompatibility}},
      {"the version, before profiles began", {3, 1, kCore, 0}, false, true, false, true, ERROR_INVALID_VERSION_ARB,
       {}},
      {"the version, where the driver offers no profiles", {4, 5, kCore, 0}, false, false, false, true,
       ERROR_INVALID_VERSION_ARB, {}},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> asked;
    const DWORD error = platform::NameAmbiguousRefusal(c.wanted, c.shared, c.profilesOffered, [&](int profileMask) {
      asked.push_back(profileMask);
      return profileMask == c.wanted.profileMask ? c.sameProfileMade : c.otherProfileMade;
    });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(asked, c.askedAgain);
  }
}

TEST(ContextRefusal, ProfilesBeginWith32) {
  EXPECT_FALSE(platform::ProfileCounts({3, 1, kCore, 0}));
  EXPECT_TRUE(platform::ProfileCounts({3, 2, kCore, 0}));
  EXPECT_TRUE(platform::ProfileCounts({4, 0, kCore, 0}));
  EXPECT_FALSE(platform::ProfileCounts({2, 1, kCompatibility, 0}));
}

}  // namespace
