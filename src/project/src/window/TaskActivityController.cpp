// Place-holder task activity list: which background tasks the quit path must ask about.
#include "src/project/src/window/TaskActivityController.h"

#include "platform/foundation/SystemLog.h"
#include "src/project/src/GlobalValues.h"

// The instance is created on the first call and never deleted, so it stays valid even during
// static destruction at exit.
TaskActivityController& TaskActivityController::sharedTaskActivityController() {
  static TaskActivityController* shared = new TaskActivityController();
  return *shared;
}

// The list is scanned under the lock, and a task without a taskType entry counts as type 0.
bool TaskActivityController::isTaskRunning(int taskType) const {
  std::lock_guard guard(lock_);
  for (const QVariantMap& task : tasks_) {
    if (task.value(kTaskTypeKey).toInt() == taskType) return true;
  }
  return false;
}

// A task matches only if both its type is filmstrip and its event key equals the one asked for.
bool TaskActivityController::isGeneratingFilmstrip(int orraEventId) const {
  std::lock_guard guard(lock_);
  for (const QVariantMap& task : tasks_) {
    if (task.value(kTaskTypeKey).toInt() == TaskActivityTypeFilmstrip &&
        task.value(kOrraEventKey).toInt() == orraEventId)
      return true;
  }
  return false;
}

// Nothing checks for duplicates, so adding the same dictionary twice lists it twice.
void TaskActivityController::addTask(const QVariantMap& task) {
  std::lock_guard guard(lock_);
  tasks_.append(task);
}

void TaskActivityController::removeAllTasks() {
  std::lock_guard guard(lock_);
  tasks_.clear();
}

void TaskActivityController::startBackgroundTasks() {
  systemLog("startBackgroundTasks: the task activity window is not built yet; no background tasks\n");
}
