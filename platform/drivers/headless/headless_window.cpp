// The headless driver's screen and windows: each top-level window's picture,
// child windows as rectangles in it, clipping, exposure events, presenting
// frames and capturing what a window shows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>

#include <EGL/egl.h>

#include "gl_function_names.h"
#include "headless_internal.h"
#include "message_text.h"

namespace platform::headless {

namespace {

RECT Intersect(const RECT& a, const RECT& b) {
  RECT overlap;
  IntersectRect(&overlap, &a, &b);
  return overlap;
}

RECT Offset(const RECT& r, POINT by) {
  return RECT{r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y};
}

unsigned char* PixelAt(Image& image, LONG x, LONG y) {
  return image.rgb.data() + (static_cast<std::size_t>(y) * image.width + x) * 3;
}

const unsigned char* PixelAt(const Image& image, LONG x, LONG y) {
  return image.rgb.data() + (static_cast<std::size_t>(y) * image.width + x) * 3;
}

}  // namespace

struct HeadlessDriver::Window {
  HWND parent = nullptr;
  std::vector<HWND> children;
  RECT bounds{};  // outer, relative to the parent's client area (the screen for a top-level window)
  DWORD style = 0;
  bool visible = false;
  POINT clientOffset{};  // where the client area starts inside the outer rectangle
  LONG clientWidth = 0;
  LONG clientHeight = 0;
  Image picture;  // a top-level window's: what its client area shows

  void updateClientArea() {
    const Frame frame = StandardFrame(style, parent == nullptr);
    clientOffset = POINT{frame.left, frame.top};
    clientWidth = std::max<LONG>(0, bounds.right - bounds.left - frame.left - frame.right);
    clientHeight = std::max<LONG>(0, bounds.bottom - bounds.top - frame.top - frame.bottom);
  }
  RECT clientArea() const { return RECT{0, 0, clientWidth, clientHeight}; }
};

std::unique_ptr<Driver> Open(std::string* error) {
  std::unique_ptr<EglRenderer> renderer = EglRenderer::Open(error);
  if (!renderer) return nullptr;
  return std::make_unique<HeadlessDriver>(std::move(renderer));
}

HeadlessDriver::HeadlessDriver(std::unique_ptr<EglRenderer> renderer)
    : renderer_(std::move(renderer)) {}

HeadlessDriver::~HeadlessDriver() {
  std::lock_guard<std::mutex> lock(mutex_);
  renderer_.reset();
}

HeadlessDriver::Window* HeadlessDriver::find(HWND hwnd) {
  auto found = windows_.find(hwnd);
  return found == windows_.end() ? nullptr : found->second.get();
}

HeadlessDriver::Window* HeadlessDriver::topLevelOf(HWND hwnd) {
  Window* window = find(hwnd);
  while (window && window->parent) window = find(window->parent);
  return window;
}

POINT HeadlessDriver::clientOriginOnScreen(HWND hwnd) {
  POINT origin{0, 0};
  for (Window* window = find(hwnd); window && window->parent; window = find(window->parent)) {
    origin.x += window->bounds.left + window->clientOffset.x;
    origin.y += window->bounds.top + window->clientOffset.y;
  }
  return origin;
}

// The top-level window's own visibility does not count: its picture is kept
// while it is hidden, as a compositing window manager keeps it.
bool HeadlessDriver::drawsOnScreen(HWND hwnd) {
  for (Window* window = find(hwnd); window && window->parent; window = find(window->parent)) {
    if (!window->visible) return false;
  }
  return true;
}

template <class Paint>
void HeadlessDriver::forEachDrawableRun(HWND hwnd, const RECT& area, Paint paint) {
  Window* window = find(hwnd);
  if (!window || !topLevelOf(hwnd) || !drawsOnScreen(hwnd)) return;
  const POINT origin = clientOriginOnScreen(hwnd);
  RECT clip = Offset(Intersect(area, window->clientArea()), origin);
  for (HWND ancestor = window->parent; ancestor; ancestor = find(ancestor)->parent) {
    clip = Intersect(clip, Offset(find(ancestor)->clientArea(), clientOriginOnScreen(ancestor)));
  }
  if (IsRectEmpty(&clip)) return;

  std::vector<RECT> children;
  for (HWND child : window->children) {
    const Window* each = find(child);
    if (each && each->visible) children.push_back(Offset(each->bounds, origin));
  }
  std::sort(children.begin(), children.end(),
            [](const RECT& a, const RECT& b) { return a.left < b.left; });
  for (LONG y = clip.top; y < clip.bottom; ++y) {
    LONG x = clip.left;
    for (const RECT& child : children) {
      if (y < child.top || y >= child.bottom || child.right <= x) continue;
      if (child.left >= clip.right) break;
      if (child.left > x) paint(y, x, child.left);
      x = std::max(x, child.right);
    }
    if (x < clip.right) paint(y, x, clip.right);
  }
}

void HeadlessDriver::present(HWND hwnd, const Image& frame) {
  Image& picture = topLevelOf(hwnd)->picture;
  const POINT origin = clientOriginOnScreen(hwnd);
  forEachDrawableRun(hwnd, RECT{0, 0, frame.width, frame.height},
                     [&](LONG y, LONG left, LONG right) {
                       std::copy_n(PixelAt(frame, left - origin.x, y - origin.y),
                                   (right - left) * 3, PixelAt(picture, left, y));
                     });
}

void HeadlessDriver::presentSingleBufferedFrame() {
  HWND hwnd = nullptr;
  Image frame;
  if (renderer_->readSingleBufferedFrame(&hwnd, &frame) && find(hwnd)) present(hwnd, frame);
}

void HeadlessDriver::exposeTree(HWND hwnd) {
  Window* window = find(hwnd);
  if (!window || !window->visible) return;
  if (window->clientWidth > 0 && window->clientHeight > 0) {
    exposes_.push_back(Expose{hwnd, window->clientArea()});
    wakeUp_.notify_all();
  }
  for (HWND child : window->children) exposeTree(child);
}

void HeadlessDriver::resizePicture(Window& window) {
  Image resized;
  resized.width = window.clientWidth;
  resized.height = window.clientHeight;
  resized.rgb.assign(static_cast<std::size_t>(resized.width) * resized.height * 3, 0);
  const LONG keptWidth = std::min(resized.width, window.picture.width);
  const LONG keptHeight = std::min(resized.height, window.picture.height);
  for (LONG y = 0; y < keptHeight; ++y) {
    std::copy_n(PixelAt(window.picture, 0, y), keptWidth * 3, PixelAt(resized, 0, y));
  }
  window.picture = std::move(resized);
}

// ---------------------------------------------------------------------------
// Windows

void HeadlessDriver::createWindow(const NativeWindowSpec& spec) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto window = std::make_unique<Window>();
  window->parent = find(spec.parent) ? spec.parent : nullptr;
  window->bounds = spec.bounds;
  window->style = spec.style;
  window->visible = spec.visible;
  window->updateClientArea();
  if (!window->parent) resizePicture(*window);
  if (Window* parent = find(window->parent)) parent->children.push_back(spec.hwnd);
  if (!find(spec.parent)) stacking_.push_back(spec.hwnd);
  windows_[spec.hwnd] = std::move(window);
}

void HeadlessDriver::destroyWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(mutex_);
  Window* window = find(hwnd);
  if (!window) return;
  if (Window* parent = find(window->parent)) std::erase(parent->children, hwnd);
  std::erase(stacking_, hwnd);
  if (grabbedBy_ == hwnd) grabbedBy_ = nullptr;
  // The core destroys children first; any left over go with their parent.
  std::function<void(HWND)> forget = [&](HWND each) {
    Window* gone = find(each);
    if (!gone) return;
    for (HWND child : gone->children) forget(child);
    renderer_->forgetWindow(each);
    windows_.erase(each);
  };
  forget(hwnd);
}

void HeadlessDriver::setWindowBounds(HWND hwnd, const RECT& bounds) {
  std::lock_guard<std::mutex> lock(mutex_);
  Window* window = find(hwnd);
  if (!window) return;
  const RECT old = window->bounds;
  const LONG oldWidth = window->clientWidth;
  const LONG oldHeight = window->clientHeight;
  window->bounds = bounds;
  window->updateClientArea();
  const bool moved = old.left != bounds.left || old.top != bounds.top;
  const bool sized = window->clientWidth != oldWidth || window->clientHeight != oldHeight;
  if (sized) {
    if (!window->parent) resizePicture(*window);
    renderer_->resizeWindow(hwnd, window->clientWidth, window->clientHeight);
  }
  // The pixels of a moved child stay where they were: it draws again at
  // its new place.
  if (window->parent && moved && drawsOnScreen(hwnd)) exposeTree(hwnd);
}

void HeadlessDriver::showWindow(HWND hwnd, bool visible) {
  std::lock_guard<std::mutex> lock(mutex_);
  Window* window = find(hwnd);
  if (!window || window->visible == visible) return;
  if (visible) {
    window->visible = true;
    if (!window->parent) {  // shown, it comes to the top
      std::erase(stacking_, hwnd);
      stacking_.push_back(hwnd);
    }
  } else {
    window->visible = false;
  }
}


// ---------------------------------------------------------------------------
// Events

bool HeadlessDriver::pumpEvents(int waitMs) {
  std::deque<Expose> pending;
  std::deque<InjectedInput> input;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A wait ends for a wake() (a message posted, from any thread, a quit,
    // a window to paint), input injected from another thread, or its time (a
    // timer due). Without a time limit it lasts until one of those comes: a
    // thread may still post, as under a display.
    if (waitMs != 0 && exposes_.empty() && input_.empty() && !woken_) {
      const auto ready = [this] { return woken_ || !input_.empty() || !exposes_.empty(); };
      if (waitMs == kWaitForever) wakeUp_.wait(lock, ready);
      else wakeUp_.wait_for(lock, std::chrono::milliseconds(waitMs), ready);
    }
    pending.swap(exposes_);
    // One input event per look at the queue, as input comes from a person:
    // what the last one caused (a capture, a focus) is in place for the next.
    if (!input_.empty()) {
      input.push_back(input_.front());
      input_.pop_front();
    }
    woken_ = false;
  }
  // Outside the driver's lock: the core takes its own, and calls into the
  // driver with it held.
  for (const Expose& expose : pending) NotifyExposed(expose.hwnd, expose.area);
  for (const InjectedInput& each : input) deliver(each);
  return true;  // another thread can always post
}

void HeadlessDriver::wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  woken_ = true;
  wakeUp_.notify_all();
}

bool HeadlessDriver::injectInput(const InjectedInput& input) {
  std::lock_guard<std::mutex> lock(mutex_);
  input_.push_back(input);
  wakeUp_.notify_all();
  return true;
}

void HeadlessDriver::deliver(const InjectedInput& input) {
  HWND target = nullptr;
  POINT client{};
  unsigned modifiers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (input.kind == InjectedInput::PointerTo) pointer_ = input.screen;
    if (input.kind == InjectedInput::Key) {
      unsigned flag = 0;
      if (input.virtualKey == VK_SHIFT) flag = kShiftDown;
      if (input.virtualKey == VK_CONTROL) flag = kControlDown;
      if (input.virtualKey == VK_MENU) flag = kAltDown;
      modifiers_ = input.down ? (modifiers_ | flag) : (modifiers_ & ~flag);
    }
    modifiers = modifiers_;
    // The pointer's window: the grabbing one, else the topmost visible
    // top-level window whose client area holds the pointer.
    auto clientPoint = [&](HWND hwnd) {
      const Window* window = find(hwnd);
      return POINT{pointer_.x - window->bounds.left - window->clientOffset.x,
                   pointer_.y - window->bounds.top - window->clientOffset.y};
    };
    if (grabbedBy_ && find(grabbedBy_)) {
      target = grabbedBy_;
    } else {
      for (auto it = stacking_.rbegin(); it != stacking_.rend() && !target; ++it) {
        const Window* window = find(*it);
        if (!window || !window->visible) continue;
        const POINT p = clientPoint(*it);
        if (p.x >= 0 && p.y >= 0 && p.x < window->clientWidth && p.y < window->clientHeight) target = *it;
      }
    }
    if (!target && input.kind == InjectedInput::Key && !stacking_.empty()) target = stacking_.back();
    if (target) client = clientPoint(target);
  }
  if (!target) return;
  switch (input.kind) {
    case InjectedInput::PointerTo:
      NotifyMouseMove(target, client, modifiers, 0);
      break;
    case InjectedInput::Button:
      NotifyMouseButton(target, client, input.button, input.down, modifiers, 0);
      break;
    case InjectedInput::Wheel:
      NotifyMouseWheel(target, client, input.wheelDelta, false, modifiers, 0);
      break;
    case InjectedInput::Key:
      NotifyKey(target, input.virtualKey, input.scanCode, input.down, 0, modifiers, 0);
      break;
  }
}

void HeadlessDriver::setCapture(HWND topLevel) {
  std::lock_guard<std::mutex> lock(mutex_);
  grabbedBy_ = topLevel;
}

// ---------------------------------------------------------------------------
// Drawing

void HeadlessDriver::fillRect(HWND hwnd, const RECT& rect, COLORREF color) {
  std::lock_guard<std::mutex> lock(mutex_);
  Window* top = topLevelOf(hwnd);
  if (!top) return;
  // One row of the colour, copied into each run: a copy per run instead of
  // one per pixel.
  std::vector<unsigned char> colorRow(static_cast<std::size_t>(top->picture.width) * 3);
  for (std::size_t at = 0; at < colorRow.size(); at += 3) {
    colorRow[at] = GetRValue(color);
    colorRow[at + 1] = GetGValue(color);
    colorRow[at + 2] = GetBValue(color);
  }
  forEachDrawableRun(hwnd, rect, [&](LONG y, LONG left, LONG right) {
    std::copy_n(colorRow.data(), (right - left) * 3, PixelAt(top->picture, left, y));
  });
}

bool HeadlessDriver::captureClientArea(HWND hwnd, Image* image) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!image) return false;
  presentSingleBufferedFrame();
  Window* window = find(hwnd);
  Window* top = topLevelOf(hwnd);
  if (!window || !top) return false;
  const POINT origin = clientOriginOnScreen(hwnd);
  image->width = window->clientWidth;
  image->height = window->clientHeight;
  if (window == top && top->picture.width == image->width &&
      top->picture.height == image->height) {  // the whole picture
    image->rgb = top->picture.rgb;
    return true;
  }
  image->rgb.assign(static_cast<std::size_t>(image->width) * image->height * 3, 0);
  const RECT onScreen = Intersect(Offset(window->clientArea(), origin),
                                  RECT{0, 0, top->picture.width, top->picture.height});
  for (LONG y = onScreen.top; y < onScreen.bottom; ++y) {
    std::copy_n(PixelAt(top->picture, onScreen.left, y), (onScreen.right - onScreen.left) * 3,
                PixelAt(*image, onScreen.left - origin.x, y - origin.y));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Pixel formats and GL contexts

const std::vector<PIXELFORMATDESCRIPTOR>& HeadlessDriver::pixelFormats() {
  return renderer_->formats();  // fixed when the driver opened
}

bool HeadlessDriver::setPixelFormat(HWND hwnd, int format) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!find(hwnd) || format < 1 || format > static_cast<int>(renderer_->formats().size())) {
    return false;
  }
  renderer_->setWindowFormat(hwnd, format);
  return true;
}

NativeContext HeadlessDriver::createContext(HWND hwnd, int format) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!find(hwnd)) return nullptr;
  return renderer_->createContext(format);
}

FormatExtras HeadlessDriver::pixelFormatExtras(int format) {
  const std::vector<FormatExtras>& extras = renderer_->formatExtras();  // fixed when the driver opened
  if (format < 1 || format > static_cast<int>(extras.size())) return {};
  return extras[static_cast<std::size_t>(format - 1)];
}

GLCapabilities HeadlessDriver::glCapabilities() { return renderer_->capabilities(); }

NativeContext HeadlessDriver::createContextWithAttributes(HWND hwnd, int format,
                                                          const ContextAttributes& attributes,
                                                          NativeContext share, DWORD* error) {
  (void)hwnd;  // a context is made for a format
  std::lock_guard<std::mutex> lock(mutex_);
  return renderer_->createContext(format, attributes, share, error);
}

void* HeadlessDriver::glProcAddress(const char* name) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!renderer_->hasCurrentContext()) return nullptr;
  }
  if (!IsGLFunctionBeyond11(name)) return nullptr;
  return reinterpret_cast<void*>(eglGetProcAddress(name));
}

bool HeadlessDriver::setSwapInterval(HWND hwnd, NativeContext context, int interval) {
  (void)hwnd, (void)context;
  // A pbuffer has no refresh to wait for, so presenting never waits; the
  // interval is accepted, and the core keeps it to read back.
  return interval >= 0;
}

void HeadlessDriver::deleteContext(NativeContext context) {
  std::lock_guard<std::mutex> lock(mutex_);
  renderer_->deleteContext(context);
}

bool HeadlessDriver::makeCurrent(HWND hwnd, NativeContext context) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A single-buffered context's drawing shows when it lets go of its window.
  if (renderer_->bindingChanges(hwnd, context)) presentSingleBufferedFrame();
  if (!context) return renderer_->makeCurrent(nullptr, 0, 0, nullptr);
  Window* window = find(hwnd);
  if (!window) return false;
  return renderer_->makeCurrent(hwnd, window->clientWidth, window->clientHeight, context);
}

bool HeadlessDriver::swapBuffers(HWND hwnd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!find(hwnd)) return false;
  Image frame;
  if (!renderer_->readFrame(hwnd, &frame)) return false;
  present(hwnd, frame);
  return true;
}

// ---------------------------------------------------------------------------
// Message boxes

int HeadlessDriver::messageBox(HWND owner, const std::string& text, const std::string& caption,
                               UINT type) {
  (void)owner, (void)type;
  PrintMessageBoxLine(caption, text);
  return IDOK;
}

}  // namespace platform::headless
