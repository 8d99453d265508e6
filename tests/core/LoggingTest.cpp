// Tests: where logged lines go, line limits, progress and abort flags, string and file loggers, the timers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "videotools/core/VDLogging.h"

namespace {

// Records every line it is given.
class RecordingLogger : public VDLogger {
 public:
  // Keeps each text as its own entry, exactly as received, so tests can compare whole lines and
  // see that the logger adds no newline to what a sink gets.
  void log(const char* text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// Installs a second sink for the test's lifetime.
struct SecondSink {
  // While one exists, g_globalLogger points at this sink. The destructor sets it to nullptr rather
  // than to any earlier value, so only one may exist at a time.
  RecordingLogger sink;
  SecondSink() { g_globalLogger = &sink; }
  ~SecondSink() { g_globalLogger = nullptr; }
};

// A VDLogging with no sink must print nothing and forward nothing, even debug output while
// g_verbose is on.
TEST(Logging, ObjectWithoutSinkLogsNothingAnywhere) {
  SecondSink second;
  VDLogging silent;
  testing::internal::CaptureStdout();
  silent.log("hello %d", 1);
  // g_verbose is switched back off at once, so later tests, such as the debug line at 44, run with
  // it off.
  g_verbose = true;
  silent.debug("debug");
  g_verbose = false;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(second.sink.lines.empty());
}

// With no second sink installed, the formatted line reaches the sink without a newline and stdout
// with one. Debug output stays hidden while g_verbose is off.
TEST(Logging, LineGoesToSinkThenStdoutWithoutSecondSink) {
  RecordingLogger sink;
  VDLogging object(&sink);
  testing::internal::CaptureStdout();
  object.log("value %d", 42);
  object.debug("not shown while verbose is off");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "value 42\n");
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0], "value 42");
}

TEST(Logging, SecondSinkReplacesStdoutAndTextIsNotReformatted) {
  SecondSink second;
  RecordingLogger sink;
  testing::internal::CaptureStdout();
  // The text is passed as the argument of "%s", so its percent signs are never read as a format.
  // Both sinks must receive it unchanged.
  vdlog(&sink, "%s", "100% %s %n");  // outside text must reach the sinks verbatim
  // The std::string overload takes the text as it is, with no formatting step.
  DoLog(&sink).log(std::string("50% %d"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"100% %s %n", "50% %d"}));
  EXPECT_EQ(second.sink.lines, sink.lines);
}

// 30000 characters overflow the line buffer. The stored line keeps kLineSize - 1 of them, which
// leaves one byte for the terminator.
TEST(Logging, OverlongLineIsCutToBuffer) {
  RecordingLogger sink;
  VDLogging object(&sink);
  std::string big(30000, 'x');
  testing::internal::CaptureStdout();
  object.log("%s", big.c_str());
  // Capture is ended only to restore stdout; what was captured is not checked.
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0].size(), static_cast<size_t>(VDLogging::kLineSize - 1));
}

TEST(Logging, Percentage) {
  RecordingLogger sink;
  // A total of zero gives -1 in both the int and the unsigned long long overloads. 1 of 3 gives
  // 33.33…
  sink.setPercentage(5, 0);
  EXPECT_EQ(sink.getPercentage(), -1.0);
  sink.setPercentage(7ULL, 0ULL);
  EXPECT_EQ(sink.getPercentage(), -1.0);
  sink.setPercentage(1, 3);
  EXPECT_DOUBLE_EQ(sink.getPercentage(), 100.0 / 3.0);
  // -1 widens with its sign to 2^64 - 1 before the division.
  sink.setPercentage(-1, 100);
  EXPECT_DOUBLE_EQ(sink.getPercentage(), 100.0 * 18446744073709551615.0 / 100.0);
}

// A sink's own flag is seen through every VDLogging built on it. The process-wide flag is seen
// through every VDLogging, including one with no sink, and through the sink itself.
TEST(Logging, UserAbortFlags) {
  RecordingLogger sink;
  VDLogging object(&sink);
  VDLogging none;
  EXPECT_FALSE(object.getUserAbort());
  sink.setUserAbort(true);
  EXPECT_TRUE(object.getUserAbort());
  sink.setUserAbort(false);
  setGlobalUserAbort();
  EXPECT_TRUE(object.getUserAbort());
  EXPECT_TRUE(none.getUserAbort());
  EXPECT_TRUE(sink.getUserAbort());
  delete createStdoutLogger();  // factories clear the process-wide flag
  EXPECT_FALSE(g_userAbort);
  EXPECT_FALSE(none.getUserAbort());
}

TEST(StringLogger, FillRuleAndFullFlag) {
  // Capacity 1000. Each 98-byte line is stored with a newline, so it takes 99 bytes, and ten lines
  // take 990.
  VDStringLogger logger(1000);
  std::string line98(98, 'a');
  for (int i = 0; i < 10; ++i) logger.log(line98.c_str());
  EXPECT_EQ(logger.getLength(), 990);
  EXPECT_FALSE(logger.isFull());
  // 9 characters plus a newline make 10 bytes, and 990 + 10 would reach 1000. The line is refused
  // and the logger is marked full.
  logger.log("123456789");  // 10 bytes: would reach the capacity
  EXPECT_TRUE(logger.isFull());
  EXPECT_EQ(logger.getLength(), 990);
  logger.log("b");  // dropped too, however short
  EXPECT_EQ(logger.getLength(), 990);
  EXPECT_EQ(std::strlen(logger.getString()), 990u);

  // copyString returns the stored length and writes a terminated copy; the buffer is sized to the
  // capacity.
  char copy[1000];
  EXPECT_EQ(logger.copyString(copy), 990);
  EXPECT_STREQ(copy, logger.getString());
}

TEST(StringLogger, LongLinesAreCut) {
  struct Case {
    size_t textLength;
    size_t storedLength;  // newline included
  };
  // A 2000-character line is kept whole with its newline, 2001 bytes. Longer text is cut so that
  // the text and its newline together take 2000 bytes. Empty text is stored as a lone newline.
  for (Case c : {Case{2000, 2001}, Case{2001, 2000}, Case{5000, 2000}, Case{0, 1}}) {
    VDStringLogger logger(100000);
    std::string text(c.textLength, 'z');
    logger.log(text.c_str());
    EXPECT_EQ(static_cast<size_t>(logger.getLength()), c.storedLength) << c.textLength;
    EXPECT_EQ(logger.getString()[c.storedLength - 1], '\n');
  }
}

// Gives the timers fixed readings without waiting on the processor clock.
class TimerLogger : public RecordingLogger {
 public:
  // Writes the totals straight into the table, so the report does not depend on real processor
  // time.
  void set(int i, int ticks, int count) {
    timers[i].totalTicks = ticks;
    timers[i].count = count;
  }
};

TEST(LoggerTimers, ReportTexts) {
  TimerLogger logger;
  // Names are appended: "Dec", then "", then "ode" produce "Decode" in the report.
  logger.setString(3, "Dec");
  logger.setString(3, "");
  logger.setString(3, "ode");
  // 12 ticks are reported as 120ms, so each tick counts as 10 ms. The unnamed timer 5 is shown as
  // Timer05.
  logger.set(3, 12, 4);
  logger.set(5, 7, 1);
  logger.printTimers();
  EXPECT_EQ(logger.lines,
            (std::vector<std::string>{"---Timers---", "  Decode = 120ms (4)", "  Timer05 = 70ms (1)"}));

  // After a reset no timer is left to report, and only the header line is printed.
  logger.resetTimers();
  logger.lines.clear();
  logger.printTimers();
  EXPECT_EQ(logger.lines, std::vector<std::string>{"---Timers---"});
}

TEST(LoggerTimers, StartStopCountsPairs) {
  RecordingLogger logger;
  logger.startTimer(19);
  // A volatile accumulator keeps the loop from being optimised away, so the first interval takes
  // measurable time.
  volatile double x = 0;
  for (int i = 0; i < 1000000; ++i) x = x + i;
  logger.stopTimer(19);
  logger.startTimer(19);
  logger.stopTimer(19);
  // Two start/stop pairs give a count of 2, and stopping returns startTicks to 0.
  EXPECT_EQ(logger.timer(19).count, 2);
  EXPECT_GE(logger.timer(19).totalTicks, 0);
  EXPECT_EQ(logger.timer(19).startTicks, 0);
}

TEST(LoggerTimers, ProcessWideTable) {
  resetTimerTable();
  startTimerTable(2, "ref");
  stopTimerTable(2);
  RecordingLogger sink;
  printTimerTable(&sink);
  ASSERT_EQ(sink.lines.size(), 1u);
  // Unlike per-logger lines, the table's line begins with "timer[2] = " and ends with its own
  // newline.
  EXPECT_EQ(sink.lines[0].rfind("timer[2] = ", 0), 0u);
  EXPECT_EQ(sink.lines[0].back(), '\n');
  // The only requirement of a call with no sink is that it returns.
  printTimerTable(nullptr);
}

TEST(FileLogger, WritesLinesAndSurvivesUnopenableFile) {
  std::string path = testing::TempDir() + "kestrani-filelogger.txt";
  {
    VDFileLogger logger(path.c_str());
    logger.log("one");
    logger.log("two");
  }
  FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[64] = {};
  size_t n = std::fread(buf, 1, sizeof(buf) - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "one\ntwo\n");

  // The directory does not exist, so the file cannot open. isOpen reports false, and logging must
  // still return.
  VDFileLogger broken("/nonexistent-dir/x/y.txt");
  EXPECT_FALSE(broken.isOpen());
  broken.log("ignored");
}

}  // namespace
