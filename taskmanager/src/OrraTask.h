#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "taskmanager/src/OrraTaskParams.h"
#include "videotools/core/VDLogger.h"

enum TaskType {
  TASK_KILL = -1,
  TASK_THUMBNAIL = 1,
  TASK_FILMSTRIP = 2,
  TASK_VIDEOINFO = 3,
  TASK_MOVIEEXPORT = 4,
  TASK_EXPORTWM = 5,
  TASK_EXPORTWM2 = 6,
};

enum TaskStatus {
  TASK_FAILED = 0,
  TASK_CREATED = 1,
  TASK_QUEUED = 2,
  TASK_RUNNING = 3,
  TASK_FINISHED = 4,
  TASK_ABORTED = 5,
};

// The helper id that stands for this process.
constexpr int LOCAL_PROCESS_ID = 1;

// (task id, task type, status); called with no manager lock held.
using TaskCallback = std::function<void(int, int, int)>;

// One task. Shared between the manager's table, the thread running it and
// callers reading its results, so releasing it while it runs frees nothing in
// use. Parameters and the error text sit behind the record's own lock.
class OrraTask {
 public:
  // A null logger gets a 5000-byte string logger of the record's own.
  OrraTask(bool blocking, int priority, TaskCallback callback, std::shared_ptr<VDLogger> logger);
  OrraTask(const OrraTask&) = delete;
  OrraTask& operator=(const OrraTask&) = delete;
  virtual ~OrraTask() = default;

  const bool blocking;
  std::atomic<int32_t> id{0};
  std::atomic<int32_t> processId{0};
  std::atomic<int32_t> status{TASK_CREATED};
  std::atomic<int32_t> type{0};
  std::atomic<int32_t> priority;
  // Monotonic microseconds; 0 until set.
  std::atomic<int64_t> queuedTime{0};
  std::atomic<int64_t> startTime{0};
  std::atomic<int64_t> finishTime{0};

  VDLogger* getLogger() const { return logger.get(); }
  const std::shared_ptr<VDLogger>& sharedLogger() const { return logger; }

  std::string getError() const;
  void setError(const std::string& text);

  // Runs f on the parameters under the record's lock.
  template <class F>
  auto withParams(F&& f) {
    std::lock_guard<std::mutex> hold(lock);
    return f(params);
  }
  template <class F>
  auto withParams(F&& f) const {
    std::lock_guard<std::mutex> hold(lock);
    return f(static_cast<const OrraTaskParams&>(params));
  }

  // Calls the callback unless the record was released; a release waits for a
  // callback in progress on another thread, so none starts after it returns.
  void fireCallback(int statusValue);
  void markReleased();
  bool isReleased() const { return released; }
  bool hasCallback() const { return static_cast<bool>(callback); }

  static int64_t now();

 private:
  const TaskCallback callback;
  const std::shared_ptr<VDLogger> logger;
  mutable std::mutex lock;
  OrraTaskParams params;
  std::string error;
  std::recursive_mutex callbackLock;
  std::atomic<bool> released{false};
};
