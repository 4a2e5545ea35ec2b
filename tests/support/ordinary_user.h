// Tests of what an ordinary user may not write run their program as one.
// When the tests run as root (who may write anything), the program's child
// becomes the user "nobody" (65534); that user must be able to reach the
// test's folder and the program, which a checkout in root's private home or
// a root folder closed to others does not allow. Header only.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace glpanel::test {

constexpr uid_t kOrdinaryUserId = 65534;

inline bool RunningAsRoot() { return ::geteuid() == 0; }

// Why the ordinary user cannot search FOLDER (and every folder on the way to
// it), or "" when it can or when the tests do not run as root.
inline std::string WhyOrdinaryUserCannotReach(const std::filesystem::path& folder) {
  if (!RunningAsRoot()) return "";
  int result[2];
  if (::pipe(result) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(result[0]);
    std::string why;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryUserId) != 0 || ::setuid(kOrdinaryUserId) != 0)
      why = "cannot become the user " + std::to_string(kOrdinaryUserId);
    else if (::access(folder.c_str(), X_OK) != 0)
      why = "the user " + std::to_string(kOrdinaryUserId) + " cannot reach " + folder.string() + ": " +
            std::strerror(errno);
    (void)!::write(result[1], why.data(), why.size());
    ::_exit(0);
  }
  ::close(result[1]);
  std::string why;
  char buffer[256];
  for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    why.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(result[0]);
  ::waitpid(child, nullptr, 0);
  return why;
}

}  // namespace glpanel::test
