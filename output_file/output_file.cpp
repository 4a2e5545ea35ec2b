#include "output_file.h"

#include "message_text.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace output_file {

namespace {

std::atomic<bool> forceNamed{false};

// ---------------------------------------------------------------------------
// Named temporaries and signals: the paths of the named temporary files that
// exist right now, for a handler that removes them when a signal ends the
// process. Only async-signal-safe calls in the handler.

constexpr int kSlots = 16;
constexpr int kCaughtSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
char slotPaths[kSlots][PATH_MAX];
std::atomic<bool> slotClaimed[kSlots];
std::atomic<bool> slotLive[kSlots];

void RemoveTemporariesAndDie(int signal) {
  for (int i = 0; i < kSlots; ++i) {
    if (slotLive[i].load()) ::unlink(slotPaths[i]);
  }
  // SA_RESETHAND restored the default action; it ends the process on return.
  ::raise(signal);
}

// Catches the signals whose default action ends the process, unless the
// program already handles or ignores them.
void CatchEndingSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : kCaughtSignals) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = RemoveTemporariesAndDie;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESETHAND;
      ::sigaction(signal, &action, nullptr);
    }
  });
}

int ClaimSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!slotClaimed[i].compare_exchange_strong(expected, true)) continue;
    std::memcpy(slotPaths[i], path.c_str(), path.size() + 1);
    CatchEndingSignals();
    slotLive[i].store(true);
    return i;
  }
  return -1;  // more than kSlots at once: those go without the clean-up on signals
}

void ReleaseSlot(int slot) {
  if (slot < 0) return;
  slotLive[slot].store(false);
  slotClaimed[slot].store(false);
}

// Blocks every signal that can be blocked while it exists, so that a
// replacement is either not yet begun or complete when one is delivered.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// ---------------------------------------------------------------------------
// Paths

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a chain of symbolic links ends at, which need not exist. False
// with errno set when a link cannot be read or the chain is too long.
bool FollowLinks(const std::string& path, std::string* resolved) {
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *resolved = current;
      return true;
    }
    char target[PATH_MAX];
    const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) >= sizeof target) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string next(target, static_cast<std::size_t>(length));
    if (next.empty()) {
      errno = ENOENT;
      return false;
    }
    const std::size_t slash = current.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = current.substr(0, slash + 1) + next;
    current = next;
  }
  errno = ELOOP;
  return false;
}

// A hidden name beside the target that no file has yet, tried by MAKE (which
// creates something under the name, returning false with errno set when it
// cannot). A target whose name is near the length limit gets a shorter one.
template <class Make>
bool MakeHiddenBeside(const std::string& target, std::string* name, Make make) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  bool shortName = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = directory + "." + (shortName ? "out" : base) + ".tmp-" + std::to_string(::getpid()) + "-" +
            std::to_string(counter++);
    if (make(*name)) return true;
    if (errno == ENAMETOOLONG && !shortName) {
      shortName = true;
      continue;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

// Gives the unnamed file open on FD the name PATH; fails with EEXIST when
// the name is taken.
bool LinkUnnamed(int fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != ENOENT) return false;
  // Without /proc: possible with the capability to read any file.
  return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

// Opens a device, FIFO or socket for writing. Opening a FIFO that has no
// reader waits until one opens it, which would look like a hang: the user is
// told what the program waits for, and then it waits, as a redirection of the
// shell does, so that a reader started after the program still gets the bytes.
int OpenDirect(const std::string& path, bool fifo) {
  const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  if (!fifo) return ::open(path.c_str(), flags);
  int fd = ::open(path.c_str(), flags | O_NONBLOCK);
  if (fd >= 0) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  if (errno != ENXIO) return -1;
  PrintMessageLine(program_invocation_short_name, path + ": waiting for a reader to open it");
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// ---------------------------------------------------------------------------

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& path, std::string* reason) {
  std::unique_ptr<OutputFile> out(new OutputFile);
  auto fail = [&](int error) {
    if (reason) *reason = std::strerror(error);
    return nullptr;
  };
  if (path == "-") {
    out->fd_ = STDOUT_FILENO;
    out->ownsFd_ = false;
    return out;
  }
  if (path.empty()) {
    if (reason) *reason = "no file name given";
    return nullptr;
  }

  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return fail(EISDIR);
    if (!S_ISREG(info.st_mode)) {
      // A device, FIFO or socket: it gets the bytes, it is never replaced.
      out->fd_ = OpenDirect(path, S_ISFIFO(info.st_mode));
      if (out->fd_ < 0) return fail(errno);
      return out;
    }
    // The shell's rule: a file the user could not open for writing is not
    // replaced either, although the directory would let a new file take its
    // name (another user's private file, one's own read-only one).
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno);
    out->targetExisted_ = true;
  } else if (errno != ENOENT) {
    return fail(errno);
  }

  if (!FollowLinks(path, &out->target_)) return fail(errno);
  out->directory_ = DirectoryOf(out->target_);
  const mode_t createMode = out->targetExisted_ ? 0600 : 0666;
  if (!forceNamed.load()) {
    out->fd_ = ::open(out->directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
    if (out->fd_ >= 0) {
      out->mode_ = Mode::Unnamed;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return fail(errno);
    }
  }
  if (out->fd_ < 0) {
    const bool made = MakeHiddenBeside(out->target_, &out->temporary_, [&](const std::string& name) {
      out->fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
      return out->fd_ >= 0;
    });
    if (!made) return fail(errno);
    out->mode_ = Mode::Named;
    out->slot_ = ClaimSlot(out->temporary_);
  }
  if (out->targetExisted_) {
    mode_t mode = info.st_mode & 07777;
    // Another owner's set-id bits never pass to a file of ours; its group
    // stays where the user belongs to it.
    if (::fchown(out->fd_, info.st_uid, info.st_gid) != 0) {
      mode &= ~mode_t{S_ISUID | S_ISGID};
      (void)!::fchown(out->fd_, static_cast<uid_t>(-1), info.st_gid);
    }
    if (::fchmod(out->fd_, mode) != 0) return fail(errno);
  }
  return out;
}

OutputFile::~OutputFile() {
  if (mode_ == Mode::Named && !temporary_.empty()) {
    ::unlink(temporary_.c_str());
    ReleaseSlot(slot_);
  }
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
}

bool OutputFile::Fail(int error) {
  if (reason_.empty()) reason_ = std::strerror(error);
  return false;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  if (!reason_.empty()) return false;
  if (fd_ < 0) return Fail(EBADF);
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return Fail(written < 0 ? errno : EIO);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool OutputFile::Commit() {
  if (!reason_.empty()) return false;
  if (fd_ < 0) return Fail(EBADF);
  if (mode_ == Mode::Direct) {
    if (!ownsFd_) return true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || errno == EINTR || Fail(errno);
  }

  // On disk before it has the target's name, so that the name never points at
  // contents a crash could still lose.
  if (::fsync(fd_) != 0 && errno != EINVAL) return Fail(errno);
  {
    SignalsHeld held;
    if (mode_ == Mode::Named) {
      if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return Fail(errno);
      ReleaseSlot(slot_);
      slot_ = -1;
      temporary_.clear();
    } else if (!targetExisted_ && LinkUnnamed(fd_, target_)) {
      // A new file: linked straight to its name.
    } else if (!targetExisted_ && errno != EEXIST) {
      return Fail(errno);
    } else {
      // An existing file is replaced by a rename, which needs a name to move
      // from. With every catchable signal held, only SIGKILL in the moment
      // between the two calls can leave this name behind.
      std::string linked;
      if (!MakeHiddenBeside(target_, &linked, [&](const std::string& name) { return LinkUnnamed(fd_, name); }))
        return Fail(errno);
      if (std::rename(linked.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(linked.c_str());
        return Fail(error);
      }
    }
  }
  ::close(fd_);  // the data is synced and in place: a late close error changes nothing
  fd_ = -1;
  return true;
}

bool WriteFile(const std::string& path, std::string_view bytes, std::string* reason) {
  std::unique_ptr<OutputFile> out = OutputFile::Open(path, reason);
  if (!out) return false;
  if (out->Write(bytes.data(), bytes.size()) && out->Commit()) return true;
  if (reason) *reason = out->reason();
  return false;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

namespace testing {
void ForceNamedTemporaries(bool force) { forceNamed.store(force); }
}  // namespace testing

}  // namespace output_file
