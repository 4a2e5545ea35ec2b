// The palette messages end to end: palette-probe under an Xvfb of the test's
// own, whose two panels have top-level windows of their own. Showing and
// hiding them activates one after the other, and the platform asks each
// panel activated for its palette: the panel's handler runs (and answers 0,
// since the Xvfb's true-colour visuals need no palette, so that no panel
// has one). WM_PALETTECHANGED needs a realization that changes the system
// palette, which no true-colour display makes: the unit tests show that
// path on the recording driver's palette display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "xvfb_server.h"

namespace {

std::vector<std::string> LinesOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(PaletteEndToEnd, EachPanelActivatedByThePlatformIsAskedForItsPalette) {
  glpanel::test::ChildProcess probe(PALETTE_PROBE, {}, {}, true);
  ASSERT_TRUE(probe.Started());
  const auto status = probe.Wait();
  ASSERT_TRUE(status.has_value()) << "palette-probe did not end";
  EXPECT_EQ(*status, 0) << probe.Stderr();
  EXPECT_THAT(LinesOf(probe.Stdout()),
              testing::ElementsAre("show First", "query First answered 0",    //
                                   "show Second", "query Second answered 0",  //
                                   "hide Second", "query First answered 0",   // activation goes back
                                   "done"));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new glpanel::test::XvfbEnvironment);
  return RUN_ALL_TESTS();
}
