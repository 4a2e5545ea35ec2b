// Input and time, each against a peer or a floor measured in the same run,
// under an Xvfb the benchmark starts itself:
//
// - latency: a real pointer motion sent to the X server (XTest) until the
//   next frame is presented (swapped and finished) by a panel that redraws
//   on OnMouseMove; the same for a raw Xlib + GLX loop doing the same work.
//   Median and 95th percentile. Target: within 1 ms of the raw loop.
// - timer: the ticks of a 16 ms TTimer on an otherwise idle program over
//   10 s: the median interval and the drift (how far the last tick is from
//   the first plus whole intervals); the floor is a loop sleeping to the same
//   deadlines with poll(). Target: median within 1 ms of 16 ms, no drift.
// - idle: the CPU time an idle program (a form, no timer) uses in 5 s of its
//   message loop. Target: 0 %, it sleeps.
//
//   input_bench [latency|timer|idle]...   (default: all three)
//   input_bench latency --samples N       (default 400)
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ExtCtrls.h"
#include "Forms.h"
#include "GLPanel.h"
#include "platform_driver.h"
#include "host_startup.h"
#include "xvfb_server.h"

// Last: Xlib's macros (None, KeyPress, Bool) would break the headers above.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
  return values[at];
}

// The window both latency subjects use: 320 x 240 client area at (100, 100).
constexpr int kX = 100, kY = 100, kWidth = 320, kHeight = 240;

// The work of a frame: clear to a colour that follows the pointer and draw a
// square under it.
void DrawFrame(int x, int y) {
  glViewport(0, 0, kWidth, kHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, kHeight, 0, -1, 1);
  glClearColor((x % 256) / 255.0f, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(1, 1, 1);
  glBegin(GL_QUADS);
  glVertex2i(x - 4, y - 4);
  glVertex2i(x + 4, y - 4);
  glVertex2i(x + 4, y + 4);
  glVertex2i(x - 4, y + 4);
  glEnd();
}

// Sends pointer motions over the subject's window with XTest, one at a
// time, each after the frame for the last one was presented.
class MotionSender {
 public:
  MotionSender() : display_(XOpenDisplay(nullptr)) {}
  ~MotionSender() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  // Called by the subject once a frame is presented.
  void framePresented() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++frames_;
    presented_.notify_all();
  }

  // Runs on its own thread: the latencies of `samples` motions, in ms.
  std::vector<double> run(int samples, const std::function<void()>& done) {
    std::vector<double> latencies;
    std::this_thread::sleep_for(300ms);  // the subject's first frames settle
    for (int i = 0; i < samples + 20; ++i) {
      std::unique_lock<std::mutex> lock(mutex_);
      const long before = frames_;
      const int x = kX + 40 + (i % 200), y = kY + 60 + (i % 100);
      lock.unlock();
      const auto start = Clock::now();
      XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
      XFlush(display_);
      lock.lock();
      const bool shown = presented_.wait_for(lock, 2s, [&] { return frames_ > before; });
      const auto end = Clock::now();
      lock.unlock();
      if (!shown) {
        std::fprintf(stderr, "no frame within 2 s of a motion\n");
        std::exit(1);
      }
      if (i >= 20) latencies.push_back(Ms(end - start));  // the first ones warm up
      std::this_thread::sleep_for(4ms);
    }
    done();
    return latencies;
  }

 private:
  Display* display_;
  std::mutex mutex_;
  std::condition_variable presented_;
  long frames_ = 0;
};

// The panel: a form with a TGLPanel that redraws on OnMouseMove.
class TLatencyForm : public vcl::TForm {
 public:
  TLatencyForm(MotionSender& sender) : TForm(nullptr), sender_(sender) {
    SetBounds(kX - 4, kY - 23, kWidth + 8, kHeight + 27);  // the standard frame around the client area
    panel_ = new TGLPanel(this);
    panel_->SetBounds(0, 0, kWidth, kHeight);
    panel_->SetParent(this);
    panel_->OnMouseMove = vcl::TMouseMoveEvent::Bind<&TLatencyForm::PanelMouseMove>(this);
    panel_->OnRender = vcl::TNotifyEvent::Bind<&TLatencyForm::PanelRender>(this);
  }
  void PanelMouseMove(vcl::TObject*, vcl::TShiftState, int x, int y) {
    x_ = x;
    y_ = y;
    moved_ = true;
    panel_->Invalidate();
  }
  void PanelRender(vcl::TObject*) {
    DrawFrame(x_, y_);
    panel_->SwapBuffers();
    glFinish();
    if (moved_) sender_.framePresented();
    moved_ = false;
  }

 private:
  MotionSender& sender_;
  TGLPanel* panel_;
  int x_ = 0, y_ = 0;
  bool moved_ = false;
};

std::vector<double> PanelLatency(int samples) {
  std::string error;
  if (!host::StartDisplayDriver(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  MotionSender sender;
  std::vector<double> latencies;
  {
    TLatencyForm form(sender);
    form.Show();
    std::atomic<bool> finished = false;
    std::thread thread([&] {
      latencies = sender.run(samples, [&] {
        finished = true;
        PostMessage(form.Handle(), WM_NULL, 0, 0);  // wakes the loop to see it
      });
    });
    MSG msg;
    while (!finished && GetMessage(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    thread.join();
  }
  platform::StopDriver();
  return latencies;
}

std::vector<double> RawLatency(int samples) {
  Display* display = XOpenDisplay(nullptr);
  const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER,
                            True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
  if (!configs || count == 0) {
    std::fprintf(stderr, "no GLX configuration\n");
    std::exit(1);
  }
  XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[0]);
  const ::Window root = DefaultRootWindow(display);
  XSetWindowAttributes wa{};
  wa.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
  wa.event_mask = PointerMotionMask | ExposureMask | StructureNotifyMask;
  const ::Window window = XCreateWindow(display, root, kX, kY, kWidth, kHeight, 0, visual->depth, InputOutput,
                                        visual->visual, CWColormap | CWEventMask, &wa);
  GLXContext context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
  XMapWindow(display, window);
  glXMakeCurrent(display, window, context);

  MotionSender sender;
  std::atomic<bool> finished = false;
  std::vector<double> latencies;
  std::thread thread([&] { latencies = sender.run(samples, [&] { finished = true; }); });
  while (!finished) {
    // The raw loop: wait for the connection, read what came, draw once per motion.
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    if (XPending(display) == 0) poll(&fd, 1, 50);
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MotionNotify) {
        DrawFrame(event.xmotion.x, event.xmotion.y);
        glXSwapBuffers(display, window);
        glFinish();
        sender.framePresented();
      }
    }
  }
  thread.join();
  glXMakeCurrent(display, None, nullptr);
  glXDestroyContext(display, context);
  XDestroyWindow(display, window);
  XFree(visual);
  XFree(configs);
  XCloseDisplay(display);
  return latencies;
}

bool Latency(int samples) {
  // Alternating rounds, so that a noisy neighbour hurts both alike.
  std::vector<double> panel, raw;
  for (int round = 0; round < 2; ++round) {
    const auto p = PanelLatency(samples / 2);
    const auto r = RawLatency(samples / 2);
    panel.insert(panel.end(), p.begin(), p.end());
    raw.insert(raw.end(), r.begin(), r.end());
  }
  const double panelMedian = Percentile(panel, 0.5), rawMedian = Percentile(raw, 0.5);
  const double panel95 = Percentile(panel, 0.95), raw95 = Percentile(raw, 0.95);
  std::printf("latency (motion sent -> frame presented), %zu samples each:\n", panel.size());
  std::printf("  TGLPanel OnMouseMove    median %6.3f ms   p95 %6.3f ms\n", panelMedian, panel95);
  std::printf("  raw Xlib + GLX loop     median %6.3f ms   p95 %6.3f ms\n", rawMedian, raw95);
  const bool met = panelMedian - rawMedian <= 1.0;
  std::printf("  median difference %+.3f ms (target <= 1 ms): %s\n", panelMedian - rawMedian, met ? "met" : "MISSED");
  return met;
}

bool TimerAccuracy() {
  constexpr int kInterval = 16;
  constexpr auto kRun = 10s;
  std::string error;
  if (!host::StartDisplayDriver(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  std::vector<Clock::time_point> ticks;
  Clock::time_point timerStart;
  {
    vcl::TForm form(nullptr);
    form.SetBounds(kX, kY, 200, 100);
    form.Show();
    struct Ticker : vcl::TObject {
      std::vector<Clock::time_point>* ticks;
      void Tick(vcl::TObject*) { ticks->push_back(Clock::now()); }
    } ticker;
    ticker.ticks = &ticks;
    vcl::TTimer timer(&form);
    timer.OnTimer = vcl::TNotifyEvent::Bind<&Ticker::Tick>(&ticker);
    timer.SetInterval(kInterval);
    timerStart = Clock::now();
    MSG msg;
    const auto end = Clock::now() + kRun;
    while (Clock::now() < end && GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  }
  platform::StopDriver();

  // The floor: poll() sleeping to the same absolute deadlines.
  std::vector<Clock::time_point> floor;
  const auto start = Clock::now();
  for (auto due = start + std::chrono::milliseconds(kInterval); due < start + kRun;
       due += std::chrono::milliseconds(kInterval)) {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
      if (left <= 0) break;
      poll(nullptr, 0, static_cast<int>(left));
    }
    floor.push_back(Clock::now());
  }

  // Drift: the period a least-squares line through the ticks gives, against
  // 16 ms, over the whole run; one late or early tick (jitter) hardly moves
  // it, a schedule that slips by a little every tick does.
  auto report = [&](const char* what, Clock::time_point begin, const std::vector<Clock::time_point>& t) {
    std::vector<double> intervals;
    for (std::size_t i = 1; i < t.size(); ++i) intervals.push_back(Ms(t[i] - t[i - 1]));
    const double n = static_cast<double>(t.size());
    double sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const double x = static_cast<double>(i), y = Ms(t[i] - begin);
      sumX += x, sumY += y, sumXX += x * x, sumXY += x * y;
    }
    const double period = (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);
    const double drift = (period - kInterval) * n;
    std::printf("  %-22s %4zu ticks   median %6.3f ms   p5 %6.3f   p95 %6.3f   period %8.4f ms   drift %+6.3f ms\n",
                what, t.size(), Percentile(intervals, 0.5), Percentile(intervals, 0.05),
                Percentile(intervals, 0.95), period, drift);
    return std::pair{Percentile(intervals, 0.5), drift};
  };
  std::printf("timer (16 ms, 10 s, idle program):\n");
  const auto [median, drift] = report("TTimer", timerStart, ticks);
  report("poll() to deadlines", start, floor);
  const bool met = std::abs(median - kInterval) <= 1.0 && std::abs(drift) <= 1.0 &&
                   ticks.size() >= static_cast<std::size_t>(kRun / std::chrono::milliseconds(kInterval)) - 1;
  std::printf("  target (median within 1 ms of 16 ms, drift within 1 ms over the run, no tick lost): %s\n",
              met ? "met" : "MISSED");
  return met;
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

bool IdleCpu() {
  constexpr auto kRun = 5s;
  std::string error;
  if (!host::StartDisplayDriver(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  double cpu = 0;
  long dispatched = 0;
  {
    vcl::TForm form(nullptr);
    form.SetBounds(kX, kY, 200, 100);
    form.Show();
    MSG msg;
    // Settle: the first paints.
    for (auto until = Clock::now() + 500ms; Clock::now() < until;) {
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      std::this_thread::sleep_for(10ms);
    }
    std::thread stopper([&] {
      std::this_thread::sleep_for(kRun);
      PostMessage(form.Handle(), WM_USER, 0, 0);
    });
    const double before = ThreadCpuMs();
    while (GetMessage(&msg, nullptr, 0, 0) > 0 && msg.message != WM_USER) {
      DispatchMessage(&msg);
      ++dispatched;
    }
    cpu = ThreadCpuMs() - before;
    stopper.join();
  }
  platform::StopDriver();
  const double share = 100 * cpu / std::chrono::duration<double, std::milli>(kRun).count();
  std::printf("idle (a form, no timer, %lld s of its message loop):\n", static_cast<long long>(kRun.count()));
  std::printf("  CPU %.3f ms = %.4f %%, %ld messages dispatched\n", cpu, share, dispatched);
  const bool met = share < 0.05;
  std::printf("  target (0 %%: it sleeps; under 0.05 %% allowed for the wake-up at the end): %s\n",
              met ? "met" : "MISSED");
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> parts;
  int samples = 400;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--samples" && i + 1 < argc) {
      samples = std::max(20, std::atoi(argv[++i]));
    } else if (arg == "latency" || arg == "timer" || arg == "idle") {
      parts.push_back(arg);
    } else {
      std::fprintf(stderr, "usage: input_bench [latency|timer|idle]... [--samples N]\n");
      return 2;
    }
  }
  if (parts.empty()) parts = {"latency", "timer", "idle"};

  glpanel::test::XvfbServer xvfb;
  if (!xvfb.running()) {
    std::fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str());
    return 1;
  }
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  bool met = true;
  for (const std::string& part : parts) {
    if (part == "latency") met = Latency(samples) && met;
    if (part == "timer") met = TimerAccuracy() && met;
    if (part == "idle") met = IdleCpu() && met;
  }
  return met ? 0 : 1;
}
