/*
 * Forks an Xvfb that picks its own display number and reports it through a pipe, then polls that
 * display's socket until a connection succeeds. The number has to come first, as the socket's path
 * is made from it. On failure start() adds the server's output to error_ and stops what is left,
 * so running() is false. The gtest environment points DISPLAY at the server for the tests, and
 * puts the earlier value back before the server is destroyed.
 */
#include "xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace glpanel::test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(5);
constexpr auto kPollInterval = std::chrono::milliseconds(5);

// The child writes through a duplicate of this descriptor and so shares its file offset; without
// the rewind, reading would begin at the end of what it wrote. A null file gives an empty text.
std::string ReadAll(FILE* file) {
  std::string text;
  if (!file) return text;
  std::rewind(file);
  char buffer[512];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string ExitText(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
  return "stopped";
}

XvfbServer* current = nullptr;

}  // namespace

XvfbServer::XvfbServer() { start(); }

XvfbServer::~XvfbServer() { stop(); }

bool XvfbServer::start() {
  int fds[2];
  // Both ends close on exec, so other programs started meanwhile do not inherit them; the child
  // lifts this for the write end alone.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const int readFd = fds[0];
  const int writeFd = fds[1];
  FILE* log = std::tmpfile();
  const std::string fdText = std::to_string(writeFd);

  const pid_t pid = fork();
  if (pid < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    close(readFd);
    close(writeFd);
    if (log) std::fclose(log);
    return false;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    fcntl(writeFd, F_SETFD, 0);  // the one descriptor Xvfb keeps: it writes the number there
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(log ? fileno(log) : devNull, STDERR_FILENO);
    execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1280x1024x24",
           "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    static const char kNoXvfb[] = "cannot run Xvfb: is it installed?\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kNoXvfb, sizeof kNoXvfb - 1);
    _exit(127);
  }
  pid_ = pid;
  // While the parent held its own copy of the write end, read would never report end of file after
  // the server's death.
  close(writeFd);
  const bool started = waitForDisplayNumber(readFd) && waitUntilAccepting();
  close(readFd);
  if (!started) {
    // Read while the temporary file is still open: closing it deletes it.
    const std::string output = ReadAll(log);
    if (!output.empty()) error_ += ": " + output;
    stop();
  }
  if (log) std::fclose(log);
  return started;
}

bool XvfbServer::waitForDisplayNumber(int readFd) {
  const auto deadline = Clock::now() + kStartTimeout;
  std::string number;
  while (Clock::now() < deadline) {
    pollfd fd{readFd, POLLIN, 0};
    // The short timeout lets the loop check every 50 ms whether the child has ended, even when
    // nothing arrives.
    const int ready = poll(&fd, 1, 50);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      char c;
      const ssize_t got = read(readFd, &c, 1);
      if (got == 1) {
        // The newline ends the number: the bytes 9, 9 and newline make display_ ":99". An empty
        // line counts as failure.
        if (c == '\n') {
          display_ = ":" + number;
          return !number.empty();
        }
        number += c;
        // Goes straight on to the next byte, so what is already in the pipe is read before the
        // child's exit is looked at.
        continue;
      }
      if (got == 0) break;  // closed: the server is gone
    }
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "Xvfb " + ExitText(status) + " before naming its display";
      return false;
    }
  }
  error_ = "Xvfb named no display within " + std::to_string(kStartTimeout.count()) + " s";
  return false;
}

bool XvfbServer::waitUntilAccepting() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Skips the colon: ":99" gives /tmp/.X11-unix/X99.
  std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s",
                display_.c_str() + 1);
  const auto deadline = Clock::now() + kStartTimeout;
  while (Clock::now() < deadline) {
    const int socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0) break;
    const bool accepted =
        connect(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(socketFd);
    if (accepted) return true;
    std::this_thread::sleep_for(kPollInterval);
  }
  error_ = "Xvfb on " + display_ + " accepts no connection";
  return false;
}

// Gives the server kStopTimeout to end on the signal, then sends SIGKILL, which cannot be caught,
// so the last, blocking wait can finish. Clearing pid_ makes a second call, such as the
// destructor's after an explicit stop, do nothing.
void XvfbServer::stop(int signal) {
  if (pid_ <= 0) return;
  kill(pid_, signal);
  const auto deadline = Clock::now() + kStopTimeout;
  int status;
  while (Clock::now() < deadline) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void XvfbEnvironment::SetUp() {
  server_ = std::make_unique<XvfbServer>();
  ASSERT_TRUE(server_->running()) << "cannot start Xvfb: " << server_->error();
  const char* previous = std::getenv("DISPLAY");
  // Kept apart from the value, so that an unset DISPLAY is unset again later and not left as an
  // empty string.
  hadDisplay_ = previous != nullptr;
  // Copied before setenv, which may invalidate the pointer getenv returned.
  if (previous) savedDisplay_ = previous;
  setenv("DISPLAY", server_->display().c_str(), 1);
  // The programs choose the Wayland driver in a Wayland session; here they
  // are to use this display (the Wayland tests name their own compositor).
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("GLPANEL_DRIVER");
  // A failed assertion above returns early, so server() stays null unless the server runs.
  current = server_.get();
}

void XvfbEnvironment::TearDown() {
  // Cleared before the server is destroyed, so server() never hands out a dangling pointer.
  current = nullptr;
  if (hadDisplay_) {
    setenv("DISPLAY", savedDisplay_.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  server_.reset();
}

XvfbServer* XvfbEnvironment::server() { return current; }

}  // namespace glpanel::test
