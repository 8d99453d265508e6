// One task's record: id, type, status, parameters and callback.
#include "taskmanager/src/OrraTask.h"

#include <chrono>

namespace {

// A task given no logger gets a string logger of its own, so logger is never null.
std::shared_ptr<VDLogger> orOwnLogger(std::shared_ptr<VDLogger> logger) {
  if (logger) return logger;
  return std::make_shared<VDStringLogger>(5000);
}

}  // namespace

OrraTask::OrraTask(bool isBlocking, int taskPriority, TaskCallback taskCallback,
                   std::shared_ptr<VDLogger> taskLogger)
    : blocking(isBlocking),
      priority(taskPriority),
      callback(std::move(taskCallback)),
      logger(orOwnLogger(std::move(taskLogger))) {}

std::string OrraTask::getError() const {
  std::lock_guard<std::mutex> hold(lock);
  return error;
}

void OrraTask::setError(const std::string& text) {
  std::lock_guard<std::mutex> hold(lock);
  error = text;
}

void OrraTask::fireCallback(int statusValue) {
  // callback is tested before the lock. released is tested under it, so markReleased from another
  // thread waits for a running callback to return, and no callback fires after it.
  if (!callback) return;
  // Recursive: a callback may release its own task.
  std::lock_guard<std::recursive_mutex> hold(callbackLock);
  if (released) return;
  callback(id, type, statusValue);
}

void OrraTask::markReleased() {
  std::lock_guard<std::recursive_mutex> hold(callbackLock);
  released = true;
}

// Steady-clock microseconds: only the difference between two values means anything, as elapsed
// time, not wall time.
int64_t OrraTask::now() {
  using namespace std::chrono;
  // Never 0, which means "not set".
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}
