// Both programs starting against a display that goes away or never answers:
// whatever happens, one line on stderr and exit 1 (the display was lost) or 2
// (none reachable), never a crash or a hang. The waits are guards against a
// program that never ends, generous so that a loaded machine passes too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr const char* kPrograms[] = {GLPANEL_DEMO, GLPANEL_VIEWER};

long Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// A display server of the test's own that accepts connections and then says
// only what its mode gives it to say. It listens on the abstract socket name
// Xlib tries first for ":N", on the first free N from 600, so no file is left
// behind.
class FakeDisplayServer {
 public:
  enum Mode { Silent, Garbage, HalfSetupReply };

  explicit FakeDisplayServer(Mode mode) : mode_(mode) {
    for (int n = 600; n < 700 && listener_ < 0; ++n) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
      std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
      const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 8) == 0) {
        listener_ = fd;
        display_ = ":" + std::to_string(n);
      } else {
        close(fd);
      }
    }
    if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
  }
  ~FakeDisplayServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : clients_) close(fd);
    if (listener_ >= 0) close(listener_);
  }

  bool listening() const { return listener_ >= 0; }
  const std::string& display() const { return display_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      clients_.push_back(client);  // held open, never read
      if (mode_ == Garbage) {
        const char text[] = "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        (void)!write(client, text, sizeof text - 1);
      } else if (mode_ == HalfSetupReply) {
        // Success, protocol 11.0, 100 words to follow; 12 bytes of them come.
        const unsigned char reply[20] = {1, 0, 11, 0, 0, 0, 100, 0, 0x12, 0x34, 0x56, 0x78};
        (void)!write(client, reply, sizeof reply);
      }
    }
  }

  Mode mode_;
  int listener_ = -1;
  std::string display_;
  std::vector<int> clients_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(DisplayStartup, ASilentOrBabblingDisplayIsGivenUpAfterTheConnectLimit) {
  for (const auto mode : {FakeDisplayServer::Silent, FakeDisplayServer::Garbage, FakeDisplayServer::HalfSetupReply}) {
    FakeDisplayServer server(mode);
    ASSERT_TRUE(server.listening());
    for (const char* path : kPrograms) {
      SCOPED_TRACE(std::string(path) + " on a fake display in mode " + std::to_string(mode));
      glpanel::test::ChildProcess program(path, {}, {"DISPLAY=" + server.display(), "GLPANEL_CONNECT_TIMEOUT=1"});
      EXPECT_EQ(program.Wait(60s), 2) << program.Stderr();
      const std::string err = program.Stderr();
      EXPECT_THAT(err, HasSubstr("display \"" + server.display() + "\" did not answer within 1 s"));
      EXPECT_EQ(Lines(err), 1) << err;
    }
  }
}

TEST(DisplayStartup, ABadConnectLimitIsRefusedWithOneLine) {
  for (const char* value : {"soon", "0", "-1", "1e9", "2s"}) {
    SCOPED_TRACE(value);
    glpanel::test::ChildProcess program(GLPANEL_DEMO, {}, {"DISPLAY=:4242", std::string("GLPANEL_CONNECT_TIMEOUT=") + value});
    EXPECT_EQ(program.Wait(60s), 2) << program.Stderr();
    const std::string err = program.Stderr();
    EXPECT_THAT(err, HasSubstr("GLPANEL_CONNECT_TIMEOUT"));
    EXPECT_EQ(Lines(err), 1) << err;
  }
}

// The X server goes away while the program starts: before it connects, while
// the driver's start-up thread asks about GLX and the GL library starts up on
// the connection, or while the first window is made. Both programs, spread
// delays, killed outright or told to end.
TEST(DisplayStartup, ADisplayLostDuringStartUpEndsWithOneLineAndExit1Or2) {
  constexpr int kTrials = 24;
  int lost = 0, unreachable = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const char* path = kPrograms[trial % 2];
    const auto delay = std::chrono::milliseconds(trial * 300 / (kTrials - 1));
    const int signal = (trial / 2) % 2 ? SIGTERM : SIGKILL;
    SCOPED_TRACE(std::string(path) + " with the server stopped by signal " + std::to_string(signal) + " after " +
                 std::to_string(delay.count()) + " ms");
    glpanel::test::XvfbServer server;
    ASSERT_TRUE(server.running()) << server.error();
    glpanel::test::ChildProcess program(path, {}, {"DISPLAY=" + server.display()});
    std::this_thread::sleep_for(delay);
    server.stop(signal);
    const auto status = program.Wait(60s);
    const std::string err = program.Stderr();
    ASSERT_TRUE(status.has_value()) << "still running; it said: " << err;
    EXPECT_TRUE(*status == 1 || *status == 2) << "exit " << *status << "; it said: " << err;
    EXPECT_EQ(Lines(err), 1) << err;
    if (*status == 1) {
      EXPECT_THAT(err, HasSubstr("lost the connection to display " + server.display()));
      ++lost;
    } else if (*status == 2) {
      EXPECT_THAT(err, HasSubstr("no display reachable"));
      ++unreachable;
    }
  }
  RecordProperty("lost", lost);
  RecordProperty("unreachable", unreachable);
}

}  // namespace
