// The viewer's drag latency: from a real pointer motion with the left button
// held (XTest, on a connection of the benchmark's own) to the next frame the
// viewer presents, under an Xvfb the benchmark starts itself, on Mesa's
// llvmpipe. The viewer's form (examples/viewer) runs in this process on the
// X11 driver, exactly as glpanel-viewer runs it; its OnRender handler is
// wrapped to stamp the time it starts and the time the frame is finished
// (swapped and glFinish'ed). The process sets the viewer's heap settings.
//
// The floor, measured in the same run: the frame itself. For each motion the
// latency less the time its OnRender took is what the event's way to the
// handler and the repaint cost (the X server, the driver's queue, the mouse
// messages, the trackball, Invalidate and the paint message).
// Target: that difference's median at most 1 ms, on the built-in torus knot
// and on 100,352- and 999,698-triangle grids (the viewer drawing from its
// buffers in its 3.3 core context). Exits non-zero when it is missed.
//
//   viewer_latency_bench [--samples N]     (default 200 a model, a quarter of that at 1 M)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Forms.h"
#include "ObjLoader.h"
#include "ViewerForm.h"
#include "platform_driver.h"
#include "host_startup.h"
#include "program_heap.h"
#include "process_runs.h"
#include "xvfb_server.h"

// Last: Xlib's macros (None, KeyPress, Bool) would break the headers above.
#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kTargetMs = 1.0;
constexpr int kWarmUp = 20;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
  return values[at];
}

struct Sample {
  double latency;  // motion sent -> frame finished
  double render;   // the OnRender handler, swap and glFinish included
};

// Stands between the panel and the viewer's render handler; wakes the
// sending thread once a frame is finished.
class FrameProbe : public vcl::TObject {
 public:
  explicit FrameProbe(vcl::TNotifyEvent render) : render_(render) {}

  void Render(vcl::TObject* sender) {
    const Clock::time_point start = Clock::now();
    render_(sender);
    glFinish();
    const Clock::time_point end = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    lastStart_ = start;
    lastEnd_ = end;
    ++frames_;
    presented_.notify_all();
  }

  long Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

  // Waits for a frame after `before` that started no earlier than `sent`.
  bool WaitAfter(long before, Clock::time_point sent, Clock::time_point* start, Clock::time_point* end) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool shown = presented_.wait_for(lock, 5s, [&] { return frames_ > before && lastStart_ >= sent; });
    *start = lastStart_;
    *end = lastEnd_;
    return shown;
  }

 private:
  vcl::TNotifyEvent render_;
  std::mutex mutex_;
  std::condition_variable presented_;
  long frames_ = 0;
  Clock::time_point lastStart_, lastEnd_;
};

// Drags across the panel with the left button: one motion at a time, each
// after the frame for the last one was finished.
std::vector<Sample> Drag(FrameProbe& probe, int left, int top, int width, int height, int samples) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display for XTest\n");
    std::exit(1);
  }
  std::this_thread::sleep_for(300ms);  // the first frames settle
  const int cx = left + width / 2, cy = top + height / 2;
  XTestFakeMotionEvent(display, -1, cx, cy, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(100ms);
  std::vector<Sample> result;
  for (int i = 0; i < samples + kWarmUp; ++i) {
    // Round and round a circle, a few pixels a step: each motion turns the model.
    const double angle = i * 0.05;
    const int x = cx + static_cast<int>(width / 4 * std::cos(angle));
    const int y = cy + static_cast<int>(height / 4 * std::sin(angle));
    const long before = probe.Frames();
    const Clock::time_point sent = Clock::now();
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XFlush(display);
    Clock::time_point start, end;
    if (!probe.WaitAfter(before, sent, &start, &end)) {
      std::fprintf(stderr, "no frame within 5 s of a motion\n");
      std::exit(1);
    }
    if (i >= kWarmUp) result.push_back({Ms(end - sent), Ms(end - start)});
    std::this_thread::sleep_for(4ms);
  }
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  return result;
}

std::vector<Sample> Measure(const TMeshModel& model, int samples) {
  std::string error;
  if (!host::StartDisplayDriver(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  std::vector<Sample> result;
  {
    vcl::TApplication application(nullptr);
    vcl::Application = &application;
    application.Initialize();
    TViewerForm* form = nullptr;
    application.CreateForm(form);
    form->SetModel(&model, "bench");
    FrameProbe probe(form->Panel->OnRender);
    form->Panel->OnRender = vcl::TNotifyEvent::Bind<&FrameProbe::Render>(&probe);
    form->Show();
    RECT panel{};
    GetWindowRect(form->Panel->Handle(), &panel);
    std::thread sender([&] {
      result = Drag(probe, panel.left, panel.top, panel.right - panel.left, panel.bottom - panel.top, samples);
      PostMessage(form->Handle(), WM_CLOSE, 0, 0);
    });
    application.Run();
    sender.join();
    vcl::Application = nullptr;
  }
  platform::StopDriver();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  host::SetProgramHeapThresholds();  // as glpanel-viewer does
  int samples = 200;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) {
      samples = std::max(10, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: viewer_latency_bench [--samples N]\n");
      return 2;
    }
  }
  glpanel::test::XvfbServer xvfb;
  if (!xvfb.running()) {
    std::fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str());
    return 1;
  }
  setenv("DISPLAY", xvfb.display().c_str(), 1);

  struct Subject {
    std::string name;
    TMeshModel model;
    int samples;
  };
  std::vector<Subject> subjects;
  subjects.push_back({"built-in torus knot", BuiltinMesh(), samples});
  const auto dir = std::filesystem::temp_directory_path() / "glpanel-viewer-bench";
  subjects.push_back({"100 k grid", LoadObjFile(bench::GridModel(dir, 225).string()), samples});
  subjects.push_back({"1 M grid", LoadObjFile(bench::GridModel(dir, 708).string()), std::max(10, samples / 4)});

  bool met = true;
  std::printf("drag motion sent -> frame finished, %d samples a model, %d at 1 M (ms):\n", samples,
              std::max(10, samples / 4));
  std::printf("  %-20s %10s %10s %10s %12s %10s\n", "model", "triangles", "latency", "render", "difference", "p95");
  for (Subject& subject : subjects) {
    const std::vector<Sample> found = Measure(subject.model, subject.samples);
    std::vector<double> latency, render, difference;
    for (const Sample& s : found) {
      latency.push_back(s.latency);
      render.push_back(s.render);
      difference.push_back(s.latency - s.render);
    }
    const double median = Percentile(difference, 0.5);
    const bool ok = median <= kTargetMs;
    met = met && ok;
    std::printf("  %-20s %10d %10.3f %10.3f %12.3f %10.3f  %s\n", subject.name.c_str(), subject.model.TriangleCount(),
                Percentile(latency, 0.5), Percentile(render, 0.5), median, Percentile(difference, 0.95),
                ok ? "met" : "MISSED");
  }
  std::printf("target: the median difference at most %.1f ms\n", kTargetMs);
  return met ? 0 : 1;
}
