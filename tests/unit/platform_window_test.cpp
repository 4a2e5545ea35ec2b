// USER semantics on the recording driver: the messages an API call must
// produce, in order, as a window procedure sees them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "platform_driver.h"
#include "record_driver.h"
#include "winapi.h"

using platform::HandleName;
using platform::Log;
using Lines = std::vector<std::string>;

namespace {

// Turns a message number into the text the expected lines use. A message without a case comes out
// as its decimal number, so a new expectation on a named message needs a case here first.
std::string Name(UINT message) {
  switch (message) {
    case WM_CREATE: return "WM_CREATE";
    case WM_DESTROY: return "WM_DESTROY";
    case WM_NCDESTROY: return "WM_NCDESTROY";
    case WM_MOVE: return "WM_MOVE";
    case WM_SIZE: return "WM_SIZE";
    case WM_PAINT: return "WM_PAINT";
    case WM_ERASEBKGND: return "WM_ERASEBKGND";
    case WM_CLOSE: return "WM_CLOSE";
    case WM_SHOWWINDOW: return "WM_SHOWWINDOW";
    case WM_SETTEXT: return "WM_SETTEXT";
    case WM_ACTIVATE: return "WM_ACTIVATE";
    case WM_SETFOCUS: return "WM_SETFOCUS";
    case WM_KILLFOCUS: return "WM_KILLFOCUS";
    case WM_QUERYNEWPALETTE: return "WM_QUERYNEWPALETTE";
    default: return std::to_string(message);
  }
}

// What the window procedure does besides recording.
struct Behaviour {
  // Returned for WM_CREATE. Setting it to -1 makes the creation fail, which is how
  // CreationFailures drives that path.
  LRESULT createResult = 0;
  bool defaultProcessing = true;  // pass everything else to DefWindowProc
  // Overwritten by each WM_CREATE, so it holds the parameter of the window created last.
  void* createParam = nullptr;
  // Keeps the handle even when creation fails and CreateWindowEx returns null, so that a test can
  // still ask whether the window is gone.
  HWND created = nullptr;
};
// Global because a window procedure is a plain function with no access to the fixture. SetUp
// resets it, so a changed setting does not reach the next test.
Behaviour behaviour;

// Each message goes to the call log as "> hwndN WM_X ...", between the API
// calls that caused it.
LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // HandleName gives names such as hwnd1, numbered in order of creation, which makes the expected
  // lines independent of the real handle values.
  std::string line = "> " + HandleName(hwnd) + " " + Name(message);
  if (message == WM_SIZE) {
    line += " " + std::to_string(LOWORD(lParam)) + "x" + std::to_string(HIWORD(lParam));
  } else if (message == WM_MOVE) {
    // LOWORD and HIWORD are unsigned, while a client origin can lie left of or above zero. Without
    // the casts -5 would be logged as 65531.
    line += " " + std::to_string(static_cast<std::int16_t>(LOWORD(lParam))) + "," +
            std::to_string(static_cast<std::int16_t>(HIWORD(lParam)));
  } else if (message == WM_SHOWWINDOW) {
    line += " " + std::to_string(wParam);
  }
  // Logged before the message is handled, so messages sent from inside DefWindowProc follow the
  // one that caused them: WM_PAINT comes first, then its WM_ERASEBKGND.
  Log().append(line);
  if (message == WM_CREATE) {
    behaviour.created = hwnd;
    // For WM_CREATE lParam points to the CREATESTRUCT, which is valid only during the call, so the
    // parameter is copied out here. WM_CREATE returns from this branch and never reaches
    // DefWindowProc.
    behaviour.createParam = reinterpret_cast<const CREATESTRUCT*>(lParam)->lpCreateParams;
    return behaviour.createResult;
  }
  return behaviour.defaultProcessing ? DefWindowProc(hwnd, message, wParam, lParam) : 0;
}

class PlatformWindowTest : public ::testing::Test {
 protected:
  // Starts a fresh driver session with two classes: Plain, whose windows get common DCs, and
  // Owned, whose windows keep a private one. Neither has a background brush, so an erase stays
  // unanswered unless a test registers a class with one.
  void SetUp() override {
    behaviour = Behaviour{};
    platform::record::Install();
    Register("Plain", 0, nullptr);
    Register("Owned", CS_OWNDC, nullptr);
  }
  void TearDown() override {
    platform::StopDriver();
    Log().enable(false);
  }

  // Registers a class on the current driver. Tests that call Install again must call this again as
  // well, because classes do not survive into the new session.
  static void Register(const char* name, UINT style, HBRUSH background) {
    WNDCLASS wc{};
    wc.style = style;
    wc.lpfnWndProc = RecordingProc;
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    // A failed ASSERT leaves only this helper, not the calling test, which then runs on without
    // the class.
    ASSERT_NE(RegisterClass(&wc), 0);
  }

  // Creates a window from its outer edges, not from a width and height: the default {10, 20, 110,
  // 70} becomes 100 x 50 at 10,20. A parent adds WS_CHILD, and r is then relative to the parent's
  // client area. Without WS_POPUP a top-level window gets the standard frame, leaving a 92 x 23
  // client area.
  static HWND Make(HWND parent = nullptr, DWORD style = WS_VISIBLE, const char* cls = "Plain",
                   RECT r = {10, 20, 110, 70}) {
    return CreateWindowEx(0, cls, "w", style | (parent ? WS_CHILD : 0), r.left, r.top,
                          r.right - r.left, r.bottom - r.top, parent, nullptr, nullptr, nullptr);
  }

  // The messages the window procedures saw since the last call; clears the log.
  static Lines Messages() {
    // The filter keeps the window procedure's lines and leaves out those of API and driver calls;
    // the clear then drops both kinds. Many tests call this just to discard the messages of their
    // setup.
    Lines lines = Log().entriesStartingWith({">"});
    Log().clear();
    return lines;
  }

  // Runs the queue dry the way a message loop would, without blocking.
  static Lines Pump() {
    MSG msg;
    // PeekMessage returns FALSE on an empty queue, where GetMessage would block. The limit of 100
    // matters because a WM_PAINT that is never validated comes back forever.
    for (int guard = 0; guard < 100 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++guard) {
      // PeekMessage reports WM_QUIT as a found message, unlike GetMessage with its zero return, so
      // the loop has to look for it itself.
      if (msg.message == WM_QUIT) {
        Log().append("> quit " + std::to_string(msg.wParam));
        break;
      }
      DispatchMessage(&msg);
    }
    // The result also holds whatever was logged before the pump started.
    // HiddenWindowsCollectNoPaintUntilShown relies on this to see the messages of ShowWindow and
    // of the painting in one list.
    return Messages();
  }
};

TEST_F(PlatformWindowTest, CreationSendsCreateSizeMoveWithTheCreateParam) {
  int param = 0;
  HWND top = CreateWindowEx(0, "Plain", "top", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200, nullptr,
                            nullptr, nullptr, &param);
  HWND child = Make(top, 0, "Plain", {5, 6, 55, 46});
  ASSERT_NE(top, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(behaviour.createParam, nullptr);  // the child's
  // A child hears its size and place at once; an overlapped top-level window
  // when it is first shown. Its client area lies inside the standard frame;
  // WM_MOVE carries where the client area starts.
  EXPECT_EQ(Messages(), (Lines{"> hwnd1 WM_CREATE", "> hwnd2 WM_CREATE", "> hwnd2 WM_SIZE 50x40",
                               "> hwnd2 WM_MOVE 5,6"}));
  // SW_SHOWNA shows without activating, which is why no activation or focus messages follow, in
  // contrast to SW_SHOW.
  ShowWindow(top, SW_SHOWNA);
  // The standard frame takes 4 pixels at the left, right and bottom and 23 at the top. A 300 x 200
  // window at 10,20 therefore has a client area of 300 - 8 = 292 by 200 - 27 = 173, starting at
  // 14,43.
  EXPECT_EQ(Messages(), (Lines{"> hwnd1 WM_SHOWWINDOW 1", "> hwnd1 WM_SIZE 292x173", "> hwnd1 WM_MOVE 14,43"}));
  // Size and place were reported at the first showing and have not changed since, so hiding and
  // showing again sends just the two WM_SHOWWINDOW messages.
  ShowWindow(top, SW_HIDE);
  ShowWindow(top, SW_SHOWNA);
  EXPECT_EQ(Messages(), (Lines{"> hwnd1 WM_SHOWWINDOW 0", "> hwnd1 WM_SHOWWINDOW 1"}));
  EXPECT_EQ(GetParent(child), top);
  RECT rect;
  // The child's place 5,6 counts from the parent's client origin 14,43, which gives 19,49 on the
  // screen. GetClientRect below starts at 0,0 instead.
  ASSERT_TRUE(GetWindowRect(child, &rect));  // on the screen
  EXPECT_EQ((std::vector<LONG>{rect.left, rect.top, rect.right, rect.bottom}),
            (std::vector<LONG>{19, 49, 69, 89}));
  ASSERT_TRUE(GetClientRect(child, &rect));
  EXPECT_EQ((std::vector<LONG>{rect.left, rect.top, rect.right, rect.bottom}),
            (std::vector<LONG>{0, 0, 50, 40}));

  Make(nullptr, 0);
  // The earlier check saw the child's null, so this is where a real parameter is followed through
  // to the window procedure.
  CreateWindowEx(0, "Plain", "p", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, &param);
  EXPECT_EQ(behaviour.createParam, &param);
}

// The standard frame, applied by the core whatever the driver: which windows
// get it, and the client rectangle it leaves.
TEST_F(PlatformWindowTest, TopLevelWindowsHaveTheStandardFrame) {
  HWND parent = Make();
  const struct Case {
    const char* name;
    DWORD style;
    bool child;
    LONG width, height;
    // The frame costs 8 in width and 27 in height: 870 x 500 leaves 862 x 473. Zero style bits
    // mean an overlapped window, which has the frame; a bare popup and a child do not. In the last
    // case 6 - 8 and 20 - 27 would be negative, so the client area stops at zero.
    RECT client;
  } cases[] = {
      {"overlapped window", WS_OVERLAPPEDWINDOW, false, 870, 500, {0, 0, 862, 473}},
      {"no style bits", 0, false, 870, 500, {0, 0, 862, 473}},
      {"popup", WS_POPUP, false, 870, 500, {0, 0, 870, 500}},
      {"popup with caption", WS_POPUP | WS_CAPTION, false, 870, 500, {0, 0, 862, 473}},
      {"popup with thick frame", WS_POPUP | WS_THICKFRAME, false, 870, 500, {0, 0, 862, 473}},
      {"child", WS_OVERLAPPEDWINDOW, true, 870, 500, {0, 0, 870, 500}},
      {"smaller than the frame", 0, false, 6, 20, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND hwnd = Make(c.child ? parent : nullptr, c.style, "Plain", {30, 40, 30 + c.width, 40 + c.height});
    ASSERT_NE(hwnd, nullptr);
    RECT client;
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    EXPECT_EQ((std::vector<LONG>{client.left, client.top, client.right, client.bottom}),
              (std::vector<LONG>{c.client.left, c.client.top, c.client.right, c.client.bottom}));
    DestroyWindow(hwnd);
  }
}

// Uses plain TEST because rectangle arithmetic works without a driver or a window.
TEST(RectangleTest, IntersectUnionAndEmpty) {
  using R = std::vector<LONG>;
  // RECT has no comparison operator, so the edges go into a vector, which also prints readably
  // when a check fails.
  auto v = [](const RECT& r) { return R{r.left, r.top, r.right, r.bottom}; };
  const struct Case {
    RECT a, b;
    BOOL overlaps;
    R intersection;
    BOOL nonEmptyUnion;
    R unionOf;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, TRUE, {5, 5, 10, 10}, TRUE, {0, 0, 20, 20}},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, FALSE, {0, 0, 0, 0}, TRUE, {0, 0, 20, 10}},  // touching edges
      {{0, 0, 10, 10}, {3, 3, 3, 8}, FALSE, {0, 0, 0, 0}, TRUE, {0, 0, 10, 10}},    // an empty one counts for nothing
      {{5, 5, 1, 1}, {7, 7, 7, 7}, FALSE, {0, 0, 0, 0}, FALSE, {0, 0, 0, 0}},       // both empty (one inverted)
  };
  for (const Case& c : cases) {
    // Starts at -1 so that the zeros expected for an empty result prove that the call wrote them,
    // even when it returned FALSE.
    RECT result{-1, -1, -1, -1};
    EXPECT_EQ(IntersectRect(&result, &c.a, &c.b), c.overlaps);
    EXPECT_EQ(v(result), c.intersection);
    EXPECT_EQ(UnionRect(&result, &c.a, &c.b), c.nonEmptyUnion);
    EXPECT_EQ(v(result), c.unionOf);
    RECT inPlace = c.a;  // the result may be one of the inputs
    // An implementation that wrote the result's edges before it had read both inputs would go
    // wrong here.
    UnionRect(&inPlace, &inPlace, &c.b);
    EXPECT_EQ(v(inPlace), c.unionOf);
  }
  // Zero height is enough to be empty, whatever the width.
  const RECT flat{0, 0, 10, 0};
  EXPECT_TRUE(IsRectEmpty(&flat));
  const RECT one{0, 0, 1, 1};
  EXPECT_FALSE(IsRectEmpty(&one));
}

TEST_F(PlatformWindowTest, CreationFailures) {
  EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                           nullptr),
            nullptr);
  // WS_CHILD without a parent is refused before a window procedure is called, as is an unknown
  // class, so the log stays empty.
  EXPECT_EQ(CreateWindowEx(0, "Plain", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                           nullptr),
            nullptr);
  EXPECT_TRUE(Messages().empty());

  // WM_CREATE answering -1 ends the window with the usual destruction messages.
  behaviour.createResult = -1;
  EXPECT_EQ(Make(), nullptr);
  // Make asks for a visible window, yet no show, size or activation message appears: the refusal
  // takes effect before the window is shown.
  EXPECT_EQ(Messages(), (Lines{"> hwnd1 WM_CREATE", "> hwnd1 WM_DESTROY", "> hwnd1 WM_NCDESTROY"}));
  EXPECT_FALSE(IsWindow(behaviour.created));
}

TEST_F(PlatformWindowTest, DestroySendsDestroyParentsFirstAndNcDestroyChildrenFirst) {
  HWND parent = Make();
  HWND first = Make(parent);
  HWND grandchild = Make(first);
  HWND second = Make(parent);
  // The tree is hwnd1 over hwnd2, hwnd4 and hwnd5, with hwnd3 under hwnd2. The numbers follow
  // creation order, so the grandchild comes before the second child.
  HDC privateDC = GetDC(Make(parent, WS_VISIBLE, "Owned"));
  Messages();

  ASSERT_TRUE(DestroyWindow(parent));
  // The active window hands activation on (to none here) while it is whole.
  EXPECT_EQ(Messages(), (Lines{"> hwnd1 WM_ACTIVATE", "> hwnd1 WM_KILLFOCUS", "> hwnd1 WM_DESTROY", "> hwnd2 WM_DESTROY", "> hwnd3 WM_DESTROY",
                               "> hwnd4 WM_DESTROY", "> hwnd5 WM_DESTROY",
                               "> hwnd3 WM_NCDESTROY", "> hwnd2 WM_NCDESTROY",
                               "> hwnd4 WM_NCDESTROY", "> hwnd5 WM_NCDESTROY",
                               "> hwnd1 WM_NCDESTROY"}));
  for (HWND gone : {parent, first, grandchild, second}) EXPECT_FALSE(IsWindow(gone));
  // The private DC was never released; it ends together with its window.
  EXPECT_EQ(WindowFromDC(privateDC), nullptr);
  EXPECT_FALSE(DestroyWindow(parent));
}

TEST_F(PlatformWindowTest, CloseRequestFromTheWindowSystemDestroysThroughDefWindowProc) {
  HWND hwnd = Make();
  Messages();
  platform::NotifyCloseRequested(hwnd);
  EXPECT_TRUE(IsWindow(hwnd));  // only posted
  // Dispatching WM_CLOSE hands it to DefWindowProc, which destroys the window, so the remaining
  // messages are sent from inside that one dispatch.
  EXPECT_EQ(Pump(), (Lines{"> hwnd1 WM_CLOSE", "> hwnd1 WM_ACTIVATE", "> hwnd1 WM_KILLFOCUS", "> hwnd1 WM_DESTROY",
                           "> hwnd1 WM_NCDESTROY"}));
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(PlatformWindowTest, PaintIsSynthesizedOnlyWithAnEmptyQueueAndWhileInvalid) {
  HWND parent = Make();
  HWND child = Make(parent);
  Messages();
  PostMessage(child, WM_USER, 0, 0);

  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER);  // posted messages come before paints
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER);

  // Parents paint before children; a paint that does not validate repeats.
  behaviour.defaultProcessing = false;
  for (int i = 0; i < 2; ++i) {
    // PM_REMOVE does not use up a WM_PAINT, since it stands for an invalid region rather than a
    // queued entry. Nothing is dispatched here, so the parent stays invalid and is offered twice,
    // ahead of the child.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, parent);
    EXPECT_EQ(msg.message, WM_PAINT);
  }
  behaviour.defaultProcessing = true;
  // DefWindowProc answers WM_PAINT by beginning and ending a paint. That sends the erase and
  // validates the window, so each window paints once and the pump ends.
  EXPECT_EQ(Pump(), (Lines{"> hwnd1 WM_PAINT", "> hwnd1 WM_ERASEBKGND", "> hwnd2 WM_PAINT",
                           "> hwnd2 WM_ERASEBKGND"}));
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));

  // Validating by hand removes the paint as well.
  InvalidateRect(child, nullptr, FALSE);
  ValidateRect(child, nullptr);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(PlatformWindowTest, HiddenWindowsCollectNoPaintUntilShown) {
  HWND parent = Make(nullptr, 0);
  HWND child = Make(parent);
  InvalidateRect(parent, nullptr, TRUE);
  InvalidateRect(child, nullptr, TRUE);
  Messages();
  EXPECT_FALSE(IsWindowVisible(child));  // its parent is hidden
  EXPECT_TRUE(Pump().empty());

  // ShowWindow returns whether the window was visible before the call, not whether it succeeded:
  // FALSE here, TRUE for the hide below.
  EXPECT_FALSE(ShowWindow(parent, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(child));
  // SW_SHOW activates the window and gives it the focus before the first size and move are
  // reported. The invalidations made while hidden produced nothing, yet once shown both windows
  // paint, parent first.
  EXPECT_EQ(Pump(), (Lines{"> hwnd1 WM_SHOWWINDOW 1", "> hwnd1 WM_QUERYNEWPALETTE", "> hwnd1 WM_ACTIVATE",
                           "> hwnd1 WM_SETFOCUS", "> hwnd1 WM_SIZE 92x23", "> hwnd1 WM_MOVE 14,43",
                           "> hwnd1 WM_PAINT", "> hwnd1 WM_ERASEBKGND", "> hwnd2 WM_PAINT", "> hwnd2 WM_ERASEBKGND"}));
  EXPECT_TRUE(ShowWindow(parent, SW_HIDE));
  EXPECT_EQ(Messages(), (Lines{"> hwnd1 WM_SHOWWINDOW 0", "> hwnd1 WM_ACTIVATE", "> hwnd1 WM_KILLFOCUS"}));
}

TEST_F(PlatformWindowTest, QuitArrivesOnceThePostedMessagesAreDrained) {
  HWND hwnd = Make();  // invalid too: a pending paint must not hold the quit back
  Messages();
  PostMessage(hwnd, WM_USER, 0, 0);
  // Posted between the two user messages but received after both, because the quit waits until no
  // posted message is left.
  PostQuitMessage(3);
  PostMessage(hwnd, WM_USER + 1, 0, 0);

  MSG msg;
  std::vector<UINT> received;
  BOOL result;
  while ((result = GetMessage(&msg, nullptr, 0, 0)) > 0) received.push_back(msg.message);
  // GetMessage returns 0 for WM_QUIT and -1 on an error. The loop stops on both, so this check
  // tells them apart.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(received, (std::vector<UINT>{WM_USER, WM_USER + 1}));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  // The quit is delivered once; the paint still waits.
  ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, WM_PAINT);
}

TEST_F(PlatformWindowTest, QuitComesWhateverTheFilterOnceNoMatchingPostedMessageIsLeft) {
  HWND hwnd = Make();
  SetFocus(hwnd);
  // Removes the paint pending since creation, so that the order below concerns posted messages,
  // the quit and input alone.
  ValidateRect(hwnd, nullptr);
  PostMessage(hwnd, WM_USER, 0, 0);
  PostMessage(hwnd, WM_USER + 1, 0, 0);
  PostQuitMessage(6);
  platform::NotifyKey(hwnd, 'Q', 0x10, true, 0, 0, 0);

  MSG msg;
  std::vector<UINT> received;
  // Takes one message that must be there and notes its number; msg keeps the details for the
  // checks that follow a call.
  const auto take = [&](HWND window, UINT first, UINT last, UINT remove) {
    EXPECT_TRUE(PeekMessage(&msg, window, first, last, remove));
    received.push_back(msg.message);
  };
  // The filter passes over the older WM_USER, which stays queued.
  take(nullptr, WM_USER + 1, WM_USER + 1, PM_REMOVE);
  // No posted message the filter matches is left: the quit, whatever the
  // filter and window; only looked at, it stays.
  take(nullptr, WM_USER + 1, WM_USER + 1, PM_NOREMOVE);
  EXPECT_EQ(msg.wParam, 6u);
  // A key press that matches this filter is waiting, yet the quit still comes first, and PM_REMOVE
  // now takes it away.
  take(hwnd, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE);
  // What the filter passed over comes next, then the input the quit went before.
  take(nullptr, 0, 0, PM_REMOVE);
  take(nullptr, 0, 0, PM_REMOVE);
  EXPECT_EQ(received, (std::vector<UINT>{WM_USER + 1, WM_QUIT, WM_QUIT, WM_USER, WM_KEYDOWN}));
}

TEST_F(PlatformWindowTest, AClipChildrenWindowPaintsAroundItsVisibleChildren) {
  struct Case {
    const char* name;
    std::vector<RECT> children;  // in a 100 x 50 client area
    // rcPaint is the bounding box of what the children leave uncovered. A hole in the middle does
    // not shrink it, while a child at 0,0,50,50 moves its left edge to 50.
    std::vector<LONG> paint;     // rcPaint
    Lines erase;                 // what BeginPaint sends
  };
  const Case cases[] = {
      {"none", {}, {0, 0, 100, 50}, {"> hwnd1 WM_ERASEBKGND"}},
      {"the left half covered", {{0, 0, 50, 50}}, {50, 0, 100, 50}, {"> hwnd1 WM_ERASEBKGND"}},
      {"a hole in the middle", {{40, 20, 60, 30}}, {0, 0, 100, 50}, {"> hwnd1 WM_ERASEBKGND"}},
      {"two children leave a strip", {{0, 0, 100, 20}, {0, 30, 100, 50}}, {0, 20, 100, 30},
       {"> hwnd1 WM_ERASEBKGND"}},
      // Nothing of its own shows: nothing to erase, and fErase says so.
      {"covered whole", {{-5, -5, 120, 60}}, {0, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each case starts the numbering again, so the parent is hwnd1 every time.
    platform::record::Install();
    Register("Plain", 0, nullptr);
    // WS_POPUP without a caption or thick frame has no standard frame, so the client area is the
    // full 100 x 50.
    HWND parent = Make(nullptr, WS_VISIBLE | WS_POPUP | WS_CLIPCHILDREN, "Plain", {0, 0, 100, 50});
    for (const RECT& r : c.children) Make(parent, WS_VISIBLE, "Plain", r);
    // Clears what creation left invalid, so that the paint comes from the one InvalidateRect with
    // erase below.
    ValidateRect(parent, nullptr);
    InvalidateRect(parent, nullptr, TRUE);
    Messages();
    PAINTSTRUCT ps;
    ASSERT_TRUE(BeginPaint(parent, &ps));
    EXPECT_EQ(Messages(), c.erase);
    EXPECT_TRUE(ps.fErase);  // the plain class has no brush
    EXPECT_EQ((std::vector<LONG>{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right,
                                 ps.rcPaint.bottom}),
              c.paint);
    EndPaint(parent, &ps);
  }
}

TEST_F(PlatformWindowTest, AnEraseAnsweredInsideTheCallIsNotAskedForAgain) {
  for (const bool brushed : {true, false}) {
    SCOPED_TRACE(brushed ? "a class brush answers the erase" : "nobody answers the erase");
    platform::record::Install();
    // CS_HREDRAW and CS_VREDRAW make a change of width or height invalidate the whole client area,
    // not just the newly exposed part.
    Register("Sized", CS_HREDRAW | CS_VREDRAW, brushed ? CreateSolidBrush(RGB(1, 2, 3)) : nullptr);
    HWND hwnd = Make(nullptr, WS_VISIBLE | WS_POPUP, "Sized");
    ValidateRect(hwnd, nullptr);
    Messages();
    ASSERT_TRUE(SetWindowPos(hwnd, nullptr, 0, 0, 120, 60, SWP_NOMOVE | SWP_NOZORDER));
    // The erase is sent during SetWindowPos, ahead of WM_SIZE, so the BeginPaint below has none
    // left to send.
    EXPECT_EQ(Messages(), (Lines{"> hwnd1 WM_ERASEBKGND", "> hwnd1 WM_SIZE 120x60"}));
    PAINTSTRUCT ps;
    ASSERT_TRUE(BeginPaint(hwnd, &ps));
    EXPECT_EQ(Messages(), Lines{});
    // fErase tells the painter whether the background is still its job. With no brush that remains
    // TRUE, even though WM_ERASEBKGND is not sent a second time.
    EXPECT_EQ(ps.fErase, brushed ? FALSE : TRUE);
    EndPaint(hwnd, &ps);
  }
}

TEST_F(PlatformWindowTest, BeginPaintErasesOnlyWhenAskedAndCoversTheInvalidBounds) {
  struct Case {
    const char* name;
    bool background;
    BOOL erase;
    BOOL expectedFErase;
    Lines expected;
  };
  const Case cases[] = {
      {"erased by the class brush", true, TRUE, FALSE, {"> hwnd1 WM_ERASEBKGND"}},
      {"no brush: the caller must erase", false, TRUE, TRUE, {"> hwnd1 WM_ERASEBKGND"}},
      {"no erase asked", true, FALSE, FALSE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::record::Install();
    Register("Brushed", 0, c.background ? CreateSolidBrush(RGB(1, 2, 3)) : nullptr);
    HWND hwnd = Make(nullptr, WS_VISIBLE, "Brushed", {10, 20, 110, 120});  // a 92 x 73 client area
    ValidateRect(hwnd, nullptr);
    const RECT a{2, 3, 10, 10};
    const RECT b{20, 5, 30, 40};
    InvalidateRect(hwnd, &a, FALSE);
    // The first rectangle asks for no erase, so this call alone decides. One request is enough to
    // erase at the next BeginPaint.
    InvalidateRect(hwnd, &b, c.erase);
    Messages();

    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    ASSERT_NE(hdc, nullptr);
    EXPECT_EQ(Messages(), c.expected);
    EXPECT_EQ(ps.hdc, hdc);
    EXPECT_EQ(ps.fErase, c.expectedFErase);
    // The bounding box of {2, 3, 10, 10} and {20, 5, 30, 40} takes the smallest left and top and
    // the largest right and bottom.
    EXPECT_EQ((std::vector<LONG>{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right,
                                 ps.rcPaint.bottom}),
              (std::vector<LONG>{2, 3, 30, 40}));
    EXPECT_TRUE(EndPaint(hwnd, &ps));
    EXPECT_EQ(WindowFromDC(hdc), nullptr);  // a common DC, released
    MSG msg;
    // BeginPaint has validated the region, so no further WM_PAINT is produced.
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
  }
}

TEST_F(PlatformWindowTest, MovingAndSizingSendOnlyWhatChanged) {
  struct Case {
    const char* name;
    // Outer position and size, as passed to SetWindowPos; bounds below is the outer rectangle
    // expected afterwards.
    int x, y, cx, cy;
    UINT flags;
    Lines expected;
    RECT bounds;
  };
  const Case cases[] = {
      // WM_MOVE carries the client area's origin: inside the standard frame.
      {"move", 1, 2, 100, 50, 0, {"> hwnd1 WM_MOVE 5,25"}, {1, 2, 101, 52}},
      // WM_SIZE carries the client size: the outer size less the standard frame.
      {"size", 10, 20, 30, 40, 0, {"> hwnd1 WM_SIZE 22x13"}, {10, 20, 40, 60}},
      {"both", 1, 2, 30, 40, 0, {"> hwnd1 WM_MOVE 5,25", "> hwnd1 WM_SIZE 22x13"}, {1, 2, 31, 42}},
      {"SWP_NOMOVE", 1, 2, 30, 40, SWP_NOMOVE, {"> hwnd1 WM_SIZE 22x13"}, {10, 20, 40, 60}},
      {"SWP_NOSIZE", 1, 2, 30, 40, SWP_NOSIZE, {"> hwnd1 WM_MOVE 5,25"}, {1, 2, 101, 52}},
      {"unchanged", 10, 20, 100, 50, 0, {}, {10, 20, 110, 70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::record::Install();
    Register("Plain", 0, nullptr);
    // Even a hidden window hears of moves and sizes made through SetWindowPos. When both change,
    // WM_MOVE comes first, the reverse of the order at creation.
    HWND hwnd = Make(nullptr, 0);
    Messages();
    // SWP_NOZORDER makes the null second argument irrelevant, so no case touches the stacking
    // order.
    ASSERT_TRUE(SetWindowPos(hwnd, nullptr, c.x, c.y, c.cx, c.cy, c.flags | SWP_NOZORDER));
    EXPECT_EQ(Messages(), c.expected);
    RECT r;
    GetWindowRect(hwnd, &r);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
              (std::vector<LONG>{c.bounds.left, c.bounds.top, c.bounds.right, c.bounds.bottom}));
  }
}

TEST_F(PlatformWindowTest, WindowSystemReportsUpdateTheWindowWithoutCallingBack) {
  HWND hwnd = Make();
  // Leaves nothing invalid, so that the paint rectangle below can only come from the growth.
  ValidateRect(hwnd, nullptr);
  Messages();
  platform::NotifyBoundsChanged(hwnd, RECT{0, 0, 100, 80});
  EXPECT_EQ(Messages(), (Lines{"> hwnd1 WM_MOVE 4,23", "> hwnd1 WM_SIZE 92x53"}));
  // Growing exposes the new strip only (client areas inside the standard frame).
  PAINTSTRUCT ps;
  BeginPaint(hwnd, &ps);
  EndPaint(hwnd, &ps);
  // The client area grows from 92 x 23 to 92 x 53, so the new part runs from row 23 to row 53 at
  // full width.
  EXPECT_EQ((std::vector<LONG>{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right,
                               ps.rcPaint.bottom}),
            (std::vector<LONG>{0, 23, 92, 53}));

  const RECT exposed{5, 5, 15, 15};
  platform::NotifyExposed(hwnd, exposed);
  Messages();
  EXPECT_EQ(Pump(), (Lines{"> hwnd1 WM_PAINT", "> hwnd1 WM_ERASEBKGND"}));
}

TEST_F(PlatformWindowTest, OwnDCClassesKeepOneDCWhileOthersGetAFreshOneEachTime) {
  HWND owned = Make(nullptr, WS_VISIBLE, "Owned");
  HWND plain = Make();
  HDC privateDC = GetDC(owned);
  EXPECT_EQ(GetDC(owned), privateDC);
  // The call still reports success with 1, although the private DC stays in use.
  EXPECT_EQ(ReleaseDC(owned, privateDC), 1);
  EXPECT_EQ(GetDC(owned), privateDC);  // releasing a private DC does nothing
  PAINTSTRUCT ps;
  EXPECT_EQ(BeginPaint(owned, &ps), privateDC);
  EndPaint(owned, &ps);
  EXPECT_EQ(WindowFromDC(privateDC), owned);

  HDC first = GetDC(plain);
  // Two common DCs can be out for the same window at once. Releasing the first leaves the second
  // working, and releasing the first again returns 0.
  HDC second = GetDC(plain);
  EXPECT_NE(first, second);
  EXPECT_EQ(WindowFromDC(first), plain);
  EXPECT_EQ(ReleaseDC(plain, first), 1);
  EXPECT_EQ(WindowFromDC(first), nullptr);
  EXPECT_EQ(ReleaseDC(plain, first), 0);
  EXPECT_EQ(WindowFromDC(second), plain);
}

// A handle outlives its object, comes from an earlier driver's session or is
// of another kind: every call fails cleanly.
TEST_F(PlatformWindowTest, StaleAndForeignHandlesFailCleanly) {
  HWND destroyed = Make();
  HWND fromEarlierSession = Make();
  HDC dc = GetDC(fromEarlierSession);
  HBRUSH brush = CreateSolidBrush(0);
  DestroyWindow(destroyed);
  // Ends the session the handles above belong to. The window, DC and brush that were never
  // destroyed go stale with it.
  platform::record::Install();
  Register("Plain", 0, nullptr);
  HWND alive = Make();  // "hwnd1" again, but not the old hwnd1
  // Names start again with each session, so equal names do not mean equal handles. The loop below
  // shows the old value is refused although a live hwnd1 exists.
  EXPECT_EQ(HandleName(alive), HandleName(destroyed));
  // A live handle of the wrong kind: the value is known to the driver, but it names a DC and must
  // not pass for a window.
  HWND wrongKind = reinterpret_cast<HWND>(GetDC(alive));
  RECT r{0, 0, 1, 1};
  MSG msg{};
  for (HWND stale : {destroyed, fromEarlierSession, wrongKind,
                     reinterpret_cast<HWND>(std::uintptr_t{0x1234})}) {
    SCOPED_TRACE(HandleName(stale));
    EXPECT_FALSE(IsWindow(stale));
    EXPECT_FALSE(DestroyWindow(stale));
    EXPECT_EQ(SendMessage(stale, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessage(stale, WM_USER, 0, 0));
    EXPECT_FALSE(ShowWindow(stale, SW_SHOW));
    EXPECT_FALSE(SetWindowPos(stale, nullptr, 0, 0, 1, 1, 0));
    EXPECT_FALSE(GetClientRect(stale, &r));
    EXPECT_FALSE(InvalidateRect(stale, nullptr, TRUE));
    EXPECT_FALSE(UpdateWindow(stale));
    EXPECT_EQ(GetDC(stale), nullptr);
    EXPECT_EQ(GetWindowLongPtr(stale, GWLP_USERDATA), 0);
    // DispatchMessage takes its target from the message, so a stale window can also arrive this
    // way.
    msg.hwnd = stale;
    msg.message = WM_PAINT;
    EXPECT_EQ(DispatchMessage(&msg), 0);
  }
  EXPECT_EQ(ReleaseDC(fromEarlierSession, dc), 0);
  // The DC is live and the brush is stale; one bad handle is enough for the call to fail.
  EXPECT_EQ(FillRect(GetDC(alive), &r, brush), 0);
  EXPECT_FALSE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(dc));
}

TEST_F(PlatformWindowTest, WithoutADriverEverythingFailsCleanly) {
  HWND hwnd = Make();
  // TearDown stops the driver again after this test, so StopDriver must also bear being called
  // when none is installed.
  platform::StopDriver();
  EXPECT_EQ(platform::CurrentDriver(), nullptr);
  WNDCLASS wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = "Late";
  EXPECT_EQ(RegisterClass(&wc), 0);
  EXPECT_EQ(Make(), nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(GetDC(nullptr), nullptr);
  EXPECT_EQ(CreateSolidBrush(0), nullptr);
  EXPECT_FALSE(PostMessage(nullptr, WM_USER, 0, 0));
  MSG msg;
  // An error is -1, not 0, so a loop that tests only for a nonzero result would not end here.
  EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), -1);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(MessageBox(nullptr, "text", "caption", MB_OK), 0);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0u);
  EXPECT_FALSE(wglMakeCurrent(nullptr, nullptr));
}

TEST_F(PlatformWindowTest, ClassesAreRegisteredOnceAndKeptWhileWindowsUseThem) {
  WNDCLASS wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = "plain";  // class names ignore case
  // Refused as a duplicate of the Plain class from SetUp, since the two names differ only in case.
  EXPECT_EQ(RegisterClass(&wc), 0);
  ASSERT_TRUE(GetClassInfo(nullptr, "PLAIN", &wc));
  EXPECT_EQ(wc.lpfnWndProc, &RecordingProc);
  HWND hwnd = Make();
  // A class cannot go while one of its windows exists; once the window is destroyed the same call
  // succeeds.
  EXPECT_FALSE(UnregisterClass("Plain", nullptr));
  DestroyWindow(hwnd);
  EXPECT_TRUE(UnregisterClass("Plain", nullptr));
  EXPECT_FALSE(GetClassInfo(nullptr, "Plain", &wc));
}

TEST_F(PlatformWindowTest, DriverDefaults) {
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(240, 240, 240));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
  // The recording driver answers by itself, so the test does not wait for a user.
  EXPECT_EQ(MessageBox(nullptr, "text", "caption", MB_ICONERROR), IDOK);
  HWND hwnd = Make();
  // SetWindowLongPtr returns the previous value, which is 0 for a new window, so 0 does not mean
  // failure here.
  EXPECT_EQ(SetWindowLongPtr(hwnd, GWLP_USERDATA, 42), 0);
  EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_USERDATA), 42);
  Messages();
  EXPECT_TRUE(SetWindowText(hwnd, "title"));
  // WM_SETTEXT is sent, not posted, so it is in the log without a pump.
  EXPECT_EQ(Messages(), (Lines{"> hwnd1 WM_SETTEXT"}));
}

}  // namespace
