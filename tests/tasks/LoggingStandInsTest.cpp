// Tests the task manager's logging sinks and abort flag at start.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "taskmanager/src/NSLogger.h"
#include "videotools/api/VDFactory.h"
#include "videotools/core/VDLogging.h"

namespace {

// Before main runs, the global sink is already the NSLogger.
TEST(TaskLogging, NSLoggerIsTheSecondSinkBeforeMain) {
  EXPECT_EQ(g_globalLogger.load(), getNSLogger());

  VDStringLogger own(1000);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Logging to own also reaches the global sink. Only the last 16 bytes of stderr are compared,
  // because the sink puts a prefix before the message.
  DoLog(&own).log("clip %d scanned", 7);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");  // the second sink replaces standard output
  EXPECT_STREQ(own.getString(), "clip 7 scanned\n");
  ASSERT_GE(err.size(), 16u);
  EXPECT_EQ(err.substr(err.size() - 16), " clip 7 scanned\n");
}

TEST(TaskLogging, StringLoggerFactoryClearsTheAbort) {
  // Sets the abort flag first, so the check proves createStringLogger clears it.
  setGlobalUserAbort();
  std::unique_ptr<VDStringLogger> logger(createStringLogger(1000));
  EXPECT_FALSE(g_userAbort);
  EXPECT_FALSE(logger->getUserAbort());
  logger->log("x");
  EXPECT_STREQ(logger->getString(), "x\n");
}

TEST(TaskLogging, ExtractionCutoffStartsAtZero) {
  EXPECT_EQ(extractionCutoffMs.load(), 0);
  setExtractionCutoff(1500);
  EXPECT_EQ(extractionCutoffMs.load(), 1500);
  // Resets the cutoff to zero for the tests that follow.
  setExtractionCutoff(0);
}

}  // namespace
