#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <functional>
#include <vector>

#include "src/project/src/import/ImportRun.h"

class OrraTaskObj;

// What a filmstrip row decides off the main thread: one entry per clip to make frames for.
struct FilmstripPlan {
  struct Clip {
    int mediaId;
    QString file;
    QString dest;
    int width, height, intervalMs;
  };
  bool hasMedia = false;
  QString title;
  std::vector<Clip> clips;
};

// The work of one row of the task activity window, apart from its widgets: a
// filmstrip row hands one filmstrip task per clip of its event to the task
// library and follows their status changes; a batch-import row gathers its
// folders and imports what they hold through an ImportRun of its own. What a row shows (name, status, error button, bar) is kept
// here and announced with changed(), so a row drawn later shows the same.
//
// Lives on the main thread; stop() may come from any thread and hops to it. The run keeps itself alive while tasks or
// observers of its own are outstanding.
class TaskRun : public QObject {
  Q_OBJECT
 public:
  // Keys of the row dictionaries (the task window names them too).
  static constexpr const char* kTaskIdKey = "taskId";
  static constexpr const char* kRegenerateKey = "regenerate";
  // The error text a failure message carries, kept on the failed dictionary.
  static constexpr const char* kErrorTextKey = "errorText";
  // Set by a failure message when every failed clip has a coding the toolkit
  // does not decode: making the filmstrips again cannot help.
  static constexpr const char* kRefusedKey = "refusedForGood";

  // Runs a row's work off the main thread (the task window's loader).
  using Background = std::function<void(std::function<void()>)>;

  // Reads the library and the disk: worker threads only. Regenerate clears the event's frames first.
  static FilmstripPlan planFilmstrips(int orraEventId, int density, bool regenerate);

  // task: the row's dictionary; background runs the row's work off the main thread.
  static std::shared_ptr<TaskRun> make(const QVariantMap& task, Background background);

  // Starts the row's work; a filmstrip row with a plan skips deciding it again.
  void start(std::shared_ptr<const FilmstripPlan> plan = nullptr);
  // Ends the row: its stop message removes it from the list. Any thread.
  void stop();
  // Starts a failed filmstrip row again, unless its clips were refused for good.
  void restart();

  // What the row shows.
  struct Display {
    QString name;
    QString status;
    QString errorButton;
    int minimum = 0, maximum = 100, value = -1;
    // Work of the row is still going on (it can be stopped, its bar moves).
    bool running = false;
  };
  const Display& display() const { return display_; }
  QString errorText() const { return errorText_; }
  bool refusedForGood() const;

  int taskId() const { return taskId_; }
  int orraEventId() const { return orraEventId_; }
  int taskType() const { return taskType_; }
  int thumbnailDensity() const { return thumbnailDensityPref_; }
  int batchImportIdx() const { return batchImportIndex_; }
  bool forStartup() const { return forStartup_; }
  QStringList paths() const { return paths_; }

 Q_SIGNALS:
  // What the row shows changed (main thread).
  void changed();
  // A batch row's import ended, refused or with its new events (main thread).
  void batchImported(const ImportOutcome& outcome);

 private:
  TaskRun() = default;
  void doFilmstripTask(std::shared_ptr<const FilmstripPlan> plan);
  void startFilmstripTasks(const FilmstripPlan& plan);
  void filmstripStatus(OrraTaskObj* task, int status);
  void showFilmstripProgress();
  void clipFailed(OrraTaskObj* task, int mediaId, int status);
  void doBatchImportTask();
  void afterBatchGather(const GatherResult& result);
  void batchImportProgress(const ImportProgress& step);
  void afterBatchImport(const ImportOutcome& outcome);
  void failRow(const QString& error);
  void post(const QVariantMap& userInfo);
  void releaseWhenIdle();
  void setBar(int minimum, int maximum);
  void setValue(int value);
  QString statusWord() const;

  Background background_;
  std::weak_ptr<TaskRun> self_;
  // Held while tasks or observers are outstanding.
  std::shared_ptr<TaskRun> keepAlive_;
  Display display_;

  int taskId_ = 0;
  int orraEventId_ = 0;
  QString eventTitle_;
  int taskType_ = 0;
  bool regenerate_ = false;
  QMap<int, int> eventMediaTasks_;  // media key -> last task status
  QMap<int, QString> clipNames_;    // media key -> file name
  struct ClipFailure {
    QString error;
    bool refused = false;
  };
  QMap<int, ClipFailure> failures_;  // media key -> why its task failed
  int tasksStarted_ = 0;
  QString errorText_;
  int thumbnailDensityPref_ = 0;
  int batchImportIndex_ = 0;
  QStringList paths_;
  bool forStartup_ = false;

  // Batch rows: the gathering and import, answering on the main thread.
  std::shared_ptr<ImportRun> importRun_;
  std::atomic<bool> batchEnded_{false};
  std::atomic<int> batchFileCount_{0};
};
