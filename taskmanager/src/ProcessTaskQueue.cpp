// The queue that hands a helper's answer back to the worker waiting for it.
#include "taskmanager/src/ProcessTaskQueue.h"

#include <chrono>

void ProcessTaskQueue::add(const ProcessTask& entry) {
  // Notified under the lock: the waiter owns the queue and destroys it as soon as it has its entry.
  std::lock_guard<std::mutex> hold(lock);
  entries.push_back(entry);
  arrived.notify_all();
}

bool ProcessTaskQueue::pop(ProcessTask& entry) {
  std::lock_guard<std::mutex> hold(lock);
  if (entries.empty()) return false;
  entry = entries.front();
  entries.pop_front();
  return true;
}

bool ProcessTaskQueue::waitPop(ProcessTask& entry, int ms) {
  std::unique_lock<std::mutex> hold(lock);
  if (!arrived.wait_for(hold, std::chrono::milliseconds(ms), [&] { return !entries.empty(); })) return false;
  entry = entries.front();
  entries.pop_front();
  return true;
}
