// The X11 driver's modal message box: the text, one OK button, centred over
// its owner. It runs on a connection of its own, so the application's
// windows keep their events queued for the message loop that resumes after
// it closes.
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "message_text.h"
#include "x11_internal.h"

namespace platform::x11 {

namespace {

constexpr int kMargin = 16;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kMinWidth = 200;

struct Colors {
  unsigned long face, text, button, buttonPressed, edge, focus;
};

unsigned long Allocate(Display* display, Colormap colormap, int red, int green, int blue) {
  XColor color{};
  color.red = static_cast<unsigned short>(red * 257);
  color.green = static_cast<unsigned short>(green * 257);
  color.blue = static_cast<unsigned short>(blue * 257);
  color.flags = DoRed | DoGreen | DoBlue;
  return XAllocColor(display, colormap, &color) ? color.pixel : 0;
}

class MessageBoxWindow {
 public:
  MessageBoxWindow(Display* display, const std::atomic<bool>& lost, ::Window owner,
                   const std::string& text, const std::string& caption)
      : display_(display), lost_(lost), screen_(DefaultScreen(display)) {
    atoms_.load(display_);
    font_ = XLoadQueryFont(display_, "fixed");
    std::istringstream lines(ToLatin1(text));
    for (std::string line; std::getline(lines, line);) lines_.push_back(line);
    if (lines_.empty()) lines_.push_back("");

    int textWidth = 0;
    for (const std::string& line : lines_) textWidth = std::max(textWidth, widthOf(line));
    lineHeight_ = ascent() + descent() + 2;
    width_ = std::max({textWidth + 2 * kMargin, kButtonWidth + 2 * kMargin, kMinWidth});
    height_ = kMargin + static_cast<int>(lines_.size()) * lineHeight_ + kMargin + kButtonHeight +
              kMargin * 3 / 4;
    button_ = {(width_ - kButtonWidth) / 2, height_ - kMargin * 3 / 4 - kButtonHeight};

    const Colormap colormap = DefaultColormap(display_, screen_);
    colors_ = {
        Allocate(display_, colormap, 240, 240, 240), Allocate(display_, colormap, 0, 0, 0),
        Allocate(display_, colormap, 225, 225, 225), Allocate(display_, colormap, 204, 228, 247),
        Allocate(display_, colormap, 120, 120, 120), Allocate(display_, colormap, 0, 120, 215)};

    int x = 0, y = 0;
    place(owner, &x, &y);
    const ::Window root = RootWindow(display_, screen_);
    window_ = XCreateSimpleWindow(display_, root, x, y, static_cast<unsigned>(width_),
                                  static_cast<unsigned>(height_), 0, colors_.text, colors_.face);
    XSelectInput(
        display_, window_,
        ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
    describe(owner, caption, x, y);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    if (font_) XSetFont(display_, gc_, font_->fid);
    XMapRaised(display_, window_);
  }

  ~MessageBoxWindow() {
    if (lost_) return;
    if (gc_) XFreeGC(display_, gc_);
    if (window_) XDestroyWindow(display_, window_);
    if (font_) XFreeFont(display_, font_);
  }

  // True once the box has been answered.
  bool handle(XEvent& event) {
    switch (event.type) {
      case Expose:
        if (event.xexpose.count == 0) draw();
        return false;
      case MapNotify: {
        // Without a window manager nothing else gives the box the keyboard.
        ErrorTrap ignoreRefusal;
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
        return false;
      }
      case KeyPress: {
        const KeySym key = XLookupKeysym(&event.xkey, 0);
        return key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space;
      }
      case ButtonPress:
        if (event.xbutton.button == Button1 && onButton(event.xbutton.x, event.xbutton.y)) {
          pressed_ = true;
          draw();
        }
        return false;
      case ButtonRelease: {
        if (event.xbutton.button != Button1 || !pressed_) return false;
        pressed_ = false;
        draw();
        return onButton(event.xbutton.x, event.xbutton.y);
      }
      case ClientMessage:
        return event.xclient.message_type == atoms_.wmProtocols &&
               static_cast<Atom>(event.xclient.data.l[0]) == atoms_.wmDeleteWindow;
      default:
        return false;
    }
  }

 private:
  struct Point {
    int x, y;
  };

  int ascent() const { return font_ ? font_->ascent : 11; }
  int descent() const { return font_ ? font_->descent : 2; }
  int widthOf(const std::string& line) const {
    return font_ ? XTextWidth(font_, line.data(), static_cast<int>(line.size()))
                 : static_cast<int>(line.size()) * 6;
  }

  bool onButton(int x, int y) const {
    return x >= button_.x && x < button_.x + kButtonWidth && y >= button_.y &&
           y < button_.y + kButtonHeight;
  }

  // Centred over the owner's client area, or the screen; kept on the screen.
  void place(::Window owner, int* x, int* y) {
    const int screenWidth = DisplayWidth(display_, screen_);
    const int screenHeight = DisplayHeight(display_, screen_);
    int centerX = screenWidth / 2, centerY = screenHeight / 2;
    XWindowAttributes attributes;
    ErrorTrap ownerGone;
    if (owner && XGetWindowAttributes(display_, owner, &attributes)) {
      int ownerX = 0, ownerY = 0;
      ::Window child;
      XTranslateCoordinates(display_, owner, RootWindow(display_, screen_), 0, 0, &ownerX, &ownerY,
                            &child);
      centerX = ownerX + attributes.width / 2;
      centerY = ownerY + attributes.height / 2;
    }
    *x = std::clamp(centerX - width_ / 2, 0, std::max(0, screenWidth - width_));
    *y = std::clamp(centerY - height_ / 2, 0, std::max(0, screenHeight - height_));
  }

  void describe(::Window owner, const std::string& caption, int x, int y) {
    SetTitle(display_, atoms_, window_, caption);
    SetProtocols(display_, atoms_, window_, {atoms_.wmDeleteWindow});
    if (owner) XSetTransientForHint(display_, window_, owner);
    XChangeProperty(display_, window_, atoms_.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atoms_.netWmWindowTypeDialog), 1);
    XChangeProperty(display_, window_, atoms_.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atoms_.netWmStateModal), 1);
    if (XSizeHints* hints = XAllocSizeHints()) {
      hints->flags = USPosition | PPosition | PMinSize | PMaxSize;
      hints->x = x;
      hints->y = y;
      hints->min_width = hints->max_width = width_;
      hints->min_height = hints->max_height = height_;
      XSetWMNormalHints(display_, window_, hints);
      XFree(hints);
    }
    if (XWMHints* hints = XAllocWMHints()) {
      hints->flags = InputHint;
      hints->input = True;
      XSetWMHints(display_, window_, hints);
      XFree(hints);
    }
  }

  void draw() {
    XClearWindow(display_, window_);
    // An edge of its own: without a window manager nothing else sets the box
    // apart from its owner.
    XSetForeground(display_, gc_, colors_.edge);
    XDrawRectangle(display_, window_, gc_, 0, 0, static_cast<unsigned>(width_ - 1),
                   static_cast<unsigned>(height_ - 1));
    XSetForeground(display_, gc_, colors_.text);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const std::string& line = lines_[i];
      XDrawString(display_, window_, gc_, kMargin,
                  kMargin + static_cast<int>(i) * lineHeight_ + ascent(), line.data(),
                  static_cast<int>(line.size()));
    }
    XSetForeground(display_, gc_, pressed_ ? colors_.buttonPressed : colors_.button);
    XFillRectangle(display_, window_, gc_, button_.x, button_.y, kButtonWidth, kButtonHeight);
    // The default button, so its border shows the focus colour.
    XSetForeground(display_, gc_, colors_.focus);
    XDrawRectangle(display_, window_, gc_, button_.x, button_.y, kButtonWidth - 1,
                   kButtonHeight - 1);
    XSetForeground(display_, gc_, colors_.text);
    const std::string label = "OK";
    XDrawString(display_, window_, gc_, button_.x + (kButtonWidth - widthOf(label)) / 2,
                button_.y + (kButtonHeight + ascent() - descent()) / 2, label.data(),
                static_cast<int>(label.size()));
    XFlush(display_);
  }

  Display* display_;
  const std::atomic<bool>& lost_;
  int screen_;
  Atoms atoms_{};
  XFontStruct* font_ = nullptr;
  std::vector<std::string> lines_;
  int lineHeight_ = 0;
  int width_ = 0;
  int height_ = 0;
  Point button_{};
  Colors colors_{};
  ::Window window_ = 0;
  GC gc_ = nullptr;
  bool pressed_ = false;
};

}  // namespace

int X11Driver::messageBox(HWND owner, const std::string& text, const std::string& caption,
                          UINT type) {
  // One OK button whatever the type asks for. An error box also goes to
  // stderr as one line, as the headless driver writes every box: a program
  // started from a terminal says why it failed where it was started, and the
  // line stays after the box is closed.
  if ((type & 0xF0) == MB_ICONERROR) PrintMessageBoxLine(caption, text);
  if (lost_) return 0;
  ::Window ownerXid = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (NativeWindow* top = topLevelOf(find(owner))) ownerXid = top->xid;
  }
  Display* display = XOpenDisplay(DisplayString(display_));
  if (!display) {
    ReportDriverError("X11: cannot open a connection for a message box");
    return 0;
  }
  std::atomic<bool> lost{false};
  SurviveConnectionLoss(display, &lost);
  bool answered = false;
  {
    MessageBoxWindow box(display, lost, ownerXid, text, caption);
    while (!answered && !lost) {
      if (XPending(display) == 0) {
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        while (poll(&fd, 1, -1) < 0 && errno == EINTR) {
        }
        if (XPending(display) == 0) continue;
      }
      XEvent event;
      XNextEvent(display, &event);
      answered = box.handle(event);
    }
  }
  CloseDisplay(display, lost);
  return answered ? IDOK : 0;
}

}  // namespace platform::x11
