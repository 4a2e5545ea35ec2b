// What GetMessage waits for, on the headless driver (the table is shared with
// the recording and X11 drivers' tests: message_wait_cases.h).
#include <gtest/gtest.h>

#include "headless_driver.h"
#include "message_wait_cases.h"
#include "platform_driver.h"

namespace {

using glpanel::test::MessageWaitCase;

class HeadlessMessageWaitTest : public ::testing::TestWithParam<MessageWaitCase> {
 protected:
  void SetUp() override {
    std::string error;
    std::unique_ptr<platform::Driver> driver = platform::headless::Open(&error);
    ASSERT_TRUE(driver) << error;
    platform::InstallDriver(std::move(driver));
  }
  void TearDown() override { platform::StopDriver(); }
};

TEST_P(HeadlessMessageWaitTest, GetMessageWaitsForWhatCanStillCome) {
  glpanel::test::RunMessageWaitCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadlessMessageWaitTest,
                         ::testing::ValuesIn(glpanel::test::MessageWaitCases()),
                         glpanel::test::MessageWaitCaseName);

}  // namespace
