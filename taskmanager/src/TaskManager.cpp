// Keeps the process's tasks: blocking runs on the caller, queued runs on the workers.
#include "taskmanager/src/TaskManager.h"

#include <chrono>

#include "taskmanager/src/NSLogger.h"
#include "taskmanager/src/OrraException.h"
#include "taskmanager/src/OrraProcessTable.h"
#include "taskmanager/src/TaskBodies.h"

// The process-wide manager, built with no workers and logging through getNSLogger.
TaskManager gTaskManager(0, getNSLogger());

namespace {

// Defined after gTaskManager in this file, so initialised after it.
const bool gHelpersInstalled = [] {
  // Installs the helper table once during static initialisation, so findProcess and runRemoteTask
  // have helpers from the start.
  gTaskManager.setHelperProcesses(std::make_shared<OrraProcessTable>(getNSLogger()));
  return true;
}();

}  // namespace

TaskManager::TaskManager(int nThreads, VDLogger* sink) : VDLogging(sink) {
  // Types 1 to 6 get their default body; setTaskBody can replace any of them later.
  for (int type = TASK_THUMBNAIL; type <= TASK_EXPORTWM2; ++type) bodies[type] = defaultTaskBody(type);
  // Zero or negative counts start no workers; startThreads can add them later.
  if (nThreads <= 0) return;
  // Queue 0 serves priority-0 tasks, queue 1 the rest: nThreads 1 gives 1 and 0 workers, 3 gives 1
  // and 2, 6 gives 2 and 4.
  if (nThreads <= 3) {
    addWorkers({1, nThreads - 1});
  } else {
    addWorkers({2, nThreads - 2});
  }
}

// Stops and joins the workers before the members they use are destroyed.
TaskManager::~TaskManager() { shutdown(); }

void TaskManager::startThreads(int n) {
  // Unlike the constructor, any n below 3, zero included, gives one worker per queue; n = 5 gives
  // 2 and 3.
  if (n < 3) {
    addWorkers({1, 1});
  } else if (n == 3) {
    addWorkers({1, 2});
  } else {
    addWorkers({2, n - 2});
  }
}

void TaskManager::addWorkers(std::array<int, kQueues> target) {
  std::lock_guard<std::mutex> hold(threadsLock);
  // After shutdown no worker is added, so shutdown's join covers every thread.
  if (shutDown) return;
  for (int q = 0; q < kQueues; ++q) {
    if (target[q] > kThreadsPerQueue) target[q] = kThreadsPerQueue;
    // Only slots above the current count are filled, so a smaller target never stops a worker.
    for (int i = threadCount[q]; i < target[q]; ++i) {
      int index = q * kThreadsPerQueue + i;
      // Slots are laid out queue by queue: worker i of queue q sits at q * kThreadsPerQueue + i.
      threads[index] = std::make_unique<TaskThread>(this, index, q);
      if (threads[index]->start() != 0) log("Task worker %i could not be started", index);
    }
    // The count rises even when a start failed, so that slot is not tried again.
    if (target[q] > threadCount[q]) threadCount[q] = target[q];
  }
}

int TaskManager::workerCount(int queue) const {
  std::lock_guard<std::mutex> hold(threadsLock);
  return queue >= 0 && queue < kQueues ? threadCount[queue] : 0;
}

int TaskManager::createTask(bool blocking, int priority, TaskCallback callback,
                            std::shared_ptr<VDLogger> logger) {
  auto task = std::make_shared<OrraTask>(blocking, priority, std::move(callback), std::move(logger));
  std::lock_guard<std::mutex> hold(taskLock);
  // Each call takes the next id under taskLock, so concurrent creates get distinct ids.
  int id = nextTaskId++;
  task->id = id;
  // The table holds one reference; runners and readers take their own through findTask.
  tasks[id] = std::move(task);
  return id;
}

std::shared_ptr<OrraTask> TaskManager::findTask(int id) const {
  std::lock_guard<std::mutex> hold(taskLock);
  auto it = tasks.find(id);
  // Returns a shared reference, so a task released meanwhile stays alive for the caller.
  return it == tasks.end() ? nullptr : it->second;
}

int TaskManager::submitTask(int id, int type, const OrraTaskParams& params) {
  std::shared_ptr<OrraTask> task;
  {
    std::lock_guard<std::mutex> hold(taskLock);
    auto it = tasks.find(id);
    if (it == tasks.end()) return TASK_FAILED;
    task = it->second;
    // A task runs once: a second submit must not queue it again.
    if (task->status != TASK_CREATED || task->type != 0) return task->status;
    // Type and parameters are set under taskLock, so a concurrent second submit sees the type set
    // and returns.
    task->type = type;
    // merge keeps values already set through setParam* and adds the rest from params.
    task->withParams([&](OrraTaskParams& own) { own.merge(params); });
  }
  // A blocking task runs now on the calling thread and its final status is returned.
  if (task->blocking) return executeTask(*task);
  // Priority 0 goes to queue 0, any other value to queue 1; the status returned may already be
  // RUNNING or later if a worker was quick.
  queueTask(task, task->priority == 0 ? 0 : 1);
  return task->status;
}

void TaskManager::setPriority(int id, int priority) {
  std::lock_guard<std::mutex> hold(taskLock);
  auto it = tasks.find(id);
  // Only the field changes; a task already queued stays in the queue chosen at submit.
  if (it != tasks.end()) it->second->priority = priority;
}

void TaskManager::releaseTask(int id) {
  std::shared_ptr<OrraTask> task;
  {
    std::lock_guard<std::mutex> hold(taskLock);
    auto it = tasks.find(id);
    if (it == tasks.end()) return;
    // A still-queued id stays in its queue; takeNext and abortAll skip ids missing from the table.
    task = std::move(it->second);
    tasks.erase(it);
  }
  // Outside taskLock: a callback in progress may be querying the manager.
  task->markReleased();
}

void TaskManager::queueTask(const std::shared_ptr<OrraTask>& task, int queue) {
  // Stamped and reported before the push, so the QUEUED callback comes before any RUNNING one.
  task->status = TASK_QUEUED;
  task->queuedTime = OrraTask::now();
  fireCallback(*task, TASK_QUEUED);
  bool refused;
  {
    std::lock_guard<std::mutex> hold(taskLock);
    // Read under the lock shutdown sets it under, so a task is either queued before abortAll
    // drains the queues or refused here.
    refused = shuttingDown;
    if (!refused) queues[queue].push(task->id);
  }
  if (refused) {
    // No worker will take it any more: end it as abortAll ends queued tasks.
    task->setError("User Abort");
    task->startTime = OrraTask::now();
    task->finishTime = task->startTime.load();
    task->status = TASK_ABORTED;
    fireCallback(*task, TASK_ABORTED);
    return;
  }
  wakeWorkers();
}

void TaskManager::wakeWorkers() {
  { std::lock_guard<std::mutex> hold(wakeLock); }
  wake.notify_all();
}

void TaskManager::waitForWork(int queue) {
  std::unique_lock<std::mutex> hold(wakeLock);
  // Also returns after kPollMs without a notify, so a missed wake costs at most that delay.
  wake.wait_for(hold, std::chrono::milliseconds(kPollMs),
                [&] { return shuttingDown.load() || !queues[queue].empty(); });
}

std::shared_ptr<OrraTask> TaskManager::takeNext(int queue) {
  for (;;) {
    std::shared_ptr<OrraTask> task;
    {
      std::lock_guard<std::mutex> hold(taskLock);
      int id;
      // An empty queue gives null and the worker goes back to waiting.
      if (!queues[queue].pop(id)) return nullptr;
      auto it = tasks.find(id);
      if (it == tasks.end()) continue;  // released while queued
      task = it->second;
      // Popped and marked under one hold of taskLock, so abortAll cannot take the same task.
      task->status = TASK_RUNNING;
      task->startTime = OrraTask::now();
    }
    // The callback runs outside taskLock, as it may call back into the manager.
    fireCallback(*task, TASK_RUNNING);
    return task;
  }
}

bool TaskManager::executeNext(int threadIndex, int queue, bool* ran) {
  if (ran) *ran = false;
  // Once shutting down no task is taken, and the false return tells the worker to stop.
  if (shuttingDown) return false;
  std::shared_ptr<OrraTask> task = takeNext(queue);
  if (task) {
    log("Executing Task %i on thread %i (%i)", task->id.load(), threadIndex, queue);
    executeTask(*task);
    if (ran) *ran = true;
  }
  // ran tells an idle pass from one that ran a task.
  return !shuttingDown;
}

int TaskManager::executeTask(OrraTask& task) {
  TaskBody body;
  {
    std::lock_guard<std::mutex> hold(taskLock);
    // The body is copied under taskLock, so setTaskBody can replace it meanwhile without touching
    // this run.
    auto it = bodies.find(task.type);
    if (it != bodies.end()) body = it->second;
    // Blocking tasks are stamped too, so their run time means something.
    if (task.blocking) task.startTime = OrraTask::now();
  }
  int result;
  if (!body) {
    task.setError("Unknown Task Type");
    result = TASK_FAILED;
  } else {
    if (task.type == TASK_EXPORTWM || task.type == TASK_EXPORTWM2) log("Starting taskExportWM");
    try {
      result = body(*this, task);
    } catch (...) {
      // Bodies catch their own failures; this keeps a worker alive whatever a body does.
      task.setError("Unknown Exception Caught");
      result = TASK_FAILED;
    }
  }
  {
    std::lock_guard<std::mutex> hold(taskLock);
    // Status and finish time are written together under taskLock.
    task.status = result;
    task.finishTime = OrraTask::now();
  }
  // The final callback follows the status store, so a callback calling getStatus sees the result.
  fireCallback(task, result);
  return result;
}

void TaskManager::fireCallback(OrraTask& task, int status) {
  // Blocking tasks never get callbacks: their caller receives the status directly.
  if (task.blocking || !task.hasCallback()) return;
  debug("Calling Callback For Task %i With Status = %i", task.id.load(), status);
  task.fireCallback(status);
}

void TaskManager::abortAll() {
  // Drains each queue oldest first; running tasks are reached only through g_userAbort and the
  // helpers' abortAll.
  for (int q = 0; q < kQueues; ++q) {
    for (;;) {
      std::shared_ptr<OrraTask> task;
      {
        std::lock_guard<std::mutex> hold(taskLock);
        int id;
        if (!queues[q].pop(id)) break;
        auto it = tasks.find(id);
        if (it == tasks.end()) continue;
        task = it->second;
        task->setError("User Abort");
        task->status = TASK_ABORTED;
        task->startTime = OrraTask::now();
        // Start and finish are the same instant, so an aborted task's run time is 0.
        task->finishTime = task->startTime.load();
      }
      log("Aborting Task %i", task->id.load());
      fireCallback(*task, TASK_ABORTED);
    }
  }
  g_userAbort = true;
  std::shared_ptr<HelperProcesses> helpers;
  {
    std::lock_guard<std::mutex> hold(processLock);
    // Helpers are copied under processLock and called outside it, so a slow abort does not block
    // setHelperProcesses or findProcess.
    helpers = helperProcesses;
  }
  if (helpers) helpers->abortAll();
}

void TaskManager::shutdown() {
  {
    std::lock_guard<std::mutex> hold(threadsLock);
    // A second call, such as the destructor's after an explicit shutdown, returns here.
    if (shutDown) return;
    shutDown = true;
    std::lock_guard<std::mutex> tasksHeld(taskLock);
    // shuttingDown is also set under taskLock, matching queueTask's read of it.
    shuttingDown = true;
  }
  // The queues are emptied before the wake, so woken workers find nothing and stop.
  abortAll();
  wakeWorkers();
  // threadsLock stays held while joining, so addWorkers cannot start threads meanwhile.
  std::lock_guard<std::mutex> hold(threadsLock);
  for (auto& worker : threads) {
    if (!worker) continue;
    worker->wait();
    worker.reset();
  }
  // Both counts are zeroed only after every worker has been waited for.
  threadCount = {0, 0};
}

int TaskManager::getStatus(int id) const {
  auto task = findTask(id);
  // An unknown id gives 0, the same value as TASK_FAILED.
  return task ? task->status.load() : 0;
}

std::string TaskManager::getError(int id) const {
  auto task = findTask(id);
  return task ? task->getError() : std::string();
}

std::shared_ptr<VDLogger> TaskManager::getLogger(int id) const {
  auto task = findTask(id);
  return task ? task->sharedLogger() : nullptr;
}

int64_t TaskManager::getQueuedTime(int id) const {
  auto task = findTask(id);
  return task ? task->queuedTime.load() : 0;
}

int64_t TaskManager::getStartTime(int id) const {
  auto task = findTask(id);
  return task ? task->startTime.load() : 0;
}

int64_t TaskManager::getFinishTime(int id) const {
  auto task = findTask(id);
  return task ? task->finishTime.load() : 0;
}

int64_t TaskManager::getRunTime(int id) const {
  auto task = findTask(id);
  if (!task) return 0;
  // Absolute difference: start 1000 and finish 4000 give 3000.
  int64_t d = task->finishTime - task->startTime;
  return d < 0 ? -d : d;
}

int32_t TaskManager::getParamInt(int id, const char* name) const {
  auto task = findTask(id);
  // A missing task reads as 0, like a missing name.
  return task ? task->withParams([&](const OrraTaskParams& p) { return p.getInt(name); }) : 0;
}

double TaskManager::getParamDouble(int id, const char* name) const {
  auto task = findTask(id);
  return task ? task->withParams([&](const OrraTaskParams& p) { return p.getDouble(name); }) : 0.0;
}

std::string TaskManager::getParamString(int id, const char* name) const {
  auto task = findTask(id);
  return task ? task->withParams([&](const OrraTaskParams& p) { return p.getString(name); })
              : std::string();
}

void* TaskManager::getParamPtr(int id, const char* name) const {
  auto task = findTask(id);
  return task ? task->withParams([&](const OrraTaskParams& p) { return p.getPointer(name); }) : nullptr;
}

int32_t TaskManager::getParamStructureSize(int id, const char* name) const {
  auto task = findTask(id);
  return task ? task->withParams([&](const OrraTaskParams& p) { return p.getStructureSize(name); }) : 0;
}

std::vector<uint8_t> TaskManager::getParamStructureData(int id, const char* name) const {
  auto task = findTask(id);
  if (!task) return {};
  // Copied under the task's lock, since the stored pointer is valid only until the entry is
  // replaced.
  return task->withParams([&](const OrraTaskParams& p) {
    const uint8_t* data = p.getStructureData(name);
    return data ? std::vector<uint8_t>(data, data + p.getStructureSize(name)) : std::vector<uint8_t>();
  });
}

void TaskManager::setParamInt(int id, const char* name, int32_t value) {
  // Setters on an unknown id do nothing.
  if (auto task = findTask(id)) task->withParams([&](OrraTaskParams& p) { p.setInt(name, value); });
}

void TaskManager::setParamDouble(int id, const char* name, double value) {
  if (auto task = findTask(id)) task->withParams([&](OrraTaskParams& p) { p.setDouble(name, value); });
}

void TaskManager::setParamString(int id, const char* name, const char* value) {
  if (auto task = findTask(id)) task->withParams([&](OrraTaskParams& p) { p.setString(name, value); });
}

void TaskManager::setParamPtr(int id, const char* name, void* value) {
  if (auto task = findTask(id)) task->withParams([&](OrraTaskParams& p) { p.setPointer(name, value); });
}

void TaskManager::setHelperProcesses(std::shared_ptr<HelperProcesses> helpers) {
  std::lock_guard<std::mutex> hold(processLock);
  helperProcesses = std::move(helpers);
}

int TaskManager::findProcess(int type) {
  // Only the two helper types are served; others throw, and bodies turn that into a failed task.
  if (type != PROCESS_QTHELPER && type != PROCESS_WMHELPER) {
    throw OrraException("The Process Type is not implemented");
  }
  std::shared_ptr<HelperProcesses> helpers;
  {
    std::lock_guard<std::mutex> hold(processLock);
    helpers = helperProcesses;
  }
  if (!helpers) throw OrraException("Error : Couldn't connect to new process");
  return helpers->findProcess(type);
}

int TaskManager::runRemoteTask(OrraTask& task) {
  // processId 1 names this process, which has no remote side to run on.
  if (task.processId == LOCAL_PROCESS_ID) {
    throw OrraException("Cannot call remote task on the local process");
  }
  std::shared_ptr<HelperProcesses> helpers;
  {
    std::lock_guard<std::mutex> hold(processLock);
    helpers = helperProcesses;
  }
  if (!helpers) throw OrraException("Error : Couldn't connect to new process");
  return helpers->runRemoteTask(task);
}

void TaskManager::setTaskBody(int type, TaskBody body) {
  // Under taskLock, the lock executeTask reads bodies with.
  std::lock_guard<std::mutex> hold(taskLock);
  bodies[type] = std::move(body);
}
