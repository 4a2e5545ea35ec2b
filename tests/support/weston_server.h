// A Weston of the test's own, inside the test program's Xvfb: its X11 back
// end shows what it composes in an X window there, and takes that window's
// X input (XTest included) as its seat's pointer and keyboard. Programs the
// test starts reach it through WAYLAND_DISPLAY and XDG_RUNTIME_DIR.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace glpanel::test {

class WestonServer {
 public:
  // Starts `weston --backend=x11-backend.so --use-pixman` on the X display
  // named (an output of 1024 x 768, no configuration file, never idle) with
  // a runtime folder of its own (mode 0700, as Weston demands), and waits
  // until its socket accepts connections and its output window is shown.
  // NAME tells the sockets of several compositors of one test program apart.
  explicit WestonServer(const std::string& xDisplay, const std::string& name = "");
  ~WestonServer();
  WestonServer(const WestonServer&) = delete;
  WestonServer& operator=(const WestonServer&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& socketName() const { return socket_; }
  const std::string& runtimeDir() const { return runtimeDir_; }
  // Why it is not running, with what Weston said.
  const std::string& error() const { return error_; }
  // What Weston wrote so far.
  std::string log() const;

  // Stops the compositor now with `signal` (SIGKILL: as a crash would) and reaps it.
  void stop(int signal = SIGTERM);

 private:
  bool waitUntilAccepting();

  pid_t pid_ = -1;
  std::string runtimeDir_, socket_, logPath_, error_;
};

// A gtest environment, added after XvfbEnvironment: one Weston for the test
// program, named by WAYLAND_DISPLAY and XDG_RUNTIME_DIR while the tests run.
class WestonEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  static WestonServer* server();

 private:
  std::unique_ptr<WestonServer> server_;
};

}  // namespace glpanel::test
