#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "taskmanager/src/HelperProcesses.h"
#include "taskmanager/src/OrraTask.h"
#include "taskmanager/src/OrraTaskParams.h"
#include "taskmanager/src/TaskQueue.h"
#include "taskmanager/src/TaskThread.h"
#include "videotools/core/VDLogging.h"

class TaskManager;

// The work of one task type; returns the final status.
using TaskBody = std::function<int(TaskManager&, OrraTask&)>;

// Keeps every media task of the process: runs blocking tasks on the caller's
// thread and non-blocking ones on its workers (queue 0: priority 0, one
// low-priority worker; queue 1: everything else), and reports each status
// change of a non-blocking task through its callback, never under a lock.
class TaskManager : public VDLogging {
 public:
  static constexpr int kQueues = 2;
  static constexpr int kThreadsPerQueue = 10;
  static constexpr int kPollMs = 20;

  TaskManager(int nThreads, VDLogger* logger);
  // Shuts down first: no running worker is ever deleted.
  ~TaskManager() override;
  TaskManager(const TaskManager&) = delete;
  TaskManager& operator=(const TaskManager&) = delete;

  // Below 3: one worker per queue; 3: one and two; above: two and n - 2.
  // Only adds workers.
  void startThreads(int n);
  int workerCount(int queue) const;

  // A null logger gets a 5000-byte string logger owned by the record.
  int createTask(bool blocking, int priority, TaskCallback callback,
                 std::shared_ptr<VDLogger> logger = nullptr);
  // Blocking: runs at once and returns the final status. Otherwise queues the
  // task and returns its status just after queueing. Only a created task is
  // submitted; another id gives its current status (0 when unknown).
  int submitTask(int id, int type, const OrraTaskParams& params);
  void setPriority(int id, int priority);
  // Drops the task from the table; no callback starts after this returns.
  void releaseTask(int id);
  void deleteTask(int id) { releaseTask(id); }
  int cancelTask(int) { return 0; }

  // Queued tasks end TASK_ABORTED ("User Abort"), the toolkit's abort flag is
  // set, every helper is aborted. Running tasks end by themselves.
  void abortAll();
  // Aborts all, then wakes and joins every worker. Idempotent.
  void shutdown();
  bool isShuttingDown() const { return shuttingDown; }

  int getStatus(int id) const;
  // Empty when the task has no error text or is unknown.
  std::string getError(int id) const;
  std::shared_ptr<VDLogger> getLogger(int id) const;
  int64_t getQueuedTime(int id) const;
  int64_t getStartTime(int id) const;
  int64_t getFinishTime(int id) const;
  int64_t getRunTime(int id) const;
  std::shared_ptr<OrraTask> findTask(int id) const;

  int32_t getParamInt(int id, const char* name) const;
  double getParamDouble(int id, const char* name) const;
  std::string getParamString(int id, const char* name) const;
  void* getParamPtr(int id, const char* name) const;
  int32_t getParamStructureSize(int id, const char* name) const;
  std::vector<uint8_t> getParamStructureData(int id, const char* name) const;
  void setParamInt(int id, const char* name, int32_t value);
  void setParamDouble(int id, const char* name, double value);
  void setParamString(int id, const char* name, const char* value);
  void setParamPtr(int id, const char* name, void* value);

  // Helper processes, through the table installed here.
  void setHelperProcesses(std::shared_ptr<HelperProcesses> helpers);
  int findProcess(int type);
  int runRemoteTask(OrraTask& task);

  // Replaces the body of a type; for tests that need slow or failing work.
  void setTaskBody(int type, TaskBody body);

  // One worker step: false once the manager shuts down; *ran tells whether a task ran.
  bool executeNext(int threadIndex, int queue, bool* ran = nullptr);
  // Idle wait of a worker: until work is queued, shutdown, or the poll period.
  void waitForWork(int queue);

 private:
  int executeTask(OrraTask& task);
  void queueTask(const std::shared_ptr<OrraTask>& task, int queue);
  std::shared_ptr<OrraTask> takeNext(int queue);
  void fireCallback(OrraTask& task, int status);
  void wakeWorkers();
  void addWorkers(std::array<int, kQueues> target);

  std::atomic<int32_t> nextTaskId{1};
  std::map<int, std::shared_ptr<OrraTask>> tasks;
  std::array<TaskQueue, kQueues> queues;
  std::array<std::unique_ptr<TaskThread>, kQueues * kThreadsPerQueue> threads;
  std::array<int, kQueues> threadCount{0, 0};
  std::atomic<bool> shuttingDown{false};
  bool shutDown = false;
  mutable std::mutex taskLock;
  mutable std::mutex threadsLock;
  std::mutex wakeLock;
  std::condition_variable wake;
  std::mutex processLock;
  std::shared_ptr<HelperProcesses> helperProcesses;
  std::map<int, TaskBody> bodies;
};

// The process's manager: no workers until the task library is set up.
extern TaskManager gTaskManager;
