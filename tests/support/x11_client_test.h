// A test that is a client of the test program's Xvfb on a connection of its
// own: it finds the programs' windows there and, when it asks for XTest,
// sends them real input as the server gets it from a device. The programs
// make and destroy windows of their own while the test looks (Wine does at
// start), so a window listed a moment ago may be gone when asked about: on
// this connection such an error only makes that one request fail (the
// caller sees it failed), where Xlib's default would end the test program.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <string>

#include <gtest/gtest.h>

#include "x11_input.h"
#include "x11_inspect.h"
#include "xvfb_server.h"

namespace glpanel::test {

class X11ClientTest : public ::testing::Test {
 protected:
  // A test that sends input needs the server's XTest extension.
  explicit X11ClientTest(bool sendsInput = false) : sendsInput_(sendsInput) {}

  // A subclass that sets up more calls this first and stops on a fatal failure.
  void SetUp() override {
    XvfbServer* server = XvfbEnvironment::server();
    ASSERT_TRUE(server && server->running()) << (server ? server->error() : "no Xvfb");
    display_ = XOpenDisplay(server->display().c_str());
    ASSERT_NE(display_, nullptr);
    looking_ = display_;
    previousHandler_ = XSetErrorHandler(IgnoringVanishedWindows);
    if (sendsInput_) {
      int event, error, major, minor;
      ASSERT_TRUE(XTestQueryExtension(display_, &event, &error, &major, &minor)) << "the server has no XTEST";
    }
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    if (looking_) XSetErrorHandler(previousHandler_);
    looking_ = nullptr;
  }

  ::Window WaitForWindow(const std::string& title) { return WaitForViewableTopLevel(display_, title); }

  void MoveTo(::Window window, int x, int y) { MovePointerTo(display_, window, x, y); }
  void Button(unsigned button, bool down) { PressButton(display_, button, down); }
  void DoubleClick(unsigned button) { glpanel::test::DoubleClick(display_, button); }
  void Key(KeySym symbol) { TypeKey(display_, symbol); }

  Display* display_ = nullptr;

 private:
  static int IgnoringVanishedWindows(Display* display, XErrorEvent* error) {
    // An image of a window unmapped since it was found is refused with BadMatch.
    const bool vanished = error->error_code == BadWindow || error->error_code == BadDrawable ||
                          (error->error_code == BadMatch && error->request_code == kGetImageRequest);
    if (display == looking_ && vanished) return 0;
    return previousHandler_ ? previousHandler_(display, error) : 0;
  }

  // X_GetImage: <X11/Xproto.h> would bring types named as the Windows-shaped API's.
  static constexpr unsigned char kGetImageRequest = 73;
  static inline Display* looking_ = nullptr;
  static inline XErrorHandler previousHandler_ = nullptr;
  bool sendsInput_;
};

}  // namespace glpanel::test
