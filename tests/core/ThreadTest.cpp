// Tests: the exception's text, worker threads' errors, failed starts, priorities and named locks.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "videotools/core/Thread.h"
#include "videotools/core/VDException.h"

namespace {

// Exception text is cut to 499 characters and printed once at construction, with no second print
// on copy. A null text gives an empty string and prints nothing.
TEST(Exception, TextIsCutAndPrintedOnce) {
  std::string longText(800, 'e');
  testing::internal::CaptureStdout();
  VDException e(longText.c_str());
  VDException copy = e;
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::strlen(e.text), 499u);
  EXPECT_STREQ(copy.text, e.text);
  EXPECT_EQ(printed, "VDException: " + std::string(499, 'e') + "\n");

  testing::internal::CaptureStdout();
  VDStreamException nothing(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_STREQ(nothing.text, "");

  testing::internal::CaptureStdout();
  try {
    throw VDConverterException("bad sample");
  } catch (const VDException& caught) {
    EXPECT_STREQ(caught.text, "bad sample");
  }
  // The captured output is discarded; only the catch through the base type matters here.
  testing::internal::GetCapturedStdout();
}

// Runs any callable as the thread body, so each test can supply its own work or throw.
class FunctionThread : public Thread {
 public:
  explicit FunctionThread(std::function<void()> body) : body(std::move(body)) {}
  void execute() override { body(); }
  std::function<void()> body;
};

// Reads the nice value of the calling thread by its kernel thread id. errno is cleared first
// because getpriority can legitimately return -1.
int currentNice() {
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

// stdout is captured because VDException prints on construction. A VDException's text becomes the
// thread's error, any other throw becomes "Unknown Exception", and a clean body leaves no error.
TEST(Threaded, ErrorsBecomeTheThreadsText) {
  testing::internal::CaptureStdout();
  FunctionThread throwsVD([] { throw VDException("broken stream"); });
  FunctionThread throwsInt([] { throw 42; });
  FunctionThread clean([] {});
  for (Thread* t : std::initializer_list<Thread*>{&throwsVD, &throwsInt, &clean}) {
    ASSERT_EQ(t->start(), 0);
    EXPECT_TRUE(t->wait(1000));
    EXPECT_TRUE(t->wait(1000));  // a second wait does not block
    EXPECT_TRUE(t->isFinished());
  }
  testing::internal::GetCapturedStdout();
  // getError copies into the caller's buffer, which is sized by kErrorSize.
  char text[Thread::kErrorSize];
  EXPECT_TRUE(throwsVD.hasError());
  EXPECT_STREQ(throwsVD.getError(text), "broken stream");
  EXPECT_TRUE(throwsInt.hasError());
  EXPECT_STREQ(throwsInt.getError(text), "Unknown Exception");
  EXPECT_FALSE(clean.hasError());
}

TEST(Threaded, FailedStartDoesNotLeaveWaiterHanging) {
  // A creation hook that always fails. It is restored straight after start, before any check, so
  // no later test runs with it.
  Thread::createFunction = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; };
  FunctionThread t([] {});
  int rc = t.start();
  Thread::createFunction = &pthread_create;
  EXPECT_EQ(rc, EAGAIN);
  // A failed start must still mark the thread finished, so wait returns instead of blocking.
  EXPECT_TRUE(t.wait(1000));
  EXPECT_TRUE(t.isFinished());
  char text[Thread::kErrorSize];
  EXPECT_STREQ(t.getError(text), ("Thread creation failed: " + std::to_string(EAGAIN)).c_str());
}

TEST(Threaded, PriorityMapsToNiceAndIsInherited) {
  int parentNice = currentNice();
  struct Case {
    int priority;
    int expectedNice;  // -1: unchanged from the creator
  };
  // Priorities 6 and above leave nice at 0, 5 and below give nice 10, and -1 keeps the creator's
  // nice.
  for (Case c : {Case{10, 0}, Case{6, 0}, Case{5, 10}, Case{0, 10}, Case{-1, -1}}) {
    int seen = -100;
    FunctionThread t([&] { seen = currentNice(); });
    t.priority = c.priority;
    ASSERT_EQ(t.start(), 0);
    t.wait(1000);
    int expected = c.expectedNice < 0 ? parentNice : c.expectedNice;
    if (expected < parentNice && geteuid() != 0) continue;  // lowering nice needs privilege
    EXPECT_EQ(seen, expected) << "priority " << c.priority;
  }

  // A thread started from a low-priority Thread inherits its priority.
  int childNice = -100;
  int childPriority = -100;
  // The inner thread is created inside a thread of priority 3. It takes that priority and
  // therefore nice 10.
  FunctionThread outer([&] {
    FunctionThread inner([&] { childNice = currentNice(); });
    inner.start();
    inner.wait(1000);
    childPriority = inner.priority;
  });
  outer.priority = 3;
  outer.start();
  outer.wait(1000);
  EXPECT_EQ(childPriority, 3);
  EXPECT_EQ(childNice, 10);
}

TEST(Threaded, NamedLocksExcludeEachOtherByName) {
  std::atomic<int> inside{0};
  std::atomic<int> maxInside{0};
  auto body = [&] {
    for (int i = 0; i < 200; ++i) {
      // A fresh string each pass gives a new pointer, so maxInside staying at 1 shows that locks
      // are keyed by the characters. threadYield widens the window for overlap.
      ScopedLock lock(std::string("shared-name").c_str(), true);  // a fresh pointer each time
      int now = ++inside;
      if (now > maxInside) maxInside = now;
      threadYield();
      --inside;
    }
  };
  FunctionThread a(body), b(body), c(body);
  a.start();
  b.start();
  c.start();
  a.wait(0);
  b.wait(0);
  c.wait(0);
  EXPECT_EQ(maxInside, 1);

  // Many other names later, the same name still maps to the same lock.
  for (int i = 0; i < 150; ++i) ScopedLock other(("name-" + std::to_string(i)).c_str(), true);
  // Kept in a unique_ptr so the lock can be released at a chosen point through reset.
  auto held = std::make_unique<ScopedLock>("shared-name", true);
  std::atomic<bool> got{false};
  FunctionThread contender([&] {
    ScopedLock l("shared-name", true);
    got = true;
  });
  contender.start();
  // Gives the contender time to reach its lock and block on it.
  sleepMs(50);
  EXPECT_FALSE(got);
  { ScopedLock none("shared-name", false); }  // holds and releases nothing
  // A lock taken with false leaves the held lock untouched, so the contender stays blocked.
  EXPECT_FALSE(got);
  held.reset();
  contender.wait(0);
  EXPECT_TRUE(got);
}

TEST(Threads, SleepMs) {
  auto t0 = std::chrono::steady_clock::now();
  sleepMs(0);
  auto t1 = std::chrono::steady_clock::now();
  sleepMs(120);
  auto t2 = std::chrono::steady_clock::now();
  // sleepMs(0) returns promptly, and sleepMs(120) waits at least the full 120 ms.
  EXPECT_LT(t1 - t0, std::chrono::milliseconds(20));
  EXPECT_GE(t2 - t1, std::chrono::milliseconds(120));
}

TEST(Threaded, SelfTestsRunClean) {
  testing::internal::CaptureStdout();
  // The self-test prints a finishing line that the check below looks for in the captured output.
  bool ok = runThreadTest(4, 3);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok);
  EXPECT_NE(out.find("Finished Thread test(104), error = faalse"), std::string::npos);

  // Logger output collects in a string of up to 100000 characters, so the line order can be
  // inspected.
  VDStringLogger sink(100000);
  testing::internal::CaptureStdout();
  runTestThreads(&sink, 3);
  testing::internal::GetCapturedStdout();
  // Each thread's 1000 lines arrive together, since it holds "/test" throughout.
  std::string text = sink.getString();
  EXPECT_NE(text.find("0 - 999\n"), std::string::npos);
  EXPECT_NE(text.find("2 - 0\n2 - 1\n"), std::string::npos);
}

}  // namespace
