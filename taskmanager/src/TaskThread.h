#pragma once

#include "videotools/core/Thread.h"

class TaskManager;

// A worker of one task queue: runs the queue's tasks until the manager shuts down.
class TaskThread : public Thread {
 public:
  TaskThread(TaskManager* manager, int threadIndex, int queueIndex);

  void execute() override;

  const int threadIndex;  // queue x 10 + worker
  const int queueIndex;

 private:
  TaskManager* manager;
};
