// A test that is a client of the test program's Xvfb on a connection of its
// own: it finds the programs' windows there and, when it asks for XTest,
// sends them real input as the server gets it from a device.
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
    if (sendsInput_) {
      int event, error, major, minor;
      ASSERT_TRUE(XTestQueryExtension(display_, &event, &error, &major, &minor)) << "the server has no XTEST";
    }
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
  }

  ::Window WaitForWindow(const std::string& title) { return WaitForViewableTopLevel(display_, title); }

  void MoveTo(::Window window, int x, int y) { MovePointerTo(display_, window, x, y); }
  void Button(unsigned button, bool down) { PressButton(display_, button, down); }
  void DoubleClick(unsigned button) { glpanel::test::DoubleClick(display_, button); }
  void Key(KeySym symbol) { TypeKey(display_, symbol); }

  Display* display_ = nullptr;

 private:
  bool sendsInput_;
};

}  // namespace glpanel::test
