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
#include <functional>
#include <optional>
#include <string>

namespace glpanel::test {

constexpr uid_t kOrdinaryUserId = 65534;

inline bool RunningAsRoot() { return ::geteuid() == 0; }

// Runs BODY in a child process as an ordinary user, who may not write what
// the shell would not let it write: root (which may write anything) becomes
// the ordinary user in the child, with FURTHER_GROUP as its one further group
// when given and none otherwise; anyone else already is one. Returns what
// BODY returned, or why the child failed.
inline std::string AsOrdinaryUser(const std::function<std::string()>& body,
                                  std::optional<gid_t> furtherGroup = std::nullopt) {
  int result[2];
  if (::pipe(result) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(result[0]);
    std::string text = "cannot become the user " + std::to_string(kOrdinaryUserId);
    const gid_t* groups = furtherGroup ? &*furtherGroup : nullptr;
    if (!RunningAsRoot() || (::setgroups(furtherGroup ? 1 : 0, groups) == 0 && ::setgid(kOrdinaryUserId) == 0 &&
                             ::setuid(kOrdinaryUserId) == 0))
      text = body();
    (void)!::write(result[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(result[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(result[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    text += " (the child ended with status " + std::to_string(status) + ")";
  return text;
}

// Why the ordinary user cannot search FOLDER (and every folder on the way to
// it), or "" when it can or when the tests do not run as root.
inline std::string WhyOrdinaryUserCannotReach(const std::filesystem::path& folder) {
  if (!RunningAsRoot()) return "";
  return AsOrdinaryUser([&]() -> std::string {
    if (::access(folder.c_str(), X_OK) == 0) return "";
    return "the user " + std::to_string(kOrdinaryUserId) + " cannot reach " + folder.string() + ": " +
           std::strerror(errno);
  });
}

}  // namespace glpanel::test
