// An Xvfb of the test's own, so that tests never depend on (or disturb) the
// display of whoever runs them.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace glpanel::test {

// Starts `Xvfb -displayfd ... -screen 0 1280x1024x24 -nolisten tcp` on a
// display number the server picks itself, and waits until it accepts
// connections. The destructor stops and reaps it. Xvfb dies with the process
// that started it, should a test crash.
class XvfbServer {
 public:
  XvfbServer();
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool running() const { return pid_ > 0; }
  // ":N" once running.
  const std::string& display() const { return display_; }
  // Why it is not running.
  const std::string& error() const { return error_; }

  // Stops the server now with `signal` (SIGKILL: at once, as a crash would),
  // and reaps it; the destructor does it otherwise.
  void stop(int signal = SIGTERM);

 private:
  bool start();
  bool waitForDisplayNumber(int readFd);
  bool waitUntilAccepting();

  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

// A gtest environment: one Xvfb for the test program, named by DISPLAY while
// the tests run; DISPLAY is restored afterwards.
class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  // The running environment's server, or null.
  static XvfbServer* server();

 private:
  std::unique_ptr<XvfbServer> server_;
  bool hadDisplay_ = false;
  std::string savedDisplay_;
};

}  // namespace glpanel::test
