#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

class OrraTask;
class ProcessTaskQueue;

// A request waiting for its helper's reply, and the queue its answer comes back on.
struct ProcessTask {
  OrraTask* task = nullptr;
  ProcessTaskQueue* reply = nullptr;
};

// Carries answered requests from a connection's reader back to the waiting worker.
class ProcessTaskQueue {
 public:
  void add(const ProcessTask& entry);
  // The oldest entry; false at once when there is none.
  bool pop(ProcessTask& entry);
  // As pop, but waits up to ms for an entry to arrive.
  bool waitPop(ProcessTask& entry, int ms);

 private:
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<ProcessTask> entries;
};
