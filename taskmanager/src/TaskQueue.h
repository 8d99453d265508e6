#pragma once

#include <mutex>
#include <queue>

// A FIFO of task ids with a lock of its own; never waits.
class TaskQueue {
 public:
  virtual ~TaskQueue() = default;

  void push(int id);
  // False at once when the queue is empty.
  bool pop(int& id);
  bool empty() const;

 private:
  mutable std::mutex lock;
  std::queue<int> ids;
};
