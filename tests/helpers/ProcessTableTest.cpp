// Tests finding, launching and sharing helper processes, and their refusals.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <memory>
#include <thread>

#include "HelperTestSupport.h"
#include "support/TestMedia.h"
#include "taskmanager/src/HelperLaunch.h"
#include "taskmanager/src/OrraException.h"
#include "taskmanager/src/OrraProcessClient.h"
#include "taskmanager/src/OrraProcessTable.h"
#include "taskmanager/src/ProcessRegistry.h"
#include "taskmanager/src/TaskManager.h"

namespace {

using namespace helpertest;

// A manager's shutdown sets the process-wide abort flag: put it back for the next test.
struct AbortFlagRestore {
  ~AbortFlagRestore() { g_userAbort = false; }
};

// Launches through the real launcher and counts the launches.
struct CountingLauncher {
  std::atomic<int> launches{0};
  std::atomic<pid_t> lastPid{-1};
  OrraProcess::Launcher get() {
    return [this](const char* path, const char* port) {
      ++launches;
      auto child = launchHelper(path, port);
      lastPid = child ? child->pid() : -1;
      return child;
    };
  }
};

// Ends a helper launched by a table: the abort sends it the kill message.
struct AbortAtEnd {
  OrraProcessTable& table;
  ~AbortAtEnd() { table.abortAll(); }
};

TEST(ProcessTable, ConnectsToARunningHelperOrLaunchesOne) {
  CountingLauncher launcher;
  VDStringLogger log(50000);
  OrraProcessTable table(&log, launcher.get());
  AbortAtEnd end{table};
  {
    // Already listening: used as it is, nothing launched.
    RunningHelper running;
    setProcessPath(PROCESS_QTHELPER, "/nonexistent/OrraQTHelper", running.port, false);
    int expected = peekNextProcessId();
    int id = table.findProcess(PROCESS_QTHELPER);
    EXPECT_EQ(id, expected);
    EXPECT_EQ(table.findProcess(PROCESS_QTHELPER), id);  // the live one again
    EXPECT_EQ(launcher.launches, 0);
    table.abortAll();
    EXPECT_EQ(running.waitExit(10s), 0);  // the kill message
    EXPECT_EQ(table.processCount(), 0u);

    // The connection dropped: the next helper is a new record with the next id, launched on a port of the
    // system's choosing.
    setProcessPath(PROCESS_QTHELPER, helperPath().c_str(), 0, false);
    int next = table.findProcess(PROCESS_QTHELPER);
    EXPECT_EQ(next, id + 1);
    EXPECT_EQ(launcher.launches, 1);
  }
  std::string text = log.getString();
  EXPECT_NE(text.find("Attempting Connection to process on"), std::string::npos);
  EXPECT_NE(text.find("Starting Executable - " + helperPath()), std::string::npos);
  EXPECT_NE(text.find("Connected to New Process after "), std::string::npos);
}

TEST(ProcessTable, AHelperListeningAfterASecondConnectsAfterSomeTries) {
  std::string dir = testmedia::tempDir("helper-late");
  std::string script = dir + "/late-helper.sh";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\necho $$ > '" << dir << "/pid'\nsleep 1\nexec '" << helperPath() << "' \"$1\"\n";
  }
  chmod(script.c_str(), 0755);
  VDStringLogger log(50000);
  OrraProcessTable table(&log);
  AbortAtEnd end{table};
  setProcessPath(PROCESS_QTHELPER, script.c_str(), 0, false);
  try {
    table.findProcess(PROCESS_QTHELPER);
  } catch (const OrraException& e) {
    // The table gave up before the helper listened: nobody will send it the kill message, and it would
    // outlive the test holding the test's output open.
    for (int i = 0; i < 100; ++i) {
      std::ifstream in(dir + "/pid");
      pid_t pid = 0;
      if (in >> pid && pid > 0) {
        kill(pid, SIGKILL);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << e.message() << "\n" << log.getString();
  }
  std::string text = log.getString();
  size_t at = text.find("Connected to New Process after ");
  ASSERT_NE(at, std::string::npos) << text;
  int tries = std::atoi(text.c_str() + at + std::strlen("Connected to New Process after "));
  EXPECT_GE(tries, 3);
  EXPECT_LT(tries, OrraProcess::kStartingTries);  // a loaded machine starts it later
}

TEST(ProcessTable, TwoWorkersNeedingTheHelperAtOnceLaunchOne) {
  CountingLauncher launcher;
  OrraProcessTable table(nullptr, launcher.get());
  AbortAtEnd end{table};
  setProcessPath(PROCESS_QTHELPER, helperPath().c_str(), 0, false);
  std::atomic<int> ids[2];
  std::thread a([&] { ids[0] = table.findProcess(PROCESS_QTHELPER); });
  std::thread b([&] { ids[1] = table.findProcess(PROCESS_QTHELPER); });
  a.join();
  b.join();
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(launcher.launches, 1);
  EXPECT_EQ(table.processCount(), 1u);
}

TEST(ProcessTable, RefusalsOfTypeAndPlace) {
  CountingLauncher launcher;
  OrraProcessTable table(nullptr, launcher.get());
  EXPECT_EQ(raisedText([&] { table.findProcess(2); }), "The Process Type is not implemented");
  // The export helper has no built-in place.
  EXPECT_EQ(raisedText([&] { table.findProcess(PROCESS_WMHELPER); }), "No helper registered for the process type");
  OrraTask local(true, 2, nullptr, nullptr);
  local.processId = LOCAL_PROCESS_ID;
  EXPECT_EQ(raisedText([&] { table.runRemoteTask(local); }), "Cannot call remote task on the local process");
  OrraTask gone(true, 2, nullptr, nullptr);
  gone.processId = 999;  // dropped by an abort since it was found
  EXPECT_EQ(raisedText([&] { table.runRemoteTask(gone); }), "Helper process is no longer available");
  EXPECT_EQ(launcher.launches, 0);
}

TEST(ProcessTable, AHelperThatCannotBeStartedFailsTheTaskAfterTheTries) {
  AbortFlagRestore restore;
  TaskManager m(0, nullptr);
  m.setHelperProcesses(std::make_shared<OrraProcessTable>(nullptr));
  setProcessPath(PROCESS_QTHELPER, "/nonexistent/OrraQTHelper", 0, false);
  int id = m.createTask(true, 2, nullptr);
  OrraTaskParams params;
  params.setString("__filename", "/card/clip.mov");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(m.submitTask(id, TASK_FILMSTRIP, params), TASK_FAILED);
  EXPECT_EQ(m.getError(id), "Error : Couldn't connect to new process");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 4500ms);  // 20 tries 250 ms apart
}

TEST(ProcessTable, TasksRunInTheHelperThroughTheManager) {
  AbortFlagRestore restore;
  RunningHelper helper;
  setProcessPath(PROCESS_QTHELPER, helperPath().c_str(), helper.port, false);
  TaskManager m(0, nullptr);
  m.startThreads(4);
  m.setHelperProcesses(std::make_shared<OrraProcessTable>(nullptr));
  const std::string clip = testmedia::path("movies/mp4_320x240_noaudio.mp4");
  std::vector<int> ids;
  for (int i = 0; i < 6; ++i) {
    int id = m.createTask(false, 2, nullptr);
    OrraTaskParams params;
    params.setString("__filename", clip.c_str());
    m.submitTask(id, TASK_VIDEOINFO, params);
    ids.push_back(id);
  }
  int blocking = m.createTask(true, 2, nullptr);
  OrraTaskParams params;
  params.setString("__filename", clip.c_str());
  EXPECT_EQ(m.submitTask(blocking, TASK_VIDEOINFO, params), TASK_FINISHED) << m.getError(blocking);
  auto end = std::chrono::steady_clock::now() + 60s;
  for (int id : ids) {
    while (m.getStatus(id) != TASK_FINISHED && m.getStatus(id) != TASK_FAILED && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(5ms);
    EXPECT_EQ(m.getStatus(id), TASK_FINISHED) << m.getError(id);
    EXPECT_EQ(m.getParamStructureData(id, "__videoinfo"), m.getParamStructureData(blocking, "__videoinfo"));
  }
  m.shutdown();  // aborts the helpers: ours gets the kill message
  EXPECT_EQ(helper.waitExit(10s), 0);
}

TEST(ProcessTable, AbortEndsTasksWaitingOnTheHelper) {
  AbortFlagRestore restore;
  std::atomic<int> requests{0}, kills{0};
  FakeHelper silent([&](int fd) {
    TaskSerialised m;
    while (readRequest(fd, m)) (m.isKill() ? kills : requests)++;  // never answers
  });
  setProcessPath(PROCESS_QTHELPER, "/nonexistent/OrraQTHelper", silent.port, false);
  TaskManager m(0, nullptr);
  m.startThreads(3);
  m.setHelperProcesses(std::make_shared<OrraProcessTable>(nullptr));
  std::vector<int> ids;
  for (int i = 0; i < 2; ++i) {
    int id = m.createTask(false, 2, nullptr);
    OrraTaskParams params;
    params.setString("__filename", "/c/clip.mov");
    m.submitTask(id, TASK_FILMSTRIP, params);
    ids.push_back(id);
  }
  auto end = std::chrono::steady_clock::now() + 10s;
  while (requests < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(requests, 2);
  m.abortAll();
  for (int id : ids) {
    while (m.getStatus(id) == TASK_RUNNING && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(1ms);
    EXPECT_EQ(m.getStatus(id), TASK_ABORTED);
    EXPECT_EQ(m.getError(id), "User Abort");
  }
  while (kills < 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(kills, 1);
}

// A video-information task run in the table's helper of the type.
int runVideoInfo(OrraProcessTable& table, OrraTask& task) {
  task.type = TASK_VIDEOINFO;
  task.status = TASK_RUNNING;
  task.withParams([](OrraTaskParams& p) {
    p.setString("__filename", testmedia::path("movies/mov_320x240_timescale7777.mov").c_str());
  });
  task.processId = table.findProcess(PROCESS_QTHELPER);
  // As the task bodies do: a request that cannot be sent fails the task with the raised text.
  try {
    return table.runRemoteTask(task);
  } catch (const OrraException& e) {
    task.setError(e.message());
    return task.status = TASK_FAILED;
  }
}

// The state letter of a process ('T' stopped, 'Z' ended, unreaped); 0 once
// it is gone.
char processState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// Whether bytes wait unread on one of the process's TCP connections: a
// stopped helper has received a request it cannot read.
bool bytesWaitingFor(pid_t pid) {
  std::set<std::string> sockets;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(fds, ignored)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.rfind("socket:[", 0) == 0) sockets.insert(target.substr(8, target.size() - 9));
  }
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    const size_t colon = queues.find(':');
    if (state == "01" && sockets.count(inode) && colon != std::string::npos &&
        std::stoul(queues.substr(colon + 1), nullptr, 16) > 0) {
      return true;
    }
  }
  return false;
}

// What a task is told of its helper: one that stopped is stuck (alive, its
// connection open, silent), and the task ends "No answer from Server" once
// the silence limit has passed; one that ended while the task waited is
// gone, and the task ends "Lost contact with Server" as soon as its
// connection closes. Either way the next task gets a new helper.
TEST(ProcessTable, AHelperThatStopsAnsweringIsReplacedForTheNextTask) {
  for (bool ends : {false, true}) {
    SCOPED_TRACE(ends ? "the stopped helper ends" : "the helper stays stopped");
    CountingLauncher launcher;
    OrraProcessTable table(nullptr, launcher.get());
    AbortAtEnd end{table};
    setProcessPath(PROCESS_QTHELPER, helperPath().c_str(), 0, false);
    OrraTask first(true, 2, nullptr, nullptr);
    first.id = 1;
    ASSERT_EQ(runVideoInfo(table, first), TASK_FINISHED) << first.getError();
    const pid_t stuck = launcher.lastPid;
    ASSERT_GT(stuck, 0);
    // Longer than the helper's keep-alive period, so a helper slowed by a loaded machine still counts as answering;
    // where the helper ends, long enough that only its end can fail the task.
    SilenceLimit limit(ends ? 120000 : 5000);
    kill(stuck, SIGSTOP);
    std::thread ender;
    if (ends) {
      ender = std::thread([stuck] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!bytesWaitingFor(stuck) && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill(stuck, SIGKILL);
      });
    }
    OrraTask second(true, 2, nullptr, nullptr);
    second.id = 2;
    EXPECT_EQ(runVideoInfo(table, second), TASK_FAILED);
    if (ender.joinable()) ender.join();
    if (ends) {
      // A helper on its way out still takes connections until its last thread
      // has gone, though its main thread shows as ended before: the next task
      // waits until the helper can be collected (collecting it is the table's).
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, stuck, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == stuck) break;
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the killed helper did not end";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    if (!ends && second.getError() == "Lost contact with Server") {
      // Only an end of the helper closes a stopped helper's connection: here one from outside the test.
      EXPECT_NE(processState(stuck), 'T') << "the connection of a live, stopped helper was seen lost";
    } else {
      EXPECT_EQ(second.getError(), ends ? "Lost contact with Server" : "No answer from Server");
    }
    OrraTask third(true, 2, nullptr, nullptr);
    third.id = 3;
    EXPECT_EQ(runVideoInfo(table, third), TASK_FINISHED) << third.getError();
    EXPECT_EQ(launcher.launches, 2);
    EXPECT_NE(kill(stuck, 0), 0);  // ended and reaped
  }
}

// Needs root to run a second user's helper as nobody beside this user's.
TEST(ProcessTable, EachUserHasAHelperOfItsOwn) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  RunningHelper foreign({}, {"/usr/bin/setpriv", "--reuid=nobody"});
  if (foreign.port <= 0) GTEST_SKIP() << "nobody cannot run the helper here";
  CountingLauncher launcher;
  OrraProcessTable table(nullptr, launcher.get());
  AbortAtEnd end{table};
  setProcessPath(PROCESS_QTHELPER, helperPath().c_str(), 0, false);
  OrraTask task(true, 2, nullptr, nullptr);
  task.id = 1;
  EXPECT_EQ(runVideoInfo(table, task), TASK_FINISHED) << task.getError();
  EXPECT_EQ(launcher.launches, 1);
  EXPECT_NE(launcher.lastPid, foreign.pid);
  EXPECT_EQ(foreign.waitExit(50ms), -1);  // the other user's helper is left alone
}

}  // namespace
