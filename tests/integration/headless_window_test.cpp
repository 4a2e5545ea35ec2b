// Windows on the headless driver: frames, clipping, exposure, the message
// loop that never blocks, message boxes, and GL contexts bound on another
// thread.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "headless_fixture.h"

namespace integration {
namespace {

using WindowTest = HeadlessTest;

TEST_F(WindowTest, TopLevelWindowsHaveTheFrameTheirStyleGives) {
  struct Case {
    const char* name;
    DWORD style;
    LONG clientWidth, clientHeight;
  };
  for (const Case& c : {Case{"overlapped window", WS_OVERLAPPEDWINDOW, 392, 273},
                        Case{"plain overlapped", WS_OVERLAPPED, 392, 273},
                        Case{"captioned popup", WS_POPUP | WS_CAPTION, 392, 273},
                        Case{"bare popup", WS_POPUP, 400, 300}}) {
    SCOPED_TRACE(c.name);
    HWND hwnd = CreateWindowEx(0, kFormClass, "", c.style, 10, 10, 400, 300, nullptr, nullptr,
                               nullptr, nullptr);
    RECT client;
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    EXPECT_EQ(client.right, c.clientWidth);
    EXPECT_EQ(client.bottom, c.clientHeight);
    ShowWindow(hwnd, SW_SHOW);
    EXPECT_TRUE(runUntilIdle());
    const platform::Image image = capture(hwnd);
    EXPECT_EQ(image.width, c.clientWidth);
    EXPECT_EQ(image.height, c.clientHeight);
    EXPECT_EQ(PixelAt(image, 0, 0), kFormColour);
    EXPECT_EQ(PixelAt(image, c.clientWidth - 1, c.clientHeight - 1), kFormColour);
  }
}

// A form sized far beyond any screen is held to the maximum tracking size
// (the headless screen, 1920 x 1080, plus 12), as USER holds it: its picture
// costs megabytes, not the gigabytes 16000 x 16000 would, and the largest
// size asked for is no error.
TEST_F(WindowTest, AHugeTopLevelWindowIsHeldToTheMaximumTrackingSize) {
  for (const int size : {16000, 2147483647}) {
    SCOPED_TRACE(size);
    HWND hwnd = CreateWindowEx(0, kFormClass, "", WS_OVERLAPPEDWINDOW, 0, 0, size, size, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    runUntilIdle();
    const platform::Image image = capture(hwnd);
    EXPECT_EQ(image.width, 1932 - 8);
    EXPECT_EQ(image.height, 1092 - 27);
    EXPECT_EQ(PixelAt(image, image.width - 1, image.height - 1), kFormColour);
    SetWindowPos(hwnd, nullptr, 0, 0, size, size, SWP_NOZORDER);
    runUntilIdle();
    EXPECT_EQ(capture(hwnd).width, 1932 - 8);
    DestroyWindow(hwnd);
  }
}

void DrawRed(int, int) { Clear(kRed); }

TEST_F(WindowTest, ParentBackgroundNeverCoversAVisibleChild) {
  HWND form = createForm(200, 150);
  std::unique_ptr<GLView> view = createView(form, 40, 30, 60, 50);
  view->draw = DrawRed;
  ShowWindow(form, SW_SHOW);
  EXPECT_TRUE(runUntilIdle());
  const int paints = view->paints;

  // The form has no WS_CLIPCHILDREN, so its invalidation reaches the child
  // too; validated, the child does not paint, and its frame shows only if
  // the form's erase stayed off it.
  InvalidateRect(form, nullptr, TRUE);
  ValidateRect(view->hwnd, nullptr);
  EXPECT_TRUE(runUntilIdle());
  EXPECT_EQ(view->paints, paints);  // the child was not asked to paint again...
  const platform::Image screen = capture(form);
  EXPECT_EQ(PixelAt(screen, 40, 30), kRed);  // ...and still shows its frame
  EXPECT_EQ(PixelAt(screen, 99, 79), kRed);
  EXPECT_EQ(PixelAt(screen, 100, 79), kFormColour);
}

TEST_F(WindowTest, HidingMovingAndShowingAChildRepaintsWhatItUncovers) {
  HWND form = createForm(200, 150);
  std::unique_ptr<GLView> view = createView(form, 40, 30, 60, 50);
  view->draw = DrawRed;
  ShowWindow(form, SW_SHOW);
  EXPECT_TRUE(runUntilIdle());
  ASSERT_EQ(PixelAt(capture(form), 70, 55), kRed);

  ShowWindow(view->hwnd, SW_HIDE);
  EXPECT_TRUE(runUntilIdle());
  EXPECT_EQ(PixelAt(capture(form), 70, 55), kFormColour);

  ShowWindow(view->hwnd, SW_SHOW);
  EXPECT_TRUE(runUntilIdle());
  EXPECT_EQ(PixelAt(capture(form), 70, 55), kRed);

  SetWindowPos(view->hwnd, nullptr, 120, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_TRUE(runUntilIdle());
  const platform::Image screen = capture(form);
  EXPECT_EQ(PixelAt(screen, 70, 55), kFormColour);
  EXPECT_EQ(PixelAt(screen, 120, 90), kRed);
  EXPECT_EQ(PixelAt(screen, 179, 139), kRed);

  DestroyWindow(view->hwnd);
  EXPECT_TRUE(runUntilIdle());
  EXPECT_EQ(PixelAt(capture(form), 150, 115), kFormColour);
}

// Children reaching past their parent's client area draw only inside it; the
// rest of their own capture reads black.
TEST_F(WindowTest, ChildrenAreClippedToTheirParent) {
  HWND form = createForm(100, 80);
  std::unique_ptr<GLView> topLeft = createView(form, -20, -10, 40, 30);
  topLeft->draw = DrawRed;
  std::unique_ptr<GLView> bottomRight = createView(form, 90, 70, 40, 30);
  bottomRight->draw = [](int, int) { Clear(kGreen); };
  ShowWindow(form, SW_SHOW);
  EXPECT_TRUE(runUntilIdle());

  const platform::Image screen = capture(form);
  EXPECT_EQ(PixelAt(screen, 0, 0), kRed);
  EXPECT_EQ(PixelAt(screen, 19, 19), kRed);
  EXPECT_EQ(PixelAt(screen, 20, 20), kFormColour);
  EXPECT_EQ(PixelAt(screen, 99, 79), kGreen);
  EXPECT_EQ(PixelAt(screen, 89, 79), kFormColour);

  const platform::Image child = capture(bottomRight->hwnd);
  ASSERT_EQ(child.width, 40);
  EXPECT_EQ(PixelAt(child, 0, 0), kGreen);
  EXPECT_EQ(PixelAt(child, 9, 9), kGreen);
  EXPECT_EQ(PixelAt(child, 10, 0), kBlack);
  EXPECT_EQ(PixelAt(child, 39, 29), kBlack);
}

TEST_F(WindowTest, GetMessageDeliversWhatIsPendingThenWaits) {
  HWND form = createForm(50, 50);
  ASSERT_TRUE(PostMessage(form, WM_USER, 7, 0));
  MSG msg;
  ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, WM_USER);
  EXPECT_EQ(msg.wParam, 7u);
  // Then it waits for what another thread may post: here, the quit.
  EXPECT_EQ(glpanel::test::GetMessageUntilIdle(&msg), FALSE);
  EXPECT_EQ(msg.wParam, glpanel::test::kIdle);

  PostQuitMessage(3);
  EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(WindowTest, MessageBoxWritesOneLineToStderr) {
  struct Case {
    const char* text;
    const char* caption;
    const char* line;
  };
  for (const Case& c :
       {Case{"Cannot open mesh.obj", "Form1", "Form1: Cannot open mesh.obj\n"},
        Case{"No caption", "", "No caption\n"},
        Case{"First\nsecond\r\nthird\n", "Two\nlines", "Two lines: First second third\n"},
        // A caption of nothing but line breaks and spaces is no caption.
        Case{"Blank caption", "\r\n ", "Blank caption\n"},
        // Other control bytes drive no terminal: they are shown escaped.
        Case{"Red\x1b[31m\x07", "Form1", "Form1: Red\\x1b[31m\\x07\n"}}) {
    ::testing::internal::CaptureStderr();
    const int answer = MessageBox(nullptr, c.text, c.caption, MB_OK | MB_ICONERROR);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(answer, IDOK);
  }
}

// Runs tasks one at a time on its own thread, as a renderer thread would.
class RenderThread {
 public:
  RenderThread() : thread_([this] { loop(); }) {}
  ~RenderThread() {
    run([this] { done_ = true; });
    thread_.join();
  }
  void run(std::function<void()> task) {
    std::unique_lock<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    changed_.notify_all();
    changed_.wait(lock, [this] { return tasks_.empty() && !busy_; });
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
      changed_.wait(lock, [this] { return !tasks_.empty(); });
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      busy_ = true;
      lock.unlock();
      task();
      lock.lock();
      busy_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool busy_ = false;
  bool done_ = false;
  std::thread thread_;
};

TEST_F(WindowTest, ContextBoundOnAnotherThreadDrawsPresentsAndFollowsAResize) {
  HWND form = createForm(200, 150);
  std::unique_ptr<GLView> view = createView(form, 10, 10, 80, 60);
  ShowWindow(form, SW_SHOW);
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  RenderThread renderer;

  renderer.run([&] {
    ASSERT_TRUE(wglMakeCurrent(view->dc, view->context));
    glViewport(0, 0, 80, 60);
    Clear(kGreen);
    EXPECT_TRUE(SwapBuffers(view->dc));
  });
  EXPECT_EQ(PixelAt(capture(view->hwnd), 79, 59), kGreen);
  // The pbuffer and the context belong to the renderer while it has them.
  EXPECT_FALSE(wglMakeCurrent(view->dc, view->context));
  EXPECT_FALSE(SwapBuffers(view->dc));

  SetWindowPos(view->hwnd, nullptr, 0, 0, 120, 90, SWP_NOMOVE | SWP_NOZORDER);
  renderer.run([&] {
    ASSERT_TRUE(wglMakeCurrent(view->dc, view->context));
    glViewport(0, 0, 120, 90);
    PixelProjection(120, 90);
    Clear(kGreen);
    glColor3f(0, 0, 1);
    glRecti(110, 0, 120, 10);
    EXPECT_TRUE(SwapBuffers(view->dc));
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  });
  const platform::Image child = capture(view->hwnd);
  ASSERT_EQ(child.width, 120);
  EXPECT_EQ(PixelAt(child, 119, 89), kBlue);
  EXPECT_EQ(PixelAt(child, 0, 0), kGreen);
  EXPECT_TRUE(SwapBuffers(view->dc));  // released: this thread may present it now
}

}  // namespace
}  // namespace integration
