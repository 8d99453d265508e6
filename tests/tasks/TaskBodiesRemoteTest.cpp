// Tests which work goes to a helper and how helper failures reach the task.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "taskmanager/src/OrraException.h"
#include "taskmanager/src/TaskBodies.h"
#include "taskmanager/src/TaskManager.h"
#include "videotools/core/VDLogging.h"

namespace {

using namespace std::chrono_literals;

// A manager's shutdown sets the process-wide abort flag: put it back for the next test.
struct AbortFlagRestore {
  ~AbortFlagRestore() { g_userAbort = false; }
};

// Stands in for the helper processes: answers as a helper's reply would.
class StubHelpers : public HelperProcesses {
 public:
  // Records the requested process type and throws findError when it is set. Otherwise it returns
  // helperId.
  int findProcess(int type) override {
    std::lock_guard<std::mutex> hold(lock);
    found.push_back(type);
    if (!findError.empty()) throw OrraException(findError);
    return helperId;
  }
  // Records the task's processId, which shows what findProcess returned was stored on the task.
  int runRemoteTask(OrraTask& task) override {
    ran.push_back(task.processId);
    // Spins until abortAll sets the flag, so a task stays running until the manager aborts it.
    if (waitForAbort) {
      while (!aborted) std::this_thread::sleep_for(1ms);
      task.setError("User Abort");
      return TASK_ABORTED;
    }
    if (!replyError.empty()) {
      task.setError(replyError);
      return TASK_FAILED;
    }
    OrraTaskParams reply;
    reply.setInt("__imagecount", 50);
    // The reply's -1 must not replace the 9 the task already holds; OtherWorkGoesToItsHelper
    // checks this.
    reply.setInt("orraMediaId", -1);  // names the task has keep their values
    task.withParams([&](OrraTaskParams& p) { p.merge(reply); });
    return TASK_FINISHED;
  }
  void abortAll() override { aborted = true; }

  std::mutex lock;
  std::vector<int> found, ran;
  std::string findError, replyError;
  int helperId = 2;
  bool waitForAbort = false;
  std::atomic<bool> aborted{false};
};

struct Outcome {
  int status;
  std::string error;
};

// Every task gets orraMediaId 9 before it is submitted.
Outcome run(TaskManager& m, int type, const std::string& fileName) {
  int id = m.createTask(true, 2, nullptr);
  m.setParamInt(id, "orraMediaId", 9);
  OrraTaskParams params;
  params.setString("__filename", fileName.c_str());
  int status = m.submitTask(id, type, params);
  return {status, m.getError(id)};
}

TEST(TaskBodies, AvchdClipsAreKnownByTheirSuffixInAnyCase) {
  struct Case {
    const char* name;
    bool avchd;
  };
  // Matching is case-insensitive on a final .mts or .m2ts. A bare ".mts" is rejected, a bare
  // ".m2ts" is accepted, and a suffix followed by another suffix is rejected.
  for (Case c : {Case{"/a/00001.MTS", true}, Case{"/a/00001.M2TS", true}, Case{"/a/00001.mts", true},
                 Case{"x.m2ts", true}, Case{"x.mTs", true}, Case{"a.mts", true}, Case{".mts", false},
                 Case{".m2ts", true}, Case{"a.mts.mov", false}, Case{"a.m2ts.bak", false}, Case{"amts", false},
                 Case{"clip.mov", false}, Case{"", false}, Case{"mts", false}}) {
    EXPECT_EQ(isAvchdFile(c.name), c.avchd) << c.name;
  }
}

TEST(TaskBodies, OtherWorkGoesToItsHelper) {
  AbortFlagRestore restore;
  TaskManager m(0, nullptr);
  auto helpers = std::make_shared<StubHelpers>();
  m.setHelperProcesses(helpers);

  int id = m.createTask(true, 2, nullptr);
  m.setParamInt(id, "orraMediaId", 9);
  OrraTaskParams params;
  params.setString("__filename", "/card/clip.MOV");
  EXPECT_EQ(m.submitTask(id, TASK_FILMSTRIP, params), TASK_FINISHED);
  EXPECT_EQ(m.getParamInt(id, "__imagecount"), 50);
  EXPECT_EQ(m.getParamInt(id, "orraMediaId"), 9);
  // The processId is the helperId 2 that findProcess returned.
  EXPECT_EQ(m.findTask(id)->processId, 2);

  EXPECT_EQ(run(m, TASK_VIDEOINFO, "/card/clip.mp4").status, TASK_FINISHED);
  // An AVCHD name still goes to a helper for movie export.
  EXPECT_EQ(run(m, TASK_MOVIEEXPORT, "/card/00001.MTS").status, TASK_FINISHED);  // never in this process
  EXPECT_EQ(run(m, TASK_EXPORTWM, "x").status, TASK_FINISHED);
  EXPECT_EQ(run(m, TASK_EXPORTWM2, "x").status, TASK_FINISHED);
  // Filmstrip, video info and movie export ask for the QT helper; both WM exports ask for the WM
  // helper.
  EXPECT_EQ(helpers->found, (std::vector<int>{PROCESS_QTHELPER, PROCESS_QTHELPER, PROCESS_QTHELPER,
                                              PROCESS_WMHELPER, PROCESS_WMHELPER}));
  EXPECT_EQ(helpers->ran, (std::vector<int>{2, 2, 2, 2, 2}));
}

TEST(TaskBodies, HelperFailuresBecomeTheTasksError) {
  AbortFlagRestore restore;
  TaskManager m(0, nullptr);
  auto helpers = std::make_shared<StubHelpers>();

  // No helper table at all: as if no helper could be reached.
  Outcome none = run(m, TASK_FILMSTRIP, "/c/clip.mov");
  EXPECT_EQ(none.status, TASK_FAILED);
  EXPECT_EQ(none.error, "Error : Couldn't connect to new process");

  m.setHelperProcesses(helpers);
  helpers->findError = "Error : Couldn't connect to new process";
  EXPECT_EQ(run(m, TASK_VIDEOINFO, "/c/clip.mov").error, "Error : Couldn't connect to new process");
  helpers->findError.clear();

  // ran is still empty here: the first run had no helpers and the second threw in findProcess. A
  // helper id of 0 must also stop runRemoteTask being called.
  helpers->helperId = 0;  // a helper id of 0 fails without a text
  Outcome zero = run(m, TASK_FILMSTRIP, "/c/clip.mov");
  EXPECT_EQ(zero.status, TASK_FAILED);
  EXPECT_EQ(zero.error, "");
  EXPECT_TRUE(helpers->ran.empty());

  helpers->helperId = 2;
  helpers->replyError = "Lost contact with Server";
  // An empty file name still reaches the helper, whose reply error becomes the task's error.
  EXPECT_EQ(run(m, TASK_MOVIEEXPORT, "").error, "Lost contact with Server");

  // The helper's request carries 255 bytes of file name: a longer one is refused, not cut.
  helpers->replyError.clear();
  // "/" plus 250 characters plus ".mov" is 255 characters and is accepted; one more character is
  // refused.
  std::string longName = "/" + std::string(250, 'd') + ".mov";
  EXPECT_EQ(run(m, TASK_VIDEOINFO, longName).status, TASK_FINISHED);
  Outcome tooLong = run(m, TASK_VIDEOINFO, "/" + std::string(251, 'd') + ".mov");
  EXPECT_EQ(tooLong.status, TASK_FAILED);
  EXPECT_EQ(tooLong.error, "File name too long");

  try {
    // The manager's own findProcess, without the stub, must throw for this type.
    m.findProcess(2);
    ADD_FAILURE();
  } catch (const OrraException& e) {
    EXPECT_EQ(e.message(), "The Process Type is not implemented");
  }
  // A task marked with LOCAL_PROCESS_ID must be refused by runRemoteTask.
  OrraTask local(true, 2, nullptr, nullptr);
  local.processId = LOCAL_PROCESS_ID;
  try {
    m.runRemoteTask(local);
    ADD_FAILURE();
  } catch (const OrraException& e) {
    EXPECT_EQ(e.message(), "Cannot call remote task on the local process");
  }
}

TEST(TaskBodiesThreaded, AbortAllEndsATaskWaitingForItsHelper) {
  AbortFlagRestore restore;
  TaskManager m(0, nullptr);
  // Three worker threads and a non-blocking task, so submitTask returns while the body runs.
  m.startThreads(3);
  auto helpers = std::make_shared<StubHelpers>();
  helpers->waitForAbort = true;
  m.setHelperProcesses(helpers);
  int id = m.createTask(false, 0, nullptr);
  OrraTaskParams params;
  params.setString("__filename", "/c/clip.mov");
  m.submitTask(id, TASK_FILMSTRIP, params);
  // One 10 s deadline covers both waits.
  auto end = std::chrono::steady_clock::now() + 10s;
  while (m.getStatus(id) != TASK_RUNNING && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(1ms);
  // The stub only leaves its wait when its abortAll runs, so the manager's abortAll must reach the
  // helpers.
  m.abortAll();
  while (m.getStatus(id) == TASK_RUNNING && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(m.getStatus(id), TASK_ABORTED);
  EXPECT_EQ(m.getError(id), "User Abort");
}

}  // namespace
