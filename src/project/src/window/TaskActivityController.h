#pragma once

#include <QList>
#include <QVariantMap>
#include <mutex>

// PLACE-HOLDER for the task activity window, which a later change brings:
// only the list of task dictionaries that the quit path and the filmstrip
// page ask about. It starts no background work yet.
class TaskActivityController {
 public:
  static TaskActivityController& sharedTaskActivityController();

  // Whether a listed task dictionary has this taskType.
  bool isTaskRunning(int taskType) const;
  // Whether filmstrips of the event with this key are being generated.
  bool isGeneratingFilmstrip(int orraEventId) const;
  // Adds or removes a task dictionary (taskType, orraEvent as the event key, ...).
  void addTask(const QVariantMap& task);
  void removeAllTasks();
  // The start-up run of background tasks; logs that it has nothing to do yet.
  void startBackgroundTasks();

 private:
  mutable std::mutex lock_;
  QList<QVariantMap> tasks_;
};
