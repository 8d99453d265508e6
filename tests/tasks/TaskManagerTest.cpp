// Tests blocking and queued tasks, priorities, callbacks and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/Eventually.h"
#include "taskmanager/src/TaskManager.h"
#include "videotools/core/VDLogging.h"

namespace {

using namespace std::chrono_literals;

// A manager's shutdown sets the process-wide abort flag: put it back for the next test.
struct AbortFlagRestore {
  // Declared first in each test, so it is destroyed last, after the manager and its workers are
  // gone; any abort they raised is cleared before the next test's Gate bodies start polling the
  // flag.
  ~AbortFlagRestore() { g_userAbort = false; }
};

using testsupport::eventually;

// Every status each task reported, in order.
class Recorder {
 public:
  // Records each status under the lock, keyed by task id; the middle callback argument is ignored,
  // so only the id and the status are checked.
  TaskCallback callback() {
    return [this](int id, int, int status) {
      std::lock_guard<std::mutex> hold(lock);
      seen[id].push_back(status);
    };
  }
  // Returns a copy so callers can compare without holding the lock; an id with no calls yields an
  // empty vector and leaves an empty entry behind through operator[].
  std::vector<int> of(int id) {
    std::lock_guard<std::mutex> hold(lock);
    return seen[id];
  }

 private:
  std::mutex lock;
  // One status list per task id, appended in the order the callbacks arrive.
  std::map<int, std::vector<int>> seen;
};

// A body that holds its worker until opened or aborted.
class Gate {
 public:
  // The body bumps entered first, so a test can wait until a worker is really inside it. It then
  // polls every millisecond until opened; if the abort flag is raised first, it records "User
  // Abort" and returns TASK_ABORTED, which the abort and shutdown tests expect from running tasks.
  TaskBody body() {
    return [this](TaskManager&, OrraTask& task) {
      ++entered;
      while (!open) {
        if (g_userAbort) {
          task.setError("User Abort");
          return static_cast<int>(TASK_ABORTED);
        }
        std::this_thread::sleep_for(1ms);
      }
      return static_cast<int>(TASK_FINISHED);
    };
  }
  // Set by the test to let every waiting body return TASK_FINISHED.
  std::atomic<bool> open{false};
  // Counts bodies that have started, so tests can tell how many workers are busy.
  std::atomic<int> entered{0};
};

// Submits with empty parameters; the type defaults to TASK_THUMBNAIL.
int submit(TaskManager& m, int id, int type = TASK_THUMBNAIL) { return m.submitTask(id, type, OrraTaskParams()); }

TEST(TaskManager, BlockingTasksRunAtOnceOnTheCallersThreadWithoutCallbacks) {
  AbortFlagRestore restore;
  // No workers here, so only blocking tasks can make progress.
  TaskManager m(0, nullptr);
  std::thread::id ranOn;
  m.setTaskBody(TASK_VIDEOINFO, [&](TaskManager&, OrraTask& task) {
    ranOn = std::this_thread::get_id();
    task.withParams([](OrraTaskParams& p) { p.setInt("__imagecount", 3); });
    return static_cast<int>(TASK_FINISHED);
  });
  Recorder calls;
  // The first task blocks and the second does not; ids start at 1 and grow by one per create, as
  // the next two checks show.
  int first = m.createTask(true, 0, calls.callback());
  int second = m.createTask(false, 2, calls.callback());
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);

  OrraTaskParams params;
  params.setString("__filename", "/clips/00001.MTS");
  // Set before submitting; it survives the submission's own parameters and the values the body
  // writes.
  m.setParamInt(first, "orraMediaId", 11);
  // A blocking submit returns the final status, not TASK_QUEUED.
  EXPECT_EQ(m.submitTask(first, TASK_VIDEOINFO, params), TASK_FINISHED);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  // Blocking tasks never call back, even with a callback given.
  EXPECT_TRUE(calls.of(first).empty());
  EXPECT_EQ(m.getStatus(first), TASK_FINISHED);
  EXPECT_EQ(m.getParamString(first, "__filename"), "/clips/00001.MTS");
  EXPECT_EQ(m.getParamInt(first, "orraMediaId"), 11);
  // Written by the body through withParams, then read back through the manager.
  EXPECT_EQ(m.getParamInt(first, "__imagecount"), 3);
  EXPECT_EQ(m.getError(first), "");
  EXPECT_GT(m.getStartTime(first), 0);
  EXPECT_GE(m.getFinishTime(first), m.getStartTime(first));
  EXPECT_EQ(m.getRunTime(first), m.getFinishTime(first) - m.getStartTime(first));
  // A blocking task is never queued, so its queued time stays 0.
  EXPECT_EQ(m.getQueuedTime(first), 0);

  // Submitted twice, a task does not run twice.
  ranOn = {};
  // The task is already finished, so the second submit returns its status without running the
  // body; ranOn keeps its reset value.
  EXPECT_EQ(m.submitTask(first, TASK_VIDEOINFO, params), TASK_FINISHED);
  EXPECT_EQ(ranOn, std::thread::id());
}

// A body that throws and one that reports an error both end as TASK_FAILED, and so do types 0 and
// 7, which have no body.
TEST(TaskManager, FailuresAreCarriedByTheTask) {
  AbortFlagRestore restore;
  TaskManager m(0, nullptr);
  m.setTaskBody(TASK_THUMBNAIL, [](TaskManager&, OrraTask&) -> int { throw 42; });
  m.setTaskBody(TASK_FILMSTRIP, [](TaskManager&, OrraTask& task) {
    task.setError("Unknown File Type");
    return static_cast<int>(TASK_FAILED);
  });
  struct Case {
    int type;
    const char* error;
  };
  // Each case uses a fresh blocking task, because a finished task would not run its body again.
  for (Case c : {Case{TASK_THUMBNAIL, "Unknown Exception Caught"}, Case{TASK_FILMSTRIP, "Unknown File Type"},
                 Case{0, "Unknown Task Type"}, Case{7, "Unknown Task Type"}}) {
    // Each fresh task is blocking, so submit returns the final status directly.
    int id = m.createTask(true, 2, nullptr);
    EXPECT_EQ(submit(m, id, c.type), TASK_FAILED) << c.type;
    EXPECT_EQ(m.getError(id), c.error) << c.type;
  }
}

// A released id behaves like an id never issued: readers give zero, empty or null, setters do
// nothing and submitting fails.
TEST(TaskManager, UnknownIdsGiveZeroAndNothing) {
  AbortFlagRestore restore;
  TaskManager m(0, nullptr);
  int id = m.createTask(true, 2, nullptr);
  m.releaseTask(id);
  for (int unknown : {id, 0, -1, 99}) {
    EXPECT_EQ(m.getStatus(unknown), 0);
    EXPECT_EQ(m.getError(unknown), "");
    EXPECT_EQ(m.getLogger(unknown), nullptr);
    EXPECT_EQ(m.getQueuedTime(unknown), 0);
    EXPECT_EQ(m.getStartTime(unknown), 0);
    EXPECT_EQ(m.getFinishTime(unknown), 0);
    EXPECT_EQ(m.getRunTime(unknown), 0);
    EXPECT_EQ(m.getParamPtr(unknown, "objc"), nullptr);
    EXPECT_TRUE(m.getParamStructureData(unknown, "__videoinfo").empty());
    m.setParamInt(unknown, "x", 1);  // ignored
    EXPECT_EQ(submit(m, unknown), TASK_FAILED);
  }
  // Id 1 is the released task, so there is nothing to cancel.
  EXPECT_EQ(m.cancelTask(1), 0);
  EXPECT_EQ(m.createTask(true, 2, nullptr), id + 1);  // ids are never reused

  // Its own logger unless given one.
  auto own = m.getLogger(id + 1);
  ASSERT_NE(own, nullptr);
  own->log("line");
  EXPECT_STREQ(own->getString(), "line\n");
}

// startThreads only ever raises the worker count and splits it between queue 0 and queue 1: 3
// gives 1 and 2, 5 gives 2 and 3, and 4 given to the constructor gives 2 and 2.
TEST(TaskManager, StartThreadsOnlyAddsWorkers) {
  AbortFlagRestore restore;
  TaskManager m(0, nullptr);
  EXPECT_EQ(m.workerCount(0) + m.workerCount(1), 0);
  m.startThreads(3);
  // Asking for the same count again starts no more workers.
  m.startThreads(3);
  EXPECT_EQ(m.workerCount(0), 1);
  EXPECT_EQ(m.workerCount(1), 2);
  // A smaller count than the current one removes nothing.
  m.startThreads(1);
  EXPECT_EQ(m.workerCount(1), 2);
  m.startThreads(5);
  EXPECT_EQ(m.workerCount(0), 2);
  EXPECT_EQ(m.workerCount(1), 3);
  TaskManager four(4, nullptr);
  EXPECT_EQ(four.workerCount(0), 2);
  EXPECT_EQ(four.workerCount(1), 2);
  // Shutdown joins every worker, so both counts return to zero.
  m.shutdown();
  EXPECT_EQ(m.workerCount(0) + m.workerCount(1), 0);
}

// With one queue-0 worker and two queue-1 workers, each non-blocking task reports exactly three
// statuses.
TEST(TaskManagerThreaded, NonBlockingTasksCallBackQueuedRunningAndFinalOnce) {
  AbortFlagRestore restore;
  TaskManager m(0, nullptr);
  m.startThreads(3);
  m.setTaskBody(TASK_THUMBNAIL, [](TaskManager&, OrraTask&) { return static_cast<int>(TASK_FINISHED); });
  m.setTaskBody(TASK_FILMSTRIP, [](TaskManager&, OrraTask& task) {
    task.setError("bad clip");
    return static_cast<int>(TASK_FAILED);
  });
  Recorder calls;
  int ok = m.createTask(false, 0, calls.callback());
  int bad = m.createTask(false, 2, calls.callback());
  // The workers may already have taken the task, so the returned status is whichever one the race
  // reached.
  int status = submit(m, ok, TASK_THUMBNAIL);
  EXPECT_TRUE(status == TASK_QUEUED || status == TASK_RUNNING || status == TASK_FINISHED) << status;
  submit(m, bad, TASK_FILMSTRIP);
  ASSERT_TRUE(eventually([&] { return calls.of(ok).size() == 3 && calls.of(bad).size() == 3; }));
  // Waits a little longer to catch any fourth callback that would arrive after the third.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls.of(ok), (std::vector<int>{TASK_QUEUED, TASK_RUNNING, TASK_FINISHED}));
  EXPECT_EQ(calls.of(bad), (std::vector<int>{TASK_QUEUED, TASK_RUNNING, TASK_FAILED}));
  EXPECT_EQ(m.getError(bad), "bad clip");
  EXPECT_GT(m.getQueuedTime(ok), 0);
  // A queued task is stamped on queueing, and its start time cannot come before that stamp.
  EXPECT_GE(m.getStartTime(ok), m.getQueuedTime(ok));
}

// All priority-0 tasks run in submission order on the one queue-0 worker, and priorities 2 and 7
// never run on it.
TEST(TaskManagerThreaded, PriorityZeroRunsInOrderOnTheSingleQueueZeroWorker) {
  AbortFlagRestore restore;
  TaskManager m(0, nullptr);
  m.startThreads(3);
  std::mutex lock;
  std::vector<std::pair<int, std::thread::id>> runs;
  m.setTaskBody(TASK_FILMSTRIP, [&](TaskManager&, OrraTask& task) {
    // The short sleep keeps the workers busy at the same time, so the recorded thread ids show
    // which worker ran each task.
    std::this_thread::sleep_for(2ms);
    std::lock_guard<std::mutex> hold(lock);
    runs.emplace_back(task.id.load(), std::this_thread::get_id());
    return static_cast<int>(TASK_FINISHED);
  });
  std::vector<int> low, high;
  for (int i = 0; i < 8; ++i) {
    low.push_back(m.createTask(false, 0, nullptr));
    // Odd i gives priority 2 and even i gives 7; both stay off queue 0.
    high.push_back(m.createTask(false, i % 2 ? 2 : 7, nullptr));
  }
  for (int i = 0; i < 8; ++i) {
    // Low and high submissions alternate, so FIFO order on queue 0 must hold despite the
    // interleaving.
    submit(m, low[i], TASK_FILMSTRIP);
    submit(m, high[i], TASK_FILMSTRIP);
  }
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> hold(lock);
    return runs.size() == 16;
  }));
  std::vector<int> lowOrder;
  std::set<std::thread::id> lowThreads, highThreads;
  for (auto& [id, thread] : runs) {
    bool isLow = std::find(low.begin(), low.end(), id) != low.end();
    (isLow ? lowThreads : highThreads).insert(thread);
    if (isLow) lowOrder.push_back(id);
  }
  // Low ids were created in ascending order, so the run order must equal the creation order.
  EXPECT_EQ(lowOrder, low);  // FIFO
  ASSERT_EQ(lowThreads.size(), 1u);
  EXPECT_EQ(highThreads.count(*lowThreads.begin()), 0u);
  // At most the two queue-1 workers ran the higher-priority tasks.
  EXPECT_LE(highThreads.size(), 2u);
}

// A filmstrip held open on the only queue-0 worker must not stop priority-2 thumbnails from
// finishing on the queue-1 workers.
TEST(TaskManagerThreaded, QueueOneIsNotStarvedByALongFilmstrip) {
  AbortFlagRestore restore;
  TaskManager m(0, nullptr);
  m.startThreads(3);
  Gate filmstrip;
  m.setTaskBody(TASK_FILMSTRIP, filmstrip.body());
  m.setTaskBody(TASK_THUMBNAIL, [](TaskManager&, OrraTask&) { return static_cast<int>(TASK_FINISHED); });
  int slow = m.createTask(false, 0, nullptr);
  submit(m, slow, TASK_FILMSTRIP);
  // Wait until the slow task is inside its body, so the quick tasks are queued while it holds its
  // worker.
  ASSERT_TRUE(eventually([&] { return filmstrip.entered == 1; }));
  std::vector<int> quick;
  for (int i = 0; i < 6; ++i) {
    quick.push_back(m.createTask(false, 2, nullptr));
    submit(m, quick.back(), TASK_THUMBNAIL);
  }
  EXPECT_TRUE(eventually([&] {
    for (int id : quick)
      if (m.getStatus(id) != TASK_FINISHED) return false;
    return true;
  }));
  // Still held by the gate, which proves the quick tasks did not wait for it.
  EXPECT_EQ(m.getStatus(slow), TASK_RUNNING);
  filmstrip.open = true;
  EXPECT_TRUE(eventually([&] { return m.getStatus(slow) == TASK_FINISHED; }));
}

// Three priority-0 tasks share the single queue-0 worker; the blocker keeps the other two waiting
// in the queue.
TEST(TaskManagerThreaded, ATaskReleasedWhileQueuedNeverRuns) {
  AbortFlagRestore restore;
  TaskManager m(0, nullptr);
  m.startThreads(3);
  Gate gate;
  std::atomic<int> ran{0};
  m.setTaskBody(TASK_FILMSTRIP, gate.body());
  m.setTaskBody(TASK_THUMBNAIL, [&](TaskManager&, OrraTask&) {
    ++ran;
    return static_cast<int>(TASK_FINISHED);
  });
  Recorder calls;
  int blocker = m.createTask(false, 0, calls.callback());
  int dropped = m.createTask(false, 0, calls.callback());
  int next = m.createTask(false, 0, calls.callback());
  submit(m, blocker, TASK_FILMSTRIP);
  ASSERT_TRUE(eventually([&] { return gate.entered == 1; }));
  submit(m, dropped, TASK_THUMBNAIL);
  submit(m, next, TASK_THUMBNAIL);
  // Released while still queued behind the blocker, before the gate opens.
  m.releaseTask(dropped);
  gate.open = true;
  ASSERT_TRUE(eventually([&] { return m.getStatus(next) == TASK_FINISHED; }));
  std::this_thread::sleep_for(50ms);
  // Only next ran its body; the released task never did.
  EXPECT_EQ(ran, 1);
  // The released task's callbacks stop at TASK_QUEUED.
  EXPECT_EQ(calls.of(dropped), std::vector<int>{TASK_QUEUED});
  EXPECT_EQ(calls.of(next), (std::vector<int>{TASK_QUEUED, TASK_RUNNING, TASK_FINISHED}));
}

// The priorities hold three queue-0 tasks and four for queue 1, so the three workers take three
// tasks and four stay queued when the abort comes.
TEST(TaskManagerThreaded, AbortAllEndsRunningAndQueuedTasks) {
  AbortFlagRestore restore;
  TaskManager m(0, nullptr);
  m.startThreads(3);
  Gate gate;
  m.setTaskBody(TASK_FILMSTRIP, gate.body());
  Recorder calls;
  std::vector<int> ids;
  for (int priority : {0, 2, 2, 0, 0, 2, 3}) {
    ids.push_back(m.createTask(false, priority, calls.callback()));
    submit(m, ids.back(), TASK_FILMSTRIP);
  }
  ASSERT_TRUE(eventually([&] { return gate.entered == 3; }));  // one queue-0 and two queue-1 workers busy
  // Raises the shared abort flag; the Gate bodies see it and return, and the queued tasks are
  // ended without running.
  m.abortAll();
  EXPECT_TRUE(g_userAbort);
  ASSERT_TRUE(eventually([&] {
    for (int id : ids)
      if (m.getStatus(id) != TASK_ABORTED) return false;
    return true;
  }));
  std::this_thread::sleep_for(50ms);
  int running = 0;
  for (int id : ids) {
    // Running and queued tasks alike carry "User Abort".
    EXPECT_EQ(m.getError(id), "User Abort");
    std::vector<int> seen = calls.of(id);
    if (seen.size() == 3) {
      ++running;
      EXPECT_EQ(seen, (std::vector<int>{TASK_QUEUED, TASK_RUNNING, TASK_ABORTED}));
    } else {
      EXPECT_EQ(seen, (std::vector<int>{TASK_QUEUED, TASK_ABORTED}));
      // A task ended from the queue never started, so its start and finish times are equal.
      EXPECT_EQ(m.getStartTime(id), m.getFinishTime(id));
    }
  }
  // Exactly the three tasks taken by workers reached TASK_RUNNING.
  EXPECT_EQ(running, 3);
}

// Twelve tasks with priorities 0, 1 and 2 in turn; three of them hold the workers and the rest are
// queued when shutdown begins.
TEST(TaskManagerThreaded, ShutdownWithQueuedTasksJoinsTheWorkersQuickly) {
  AbortFlagRestore restore;
  TaskManager m(0, nullptr);
  m.startThreads(3);
  Gate gate;
  m.setTaskBody(TASK_FILMSTRIP, gate.body());
  Recorder calls;
  std::vector<int> ids;
  for (int i = 0; i < 12; ++i) {
    ids.push_back(m.createTask(false, i % 3, calls.callback()));
    submit(m, ids.back(), TASK_FILMSTRIP);
  }
  ASSERT_TRUE(eventually([&] { return gate.entered == 3; }));
  auto start = std::chrono::steady_clock::now();
  // Shutdown raises the abort flag, so the Gate bodies return and the workers can be joined well
  // within a second.
  m.shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(m.isShuttingDown());
  EXPECT_EQ(m.workerCount(0) + m.workerCount(1), 0);
  for (int id : ids) {
    // Both the running and the queued tasks end as TASK_ABORTED, and each one's last callback says
    // so.
    EXPECT_EQ(m.getStatus(id), TASK_ABORTED);
    EXPECT_EQ(calls.of(id).back(), TASK_ABORTED);
  }
  // Nothing would take a task queued now: it ends at once.
  int late = m.createTask(false, 2, calls.callback());
  // After shutdown no worker would ever take the task, so the submit ends it at once.
  EXPECT_EQ(submit(m, late, TASK_FILMSTRIP), TASK_ABORTED);
  EXPECT_EQ(calls.of(late), (std::vector<int>{TASK_QUEUED, TASK_ABORTED}));
  // A second shutdown finds no workers and returns.
  m.shutdown();  // again: nothing to do
}

// Mixed tasks from several threads, some released at random moments: every
// kept task ends once in a final status, and no callback starts after a release.
TEST(TaskManagerThreaded, StressOfMixedTasksAndReleases) {
  AbortFlagRestore restore;
  // 8 submitter threads times 250 tasks gives 2000 ids, from 1 to 2000.
  constexpr int kThreads = 8, kPerThread = 250, kTasks = kThreads * kPerThread;
  TaskManager m(0, nullptr);
  m.startThreads(3);
  for (int type : {TASK_THUMBNAIL, TASK_FILMSTRIP, TASK_VIDEOINFO}) {
    // Each body reads n: one in seven sleeps 200 microseconds to vary timing, and one in five
    // fails with "odd clip".
    m.setTaskBody(type, [](TaskManager&, OrraTask& task) {
      int n = task.withParams([](OrraTaskParams& p) { return p.getInt("n"); });
      if (n % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      task.withParams([&](OrraTaskParams& p) { p.setInt("__imagecount", n); });
      if (n % 5 == 0) {
        task.setError("odd clip");
        return static_cast<int>(TASK_FAILED);
      }
      return static_cast<int>(TASK_FINISHED);
    });
  }
  struct Slot {
    std::mutex lock;
    std::vector<int> seen;
    std::atomic<bool> released{false};
    std::atomic<bool> lateCallback{false};
    bool blocking = false;
    int returned = -1;
  };
  // Indexed directly by task id; slot 0 stays unused.
  std::vector<Slot> slots(kTasks + 1);
  // released is checked before taking the lock: a callback that starts after releaseTask has
  // returned and the slot is marked counts as late.
  auto callback = [&](int id, int, int status) {
    Slot& s = slots[id];
    if (s.released) s.lateCallback = true;
    std::lock_guard<std::mutex> hold(s.lock);
    s.seen.push_back(status);
  };

  std::vector<std::thread> submitters;
  std::mutex releaseLock;
  std::vector<int> releaseLater;
  for (int t = 0; t < kThreads; ++t) {
    submitters.emplace_back([&, t] {
      // Each thread is seeded with its own index, so a failing run can be replayed.
      std::mt19937 rng(t);
      for (int i = 0; i < kPerThread; ++i) {
        // About one task in five blocks; priorities range from 0 to 3.
        bool blocking = rng() % 5 == 0;
        int id = m.createTask(blocking, static_cast<int>(rng() % 4), callback);
        ASSERT_GE(id, 1);
        ASSERT_LE(id, kTasks);
        slots[id].blocking = blocking;
        OrraTaskParams params;
        params.setInt("n", static_cast<int>(rng() % 100));
        // The type is TASK_THUMBNAIL plus an offset of 0 to 2, chosen at random.
        int result = m.submitTask(id, TASK_THUMBNAIL + static_cast<int>(rng() % 3), params);
        // Only a blocking submit returns the final status, so only that result is kept for
        // checking.
        if (blocking) slots[id].returned = result;
        // One in six tasks is released at once, one in six later by the releaser thread, and the
        // other four in six are kept.
        switch (rng() % 6) {
          case 0:
            m.releaseTask(id);
            slots[id].released = true;
            break;
          case 1: {
            std::lock_guard<std::mutex> hold(releaseLock);
            releaseLater.push_back(id);
            break;
          }
          default:
            break;
        }
      }
    });
  }
  // Each of 400 rounds swaps out the pending ids under the lock, releases them outside it, then
  // sleeps up to 500 microseconds, so releases hit tasks at varied points.
  std::thread releaser([&] {
    std::mt19937 rng(99);
    for (int round = 0; round < 400; ++round) {
      std::vector<int> batch;
      {
        std::lock_guard<std::mutex> hold(releaseLock);
        batch.swap(releaseLater);
      }
      for (int id : batch) {
        m.releaseTask(id);
        slots[id].released = true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 500));
    }
  });
  for (auto& s : submitters) s.join();
  releaser.join();
  // Ids queued after the releaser's last round are released here; every thread has been joined, so
  // the list needs no lock.
  for (int id : releaseLater) {
    m.releaseTask(id);
    slots[id].released = true;
  }

  auto isFinal = [](int s) { return s == TASK_FAILED || s == TASK_FINISHED || s == TASK_ABORTED; };
  // Released ids read as unknown and give status 0, so only kept tasks must reach a final status,
  // within 60 seconds.
  ASSERT_TRUE(eventually([&] {
    for (int id = 1; id <= kTasks; ++id)
      if (!slots[id].released && !isFinal(m.getStatus(id))) return false;
    return true;
  }, 60s));
  // Joins the workers first, so no callback can still change a slot while it is checked.
  m.shutdown();

  int kept = 0;
  for (int id = 1; id <= kTasks; ++id) {
    Slot& s = slots[id];
    EXPECT_FALSE(s.lateCallback) << id;
    std::vector<int> seen;
    {
      std::lock_guard<std::mutex> hold(s.lock);
      seen = s.seen;
    }
    // Blocking tasks never call back, but their submit must have returned a final status.
    if (s.blocking) {
      EXPECT_TRUE(seen.empty()) << id;
      EXPECT_TRUE(isFinal(s.returned)) << id;
      continue;
    }
    // Always a prefix of queued, running, final.
    ASSERT_LE(seen.size(), 3u) << id;
    const std::vector<int> prefix = {TASK_QUEUED, TASK_RUNNING};
    for (size_t i = 0; i < seen.size() && i < 2; ++i) EXPECT_EQ(seen[i], prefix[i]) << id;
    EXPECT_TRUE(seen.size() < 3 || isFinal(seen[2])) << id;
    // A kept task must have all three callbacks, and the last one must match the status the
    // manager reports.
    if (!s.released) {
      ++kept;
      ASSERT_EQ(seen.size(), 3u) << id;
      EXPECT_EQ(seen[2], m.getStatus(id)) << id;
    }
  }
  // About four in six tasks are kept, so well over half of the 2000.
  EXPECT_GT(kept, kTasks / 2);
}

}  // namespace
