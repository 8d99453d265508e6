// Tests the task object: blocking answers, real clips, main-thread callbacks, receivers gone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "taskmanager/mac/OrraTaskMgr/MainThreadExecutor.h"
#include "taskmanager/mac/OrraTaskMgr/OrraTaskObj.h"
#include "taskmanager/mac/OrraTaskMgr/QtMainThreadExecutor.h"
#include "taskmanager/src/TaskBodies.h"
#include "taskmanager/src/TaskManager.h"
#include "videotools/core/VDVideoInfo.h"
#include "support/Eventually.h"
#include "support/TestMedia.h"

// The receiver of a filmstrip task item: records each status and finishes the
// task on a final one, as the application's items do.
class FilmstripItem : public QObject {
  Q_OBJECT

 public:
  // One record per delivered callback, including the thread it ran on.
  struct Call {
    int type, status, mediaId;
    QString error;
    QThread* thread;
  };

  // Invoked by name as the task's selector. The error text is captured only for status 0. Statuses
  // 0, 4 and 5 finish the task, which the tests' liveObjectCount checks depend on.
  Q_INVOKABLE void doFilmstripCallback(OrraTaskObj* task, int type, int status) {
    calls.push_back({type, status, task->getParamInt("orraMediaId"), status == 0 ? task->taskError() : QString(),
                     QThread::currentThread()});
    if (status == 0 || status == 4 || status == 5) task->taskFinished();
  }

  std::vector<int> statuses() const {
    std::vector<int> out;
    for (const Call& c : calls) out.push_back(c.status);
    return out;
  }

  std::vector<Call> calls;
};

namespace {

using namespace std::chrono_literals;

// Stands in for the main thread's event loop: the test drains it by hand.
class ManualExecutor : public MainThreadExecutor {
 public:
  // Worker threads post here, hence the lock.
  void post(std::function<void()> work) override {
    std::lock_guard<std::mutex> hold(lock);
    pending.push_back(std::move(work));
  }
  // Each item is run outside the lock, so work posted while draining runs in the same drain
  // without deadlock.
  void drain() {
    for (;;) {
      std::function<void()> next;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (pending.empty()) return;
        next = std::move(pending.front());
        pending.pop_front();
      }
      next();
    }
  }

 private:
  std::mutex lock;
  std::deque<std::function<void()>> pending;
};

using testsupport::eventually;

// Swaps the bodies of gTaskManager for the test and puts the real ones back.
class FakeBodies {
 public:
  // Every task type from TASK_THUMBNAIL to TASK_EXPORTWM2 gets one body. It copies __count to
  // __imagecount, sets progress to 100, and fails with "Unknown File Type" when __filename
  // contains "bad".
  FakeBodies() {
    for (int type = TASK_THUMBNAIL; type <= TASK_EXPORTWM2; ++type) {
      gTaskManager.setTaskBody(type, [](TaskManager&, OrraTask& task) {
        std::string file = task.withParams([](OrraTaskParams& p) {
          p.setInt("__imagecount", p.getInt("__count"));
          return p.getString("__filename");
        });
        task.getLogger()->setPercentage(100.0);
        if (file.find("bad") != std::string::npos) {
          task.setError("Unknown File Type");
          return static_cast<int>(TASK_FAILED);
        }
        return static_cast<int>(TASK_FINISHED);
      });
    }
  }
  // Puts the default bodies back, so later tests in the process run the real ones.
  ~FakeBodies() {
    for (int type = TASK_THUMBNAIL; type <= TASK_EXPORTWM2; ++type)
      gTaskManager.setTaskBody(type, defaultTaskBody(type));
  }
};

// Installs an executor for the test and the Qt one again afterwards.
struct ExecutorScope {
  // The destructor installs a new Qt executor, not whatever was installed before.
  explicit ExecutorScope(std::shared_ptr<MainThreadExecutor> e) { OrraTaskObj::setMainThreadExecutor(std::move(e)); }
  ~ExecutorScope() { OrraTaskObj::setMainThreadExecutor(std::make_shared<QtMainThreadExecutor>()); }
};

TEST(OrraTaskObj, BlockingObjectsRunOnTheCallerAndAnswerFromTheirTask) {
  FakeBodies bodies;
  int live = OrraTaskObj::liveObjectCount();
  auto obj = OrraTaskObj::initBlocking();
  // Blocking objects are not counted among the live objects.
  EXPECT_EQ(OrraTaskObj::liveObjectCount(), live);
  EXPECT_EQ(obj->getSelector(), nullptr);
  EXPECT_EQ(obj->taskLog(), "");
  EXPECT_EQ(obj->getParamString("never set"), "");
  obj->setParamDouble("ratio", 3);
  EXPECT_EQ(obj->getParamDouble("ratio"), 3.0);
  obj->setParamString("name", "first");
  obj->setParamString("name", "second");
  // A second setParamString with the same name leaves the first value in place.
  EXPECT_EQ(obj->getParamString("name"), "first");
  int marker = 0;
  obj->setParamObject("mine", &marker);
  EXPECT_EQ(obj->getParamPtr("mine"), &marker);

  // The fake body copies the count of 12 into __imagecount, which getFinalImageCount reads back.
  EXPECT_EQ(obj->generateFilmStrip("/c/00001.MTS", "/tmp/strip", 160, 90, 1000, 12), TASK_FINISHED);
  EXPECT_EQ(obj->taskStatus(), TASK_FINISHED);
  // With no error set, the text reads "Unknown Error" even on success.
  EXPECT_EQ(obj->taskError(), "Unknown Error");
  EXPECT_EQ(obj->getFinalImageCount(), 12);
  EXPECT_EQ(obj->getParamString("__imagename"), "/tmp/strip");
  EXPECT_EQ(obj->taskProgressPercentage(), 100.0);
  EXPECT_EQ(obj->taskCancel(), 0);
  EXPECT_EQ(obj->getVideoInfo(), nullptr);

  auto bad = OrraTaskObj::initBlocking();
  EXPECT_EQ(bad->readInfo("/c/bad.mts"), TASK_FAILED);
  EXPECT_EQ(bad->taskError(), "Unknown File Type");

  auto movie = OrraTaskObj::initBlocking();
  const char record[] = "export record";
  // sizeof record includes the terminating NUL, so the stored structure size must match it.
  EXPECT_EQ(movie->exportMovie(sizeof record, record), TASK_FINISHED);
  ASSERT_EQ(movie->getParamStructureSize("__movieexport"), static_cast<int>(sizeof record));
  EXPECT_EQ(std::memcmp(movie->getMovieExportData(), record, sizeof record), 0);

  // Dropping a blocking object reclaims its task.
  int tid = obj->getTaskID();
  obj.reset();
  // Once the object is dropped, the manager reports status 0 for its task id.
  EXPECT_EQ(gTaskManager.getStatus(tid), 0);
}

TEST(OrraTaskObj, ReadInfoOnRealClips) {
  auto good = OrraTaskObj::initBlocking();
  EXPECT_EQ(good->readInfo(QString::fromStdString(testmedia::path("ts/m2ts_320x240_ac3_32000_mono.m2ts"))),
            TASK_FINISHED);
  ASSERT_NE(good->getVideoInfo(), nullptr);
  EXPECT_EQ(good->getParamStructureSize("__videoinfo"), kVideoInfoBlockSize);
  VDVideoInfo info;
  std::memcpy(&info, good->getVideoInfo(), sizeof info);
  EXPECT_EQ(info.codecs[0].width, 320);
  EXPECT_NE(good->taskLog(), "");  // the toolkit's lines land in the task's log

  auto bad = OrraTaskObj::initBlocking();
  EXPECT_EQ(bad->readInfo(QString::fromStdString(testmedia::path("ts/no-such-clip.MTS"))), TASK_FAILED);
  EXPECT_NE(bad->taskError(), "Unknown Error");
  EXPECT_EQ(bad->getVideoInfo(), nullptr);
}

// A second call must not add workers: queue 0 keeps 1 and queue 1 keeps 2.
TEST(OrraTaskObj, TheTaskLibraryIsSetUpOnce) {
  OrraTaskObj::initTaskLib();
  OrraTaskObj::initTaskLib();
  EXPECT_EQ(gTaskManager.workerCount(0), 1);
  EXPECT_EQ(gTaskManager.workerCount(1), 2);
}

TEST(OrraTaskObjThreaded, CallbacksReachTheReceiverInOrderOnTheMainThread) {
  FakeBodies bodies;
  auto executor = std::make_shared<ManualExecutor>();
  ExecutorScope scope(executor);
  FilmstripItem item;
  int live = OrraTaskObj::liveObjectCount();

  OrraTaskObj* good = OrraTaskObj::initNonBlocking("doFilmstripCallback", &item);
  OrraTaskObj* bad = OrraTaskObj::initNonBlocking("doFilmstripCallback", &item);
  EXPECT_EQ(OrraTaskObj::liveObjectCount(), live + 2);
  EXPECT_STREQ(good->getSelector(), "doFilmstripCallback");
  EXPECT_EQ(good->getSelectorObject(), &item);
  good->setPriority(0);
  good->setParamInt("orraMediaId", 41);
  bad->setPriority(0);
  bad->setParamInt("orraMediaId", 42);
  int status = good->generateFilmStrip("/c/00001.MTS", "/tmp/a", 160, 90, 1000, 50);
  EXPECT_TRUE(status >= TASK_QUEUED) << status;
  bad->generateFilmStrip("/c/bad.MTS", "/tmp/b", 160, 90, 1000, 50);
  // The manual executor holds every delivery until drain is called.
  EXPECT_TRUE(item.calls.empty());  // nothing is delivered off the main thread

  // Six calls: queued, running and a final status for each of the two tasks.
  ASSERT_TRUE(eventually([&] {
    executor->drain();
    return item.calls.size() == 6;
  }));
  // A pause and a second drain confirm that no further callbacks arrive.
  std::this_thread::sleep_for(30ms);
  executor->drain();
  ASSERT_EQ(item.calls.size(), 6u);
  std::vector<int> goodSeen, badSeen;
  // The two tasks' callbacks may interleave, so order is checked per task, split by orraMediaId.
  for (const auto& c : item.calls) {
    EXPECT_EQ(c.type, TASK_FILMSTRIP);
    EXPECT_EQ(c.thread, QThread::currentThread());
    (c.mediaId == 41 ? goodSeen : badSeen).push_back(c.status);
    if (c.status == TASK_FAILED) {
      EXPECT_EQ(c.error, "Unknown File Type");
    }
  }
  EXPECT_EQ(goodSeen, (std::vector<int>{TASK_QUEUED, TASK_RUNNING, TASK_FINISHED}));
  EXPECT_EQ(badSeen, (std::vector<int>{TASK_QUEUED, TASK_RUNNING, TASK_FAILED}));
  // The final statuses made the receiver call taskFinished on both objects.
  EXPECT_EQ(OrraTaskObj::liveObjectCount(), live);
}

TEST(OrraTaskObjThreaded, NoDeliveryToADestroyedReceiverOrAFinishedObject) {
  FakeBodies bodies;
  auto executor = std::make_shared<ManualExecutor>();
  ExecutorScope scope(executor);
  int live = OrraTaskObj::liveObjectCount();

  auto gone = std::make_unique<FilmstripItem>();
  OrraTaskObj* orphan = OrraTaskObj::initNonBlocking("doFilmstripCallback", gone.get());
  orphan->readInfo("/c/00002.MTS");
  ASSERT_TRUE(eventually([&] { return orphan->taskStatus() == TASK_FINISHED; }));
  // The receiver is destroyed after the task finished but before its deliveries are drained.
  gone.reset();
  executor->drain();  // three deliveries, none to the destroyed receiver
  // The receiver never saw a final status, so the test finishes the task itself.
  orphan->taskFinished();

  FilmstripItem item;
  OrraTaskObj* early = OrraTaskObj::initNonBlocking("doFilmstripCallback", &item);
  early->readInfo("/c/00003.MTS");
  ASSERT_TRUE(eventually([&] { return early->taskStatus() == TASK_FINISHED; }));
  // Finishing first must drop the deliveries still queued for this object.
  early->taskFinished();  // before its callbacks reach the main thread
  executor->drain();
  EXPECT_TRUE(item.calls.empty());
  EXPECT_EQ(OrraTaskObj::liveObjectCount(), live);
}

TEST(OrraTaskObj, TheQtExecutorDeliversThroughTheEventLoop) {
  FakeBodies bodies;
  // Static because QCoreApplication keeps references to argc and argv while it lives.
  static int argc = 1;
  static char name[] = "test_taskobj";
  static char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  ExecutorScope scope(std::make_shared<QtMainThreadExecutor>());
  FilmstripItem item;
  OrraTaskObj* obj = OrraTaskObj::initNonBlocking("doFilmstripCallback", &item);
  obj->setPriority(0);
  obj->setParamInt("orraMediaId", 7);
  obj->generateFilmStrip("/c/00001.MTS", "/tmp/q", 160, 90, 500, 5);
  QTimer poll;
  // Polls every 5 ms and leaves the loop once three callbacks have arrived.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (item.calls.size() >= 3) app.quit();
  });
  poll.start(5);
  // A 10 s guard stops the loop so a lost delivery fails the assertion instead of hanging.
  QTimer::singleShot(10000, &app, &QCoreApplication::quit);
  app.exec();
  ASSERT_EQ(item.statuses(), (std::vector<int>{TASK_QUEUED, TASK_RUNNING, TASK_FINISHED}));
  for (const auto& c : item.calls) {
    EXPECT_EQ(c.thread, app.thread());
    EXPECT_EQ(c.mediaId, 7);
  }
}

}  // namespace

#include "OrraTaskObjTest.moc"
