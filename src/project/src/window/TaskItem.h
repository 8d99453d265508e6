#pragma once

#include <QMap>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <memory>

#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/window/GridViewItem.h"

class OrraTaskObj;
class QLabel;
class QProgressBar;
class QPushButton;
class TaskActivityController;

// One row of the task activity window, made by the grid for one task
// dictionary; it starts its work when it gets the dictionary. A filmstrip row
// hands one filmstrip task per clip of its event to the task library and
// follows their status changes; a batch-import row gathers its folders and
// imports what they hold, following only its own batch's notifications.
//
// Widgets are touched on the main thread only. The row keeps itself alive
// while tasks or observers of its own are outstanding, so a row the grid has
// let go still hears the end of its work.
class TaskItem : public GridViewItem {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 64;

  // A prototype row (the grid clones it for each dictionary).
  static std::shared_ptr<TaskItem> makePrototype(TaskActivityController* controller);
  std::shared_ptr<GridViewItem> clone() const override;
  void setRepresentedObject(const QVariant& object) override;

  void runTask();
  // Ends the row: its stop message removes it from the list.
  void stopTask();
  void errorClicked();
  void restartTask();

  // The task library's callback (main thread): one status change of a filmstrip task.
  Q_INVOKABLE void doFilmstripCallback(OrraTaskObj* task, int taskType, int status);

  int taskId() const { return taskId_; }
  int orraEventId() const { return orraEventId_; }
  int taskType() const { return taskType_; }
  int thumbnailDensity() const { return thumbnailDensityPref_; }
  int batchImportIdx() const { return batchImportIndex_; }
  bool forStartup() const { return forStartup_; }
  QStringList paths() const { return paths_; }
  QString errorText() const { return errorText_; }
  QLabel* taskName() const { return taskName_; }
  QLabel* taskStatus() const { return taskStatus_; }
  QPushButton* taskError() const { return taskError_; }
  QPushButton* stopButton() const { return stopButton_; }
  QProgressBar* progressBar() const { return progressBar_; }

 private:
  struct FilmstripPlan;
  void buildView();
  void doFilmstripTask();
  void startFilmstripTasks(const FilmstripPlan& plan);
  void showFilmstripProgress();
  void doBatchImportTask();
  void afterBatchImport(const Notification& notification);
  void batchImportEnded(const Notification& notification);
  void batchImportFailed(const Notification& notification);
  void batchImportProgress(const Notification& notification);
  void stopObserving();
  void failRow(const QString& error);
  void post(const QVariantMap& userInfo);
  void releaseWhenIdle();

  TaskActivityController* controller_ = nullptr;
  std::weak_ptr<TaskItem> self_;
  // Held while tasks or observers are outstanding.
  std::shared_ptr<TaskItem> keepAlive_;

  QLabel* taskName_ = nullptr;
  QLabel* taskStatus_ = nullptr;
  QPushButton* taskError_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QProgressBar* progressBar_ = nullptr;

  int taskId_ = 0;
  int orraEventId_ = 0;
  QString eventTitle_;
  int taskType_ = 0;
  QMap<int, int> eventMediaTasks_;  // media key -> last task status
  int tasksStarted_ = 0;
  QString errorText_;
  int thumbnailDensityPref_ = 0;
  int batchImportIndex_ = 0;
  QStringList paths_;
  bool forStartup_ = false;
  bool ended_ = false;

  // Batch rows: read by the gather and import threads.
  std::atomic<bool> batchEnded_{false};
  std::atomic<int> batchFileCount_{0};
  std::vector<NotificationCenter::Token> observers_;
};
