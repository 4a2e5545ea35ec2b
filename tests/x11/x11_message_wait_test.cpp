// What GetMessage waits for, on the X11 driver (the table is shared with the
// recording and headless drivers' tests: message_wait_cases.h).
#include <gtest/gtest.h>

#include "message_wait_cases.h"
#include "platform_driver.h"
#include "x11_driver.h"

namespace {

using glpanel::test::MessageWaitCase;

class X11MessageWaitTest : public ::testing::TestWithParam<MessageWaitCase> {
 protected:
  void SetUp() override {
    std::string error;
    std::unique_ptr<platform::Driver> driver = platform::x11::Open(&error);
    ASSERT_TRUE(driver) << error;
    platform::InstallDriver(std::move(driver));
  }
  void TearDown() override { platform::StopDriver(); }
};

TEST_P(X11MessageWaitTest, GetMessageWaitsForWhatCanStillCome) { glpanel::test::RunMessageWaitCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, X11MessageWaitTest, ::testing::ValuesIn(glpanel::test::MessageWaitCases()),
                         glpanel::test::MessageWaitCaseName);

}  // namespace
