/*
 * Forks a weston process into a private folder under /tmp and blocks in the constructor until its
 * socket accepts and its window is up, or it has failed. Failure throws nothing: pid_ ends as -1,
 * so running() is false, and error_ holds the reason with what weston logged. The gtest
 * environment starts one instance once Xvfb is running, exports its folder and socket name for
 * programs the tests start, and keeps a file-wide pointer to it that is set last and cleared
 * first.
 */
#include "weston_server.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "xvfb_server.h"

namespace glpanel::test {

namespace {

using Clock = std::chrono::steady_clock;
// A guard against a compositor that never comes up, not a speed requirement.
constexpr auto kStartTimeout = std::chrono::seconds(60);

WestonServer* g_current = nullptr;

// Tries a real connection, because the socket's file can exist before the server listens on it.
// The address starts zeroed and the copy stops one byte short of the field, so the path stays
// terminated.
bool SocketAccepts(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return accepted;
}

// Whether the X display shows a window of Weston's output size (its output).
bool OutputWindowShown(const std::string& xDisplay) {
  Display* display = XOpenDisplay(xDisplay.c_str());
  if (!display) return false;
  bool shown = false;
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !shown; ++i) {
      XWindowAttributes attributes{};
      // These sizes must match the --width and --height given to weston below; if they differ, the
      // window is never recognised and the constructor gives up after kStartTimeout.
      shown = XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
              attributes.width == 1024 && attributes.height == 768;
    }
  }
  if (children) XFree(children);
  XCloseDisplay(display);
  return shown;
}

}  // namespace

WestonServer::WestonServer(const std::string& xDisplay, const std::string& name) {
  // A writable array, since mkdtemp replaces the six X's in place.
  char folder[] = "/tmp/glpanel-weston-XXXXXX";  // mkdtemp makes it 0700
  if (!mkdtemp(folder)) {
    error_ = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  runtimeDir_ = folder;
  // Process 4711 with the name "b" gives glpanel-test-4711-b, and with an empty name
  // glpanel-test-4711. It is a bare name: the socket itself lies in runtimeDir_.
  socket_ = "glpanel-test-" + std::to_string(getpid()) + (name.empty() ? "" : "-" + name);
  logPath_ = runtimeDir_ + "/weston.log";
  // No animations: a window fading in shows its colours scaled for a
  // moment, and the tests read exact pixels.
  const std::string configPath = runtimeDir_ + "/weston.ini";
  if (FILE* config = std::fopen(configPath.c_str(), "w")) {
    std::fputs("[shell]\nanimation=none\nclose-animation=none\nstartup-animation=none\nfocus-animation=none\n", config);
    std::fclose(config);
  }
  const pid_t pid = fork();
  if (pid < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    return;
  }
  if (pid == 0) {
    // This setting survives the exec, so weston gets SIGTERM when the thread that forked it ends,
    // even if no destructor runs.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int devNull = open("/dev/null", O_RDWR);
    const int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(devNull, STDIN_FILENO);
    dup2(log >= 0 ? log : devNull, STDOUT_FILENO);
    dup2(log >= 0 ? log : devNull, STDERR_FILENO);
    setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
    setenv("DISPLAY", xDisplay.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("WAYLAND_SOCKET");
    const std::string socketOption = "--socket=" + socket_;
    const std::string configOption = "--config=" + configPath;
    execlp("weston", "weston", "--backend=x11-backend.so", "--use-pixman", configOption.c_str(), "--idle-time=0",
           "--width=1024", "--height=768", socketOption.c_str(), static_cast<char*>(nullptr));
    // Reached only when execlp failed. Standard error is already the log, so this text ends up in
    // error_. _exit leaves the exit handlers and stdio buffers copied from the parent alone.
    static const char kNoWeston[] = "cannot run weston: is it installed?\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kNoWeston, sizeof kNoWeston - 1);
    _exit(127);
  }
  pid_ = pid;
  if (!waitUntilAccepting()) {
    // The log is added before the destructor can remove its folder. stop() does nothing if
    // waitUntilAccepting() has already reaped the child.
    error_ += ": " + log();
    stop(SIGKILL);
    return;
  }
  // The socket answers before the output's X window is shown.
  const auto deadline = Clock::now() + kStartTimeout;
  // This wait has a deadline of its own, so a slow start can take nearly twice kStartTimeout in
  // all.
  while (!OutputWindowShown(xDisplay)) {
    if (Clock::now() > deadline) {
      error_ = "Weston's output window never appeared: " + log();
      stop(SIGKILL);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool WestonServer::waitUntilAccepting() {
  const auto deadline = Clock::now() + kStartTimeout;
  const std::string path = runtimeDir_ + "/" + socket_;
  while (Clock::now() < deadline) {
    int status = 0;
    // WNOHANG makes waitpid return 0 while weston runs. Once it is reaped its pid may be reused,
    // so pid_ is cleared to keep stop() from signalling a stranger.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "weston ended at start";
      return false;
    }
    if (SocketAccepts(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error_ = "weston's socket never accepted a connection";
  return false;
}

// Reads the file afresh at each call; a missing or empty log gives an empty string.
std::string WestonServer::log() const {
  std::ifstream in(logPath_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The guard matters: kill with -1 would signal every process the user may signal. The wait has no
// time limit, so it lasts until weston has ended.
void WestonServer::stop(int signal) {
  if (pid_ > 0) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

WestonServer::~WestonServer() {
  // Weston must be gone before its folder is removed, or it could still write there. The
  // error_code form keeps a failed removal from throwing out of the destructor.
  stop();
  if (!runtimeDir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir_, ignored);
  }
}

void WestonEnvironment::SetUp() {
  XvfbServer* xvfb = XvfbEnvironment::server();
  ASSERT_TRUE(xvfb && xvfb->running()) << "Weston runs inside the tests' Xvfb";
  server_ = std::make_unique<WestonServer>(xvfb->display());
  ASSERT_TRUE(server_->running()) << "cannot start Weston: " << server_->error();
  // A client joins these two values into the socket's path, so both have to come from the same
  // server.
  setenv("XDG_RUNTIME_DIR", server_->runtimeDir().c_str(), 1);
  setenv("WAYLAND_DISPLAY", server_->socketName().c_str(), 1);
  g_current = server_.get();
}

void WestonEnvironment::TearDown() {
  g_current = nullptr;
  unsetenv("WAYLAND_DISPLAY");
  server_.reset();
}

WestonServer* WestonEnvironment::server() { return g_current; }

}  // namespace glpanel::test
