// A worker that runs one queue's tasks until the manager shuts down.
#include "taskmanager/src/TaskThread.h"

#include "taskmanager/src/TaskManager.h"

TaskThread::TaskThread(TaskManager* owner, int thread, int queue)
    : threadIndex(thread), queueIndex(queue), manager(owner) {
  // Queue 0 (filmstrips) yields to the interactive work of queue 1.
  priority = queue == 0 ? 0 : 10;
}

void TaskThread::execute() {
  bool ran = false;
  while (manager->executeNext(threadIndex, queueIndex, &ran)) {
    if (!ran) manager->waitForWork(queueIndex);
  }
}
