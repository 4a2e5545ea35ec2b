// The frames a program under test says it presented: a file of the test's
// own that the program names by GLPANEL_FRAME_LOG and appends a line to for
// each frame its panels show ("frame N WIDTHxHEIGHT NAME"). A test waits for
// a frame, or for a frame after the input it sent, instead of for a quiet
// moment; its waits are watchdogs against hangs, never speed requirements.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace glpanel::test {

class FrameLog {
 public:
  struct Frame {
    long number = 0;
    int width = 0, height = 0;
    std::string panel;
  };

  // A new, not yet existing file in the temporary folder; removed with the object.
  FrameLog();
  ~FrameLog();
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  const std::string& path() const { return path_; }
  // "GLPANEL_FRAME_LOG=PATH", for a child process's environment.
  std::string Variable() const { return "GLPANEL_FRAME_LOG=" + path_; }

  // The frames reported so far, whole lines only.
  std::vector<Frame> Frames() const;
  long Count() const { return static_cast<long>(Frames().size()); }

  // Waits until more than `after` frames were reported; false if none came
  // before the watchdog.
  bool WaitForFrameAfter(long after, std::chrono::seconds watchdog = std::chrono::seconds(60)) const;

  // Waits until more than `after` frames were reported and `holds` is true
  // (for what the window shows, which may reach the test's own connection to
  // the display a little after the frame's line). `holds` is asked again
  // until the watchdog; false if it never held.
  bool WaitUntil(long after, const std::function<bool()>& holds,
                 std::chrono::seconds watchdog = std::chrono::seconds(60)) const;

 private:
  std::string path_;
};

}  // namespace glpanel::test
