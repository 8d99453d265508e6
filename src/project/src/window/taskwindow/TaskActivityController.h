#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/base/BackgroundLoader.h"
#include "src/project/src/tasks/TaskRun.h"

class GridView;
class QEventLoop;
class QPushButton;
class QWidget;
class TaskRun;
struct FilmstripPlan;

// The task activity window: the application's background work as rows of a
// grid, one task dictionary per row (filmstrips of one event, or one batch
// import). Rows start their own work; the controller lists them, and removes
// a row when its stop message names it.
//
// Every dictionary carries a "taskId" unique in the process, and the stop
// and failure messages of a row name it, so a message only ever removes its
// own row. A failed row stays listed (its error text behind the error button)
// until the user stops it; it no longer counts as running.
//
// The list is read and changed from any thread under its lock; the window and
// the grid are changed on the main thread only, from a snapshot of the list.
// Each listed dictionary has its run (TaskRun), made and started on the main
// thread whether or not the window exists: the window and its rows are made
// only when someone shows or asks for them, and then show the runs as they are.
class TaskActivityController : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kTaskIdKey = TaskRun::kTaskIdKey;
  // Set on a dictionary whose row failed.
  static constexpr const char* kFailedKey = "failed";
  static constexpr const char* kRegenerateKey = TaskRun::kRegenerateKey;
  // The error text a failure message carries, kept on the failed dictionary.
  static constexpr const char* kErrorTextKey = TaskRun::kErrorTextKey;
  static constexpr const char* kRefusedKey = TaskRun::kRefusedKey;

  static TaskActivityController& sharedTaskActivityController();

  // The window and its parts, made on first use (main thread).
  QWidget* window();
  GridView* taskCollectionView();
  QPushButton* clearButton();
  void showWindow();

  // A filmstrip row for the event with this key, unless one is listed. A
  // failed row of the event keeps a new one away unless regenerate is set,
  // which replaces it.
  void addTask(int orraEventId, int taskType, bool regenerate, const QVariant& density, bool forStartup);
  // A row from a task dictionary: taskType 2 with orraEvent (the event's key),
  // thumbnailDensity, startupTask and "regenerate"; taskType 7 with paths.
  void addTask(const QVariantMap& task);
  // A batch-import row for the folders; answers its batch number.
  int batchImport(const QStringList& paths);
  // A filmstrip row for each of these events (as after an import): default
  // density, not for start-up, none for an event already listed.
  void makeFilmstrips(const QList<int>& orraEventIds);
  // The start-up run off the main thread: a filmstrip row for every event
  // (rows whose clips all have frames end at once). One worker decides every
  // row's clips in turn.
  void startBackgroundTasks();
  void runStartupTasks();

  // Whether a listed, not failed, dictionary has an event with this key / this type.
  bool isGeneratingFilmstrip(int orraEventId) const;
  bool isTaskRunning(int taskType) const;
  // The error text of a listed failed filmstrip row of the event; none when
  // no such row is listed.
  std::optional<QString> failedFilmstrip(int orraEventId) const;
  // Whether that failure was the toolkit refusing the coding of every failed
  // clip, which making the filmstrips again cannot change.
  bool filmstripRefusedForGood(int orraEventId) const;
  QList<QVariantMap> tasks() const;
  // The run of a listed dictionary (main thread); none once it left the list.
  std::shared_ptr<TaskRun> runFor(int taskId) const;

  // The clear button: empties the list.
  void clearTaskButton();
  // Waits for the work the rows and the start-up run started, then empties
  // the list (tests; the end of the application).
  void removeAllTasks();
  // Lists a dictionary without starting its work (tests of callers that only
  // ask whether something is listed).
  void listTaskWithoutStarting(const QVariantMap& task);

  // Runs work off the main thread (counted for waitForWork).
  void runInBackground(std::function<void()> work);
  // Lets the main loop turn until every such work has ended.
  void waitForWork();

 Q_SIGNALS:
  // A batch row's import ended, refused or with its new events (main thread).
  void batchImported(const ImportOutcome& outcome);

 private:
  TaskActivityController();
  void updateTask(const Notification& notification);
  std::optional<QVariantMap> failedFilmstripTask(int orraEventId) const;
  // plan: the clips the start-up run decided for a filmstrip row.
  void addFilmstripTask(int orraEventId, int taskType, bool regenerate, const QVariant& density, bool forStartup,
                        std::shared_ptr<const FilmstripPlan> plan);
  void append(QVariantMap task, bool start, std::shared_ptr<const FilmstripPlan> plan = nullptr);
  // Makes and starts the dictionary's run (main thread).
  void startRun(const QVariantMap& task, bool start, std::shared_ptr<const FilmstripPlan> plan);
  // Hands the list to the grid, if there is one, and lets go of the runs of
  // dictionaries no longer listed, on the main thread.
  void refreshGrid();
  void applyListToGrid();

  mutable std::mutex lock_;
  QList<QVariantMap> tmpTaskItemsArray_;
  int batchImportIndex_ = 0;
  std::atomic<int> nextTaskId_{0};
  std::atomic<bool> refreshPending_{false};

  QPointer<QWidget> window_;
  QPointer<GridView> taskCollectionView_;
  QPointer<QPushButton> clearTaskButton_;
  NotificationCenter::Token observer_ = 0;

  // Main thread only.
  std::map<int, std::shared_ptr<TaskRun>> runs_;

  std::mutex workLock_;
  std::condition_variable workIdle_;
  int running_ = 0;
  // The main thread's loop in waitForWork, if it is waiting.
  QEventLoop* idleLoop_ = nullptr;
  BackgroundLoader loader_;
};
