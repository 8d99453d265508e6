// Tests that background jobs share the worker pool, wait only for their own owner, and hand results back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "src/project/src/base/BackgroundLoader.h"
#include "src/project/src/base/WorkerPool.h"

namespace {

QCoreApplication& loaderApp() {
  static int argc = 1;
  static char name[] = "test_library_loader";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

// A gate jobs wait at; waits give up after ten seconds, so a deadlock fails
// the test instead of hanging it.
class Gate {
 public:
  void open() {
    std::lock_guard guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  bool waitOpen() {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(10), [this] { return open_; });
  }
  // Counts an arrival; true once `count` have arrived, within ten seconds.
  bool arriveAndWaitFor(int count) {
    std::unique_lock guard(lock_);
    ++arrived_;
    changed_.notify_all();
    return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return arrived_ >= count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  int arrived_ = 0;
};

void processEventsUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

}  // namespace

TEST(BackgroundLoaderTest, JobsThatWaitForEachOtherNeverQueueBehindBusyThreads) {
  // More jobs than the pool keeps, each waiting until all have started: a
  // fixed pool would leave the last ones queued and the first ones waiting.
  const int jobs = WorkerPool::kKeptThreads * 3;
  BackgroundLoader loader;
  Gate gate;
  std::atomic<int> met{0};
  for (int i = 0; i < jobs; ++i) {
    loader.run([&] {
      if (gate.arriveAndWaitFor(jobs)) ++met;
    });
  }
  loader.joinAll();
  EXPECT_EQ(met.load(), jobs);
  EXPECT_LE(WorkerPool::shared().threadCount(), WorkerPool::kMaxThreads);
}

TEST(BackgroundLoaderTest, AnOwnerWaitsForItsOwnJobsOnly) {
  Gate release;
  std::atomic<bool> longDone{false}, shortDone{false};
  auto slow = std::make_unique<BackgroundLoader>();
  slow->run([&] {
    EXPECT_TRUE(release.waitOpen());
    longDone = true;
  });
  {
    BackgroundLoader quick;
    quick.run([&] { shortDone = true; });
    // Its destruction waits for its job, not for the other owner's.
  }
  EXPECT_TRUE(shortDone);
  EXPECT_FALSE(longDone);
  release.open();
  slow.reset();  // waits for the long job
  EXPECT_TRUE(longDone);
}

TEST(BackgroundLoaderTest, ResultsArriveOnTheReceiversThreadAndAreDroppedWhenItIsGone) {
  loaderApp();
  BackgroundLoader loader;
  auto receiver = std::make_unique<QObject>();
  int delivered = 0;
  bool onMainThread = false;
  loader.run<int>(
      receiver.get(), [] { return 42; },
      [&](int value) {
        delivered = value;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
      });
  processEventsUntil([&] { return delivered != 0; });
  EXPECT_EQ(delivered, 42);
  EXPECT_TRUE(onMainThread);

  // A receiver destroyed before the result arrives gets nothing.
  Gate gate;
  bool late = false;
  loader.run<int>(
      receiver.get(), [&] { return gate.waitOpen() ? 1 : 0; }, [&](int) { late = true; });
  receiver.reset();
  gate.open();
  loader.joinAll();
  QCoreApplication::processEvents();
  EXPECT_FALSE(late);
}
