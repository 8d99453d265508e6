// A locked FIFO of task ids that never waits.
#include "taskmanager/src/TaskQueue.h"

void TaskQueue::push(int id) {
  std::lock_guard<std::mutex> hold(lock);
  ids.push(id);
}

bool TaskQueue::pop(int& id) {
  std::lock_guard<std::mutex> hold(lock);
  if (ids.empty()) return false;
  id = ids.front();
  ids.pop();
  return true;
}

bool TaskQueue::empty() const {
  std::lock_guard<std::mutex> hold(lock);
  return ids.empty();
}
