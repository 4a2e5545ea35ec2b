/*
 * Reads back the frame lines a program appends to a file. Each query parses the whole file again,
 * so Count and the waits see whatever has been written by then; WaitForFrameAfter is WaitUntil
 * with a condition that always holds.
 */
#include "frame_log.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace glpanel::test {

FrameLog::FrameLog() {
  static std::atomic<int> counter = 0;
  path_ = (std::filesystem::temp_directory_path() / "glpanel-frames-").string() + std::to_string(::getpid()) +
          "-" + std::to_string(counter++) + ".log";
  // A leftover file of the same name would add its old frames to the count.
  std::filesystem::remove(path_);
}

FrameLog::~FrameLog() { std::filesystem::remove(path_); }

std::vector<FrameLog::Frame> FrameLog::Frames() const {
  std::ifstream in(path_, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<Frame> frames;
  std::size_t start = 0;
  // A line still being written has no line end yet; it counts once it has.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::istringstream line(text.substr(start, end - start));
    std::string word;
    Frame frame;
    char by = 0;
    // "frame 3 392x273 Panel" gives number 3, width 392 and height 273; a line of another form is
    // skipped.
    if (!(line >> word >> frame.number >> frame.width >> by >> frame.height) || word != "frame" || by != 'x')
      continue;
    // The name may be missing: the frame still counts, with an empty panel.
    line >> frame.panel;
    frames.push_back(std::move(frame));
  }
  return frames;
}

bool FrameLog::WaitForFrameAfter(long after, std::chrono::seconds watchdog) const {
  return WaitUntil(after, [] { return true; }, watchdog);
}

bool FrameLog::WaitUntil(long after, const std::function<bool()>& holds, std::chrono::seconds watchdog) const {
  const auto until = std::chrono::steady_clock::now() + watchdog;
  while (std::chrono::steady_clock::now() < until) {
    // The condition is asked only once enough frames are there: with `after` 2, from the third on.
    if (Count() > after && holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace glpanel::test
