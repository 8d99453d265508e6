#pragma once

#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "src/project/src/widgets/GridViewItem.h"

class QLabel;
class QProgressBar;
class QPushButton;
class TaskRun;

// One row of the task activity window, made by the grid for one task
// dictionary: it shows the dictionary's run (TaskRun), which the controller
// started when the dictionary was listed, whether or not the window was ever
// shown. Its stop and error buttons act on that run. Main thread.
class TaskItem : public GridViewItem {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 64;

  // A prototype row (the grid clones it for each dictionary).
  // runFor: the run the task window keeps for a task id (null when none).
  using RunLookup = std::function<std::shared_ptr<TaskRun>(int taskId)>;
  static std::shared_ptr<TaskItem> makePrototype(RunLookup runFor);
  std::shared_ptr<GridViewItem> clone() const override;
  void setRepresentedObject(const QVariant& object) override;

  // Ends the row: its stop message removes it from the list. An ended
  // (failed) row's button says so ("Remove") instead of "Stop".
  void stopTask();
  void errorClicked();
  void restartTask();

  int taskId() const;
  int orraEventId() const;
  int taskType() const;
  int thumbnailDensity() const;
  int batchImportIdx() const;
  bool forStartup() const;
  QStringList paths() const;
  QString errorText() const;
  // The whole name and status of the row (the labels elide them when they must).
  QString fullName() const { return fullName_; }
  QString fullStatus() const { return fullStatus_; }
  QLabel* taskName() const { return taskName_; }
  QLabel* taskStatus() const { return taskStatus_; }
  QPushButton* taskError() const { return taskError_; }
  QPushButton* stopButton() const { return stopButton_; }
  QProgressBar* progressBar() const { return progressBar_; }

 private:
  void buildView();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showTexts();
  // Shows what the run shows now.
  void refresh();

  RunLookup runFor_;
  std::shared_ptr<TaskRun> run_;
  QMetaObject::Connection runChanged_;

  QString fullName_, fullStatus_;
  QLabel* taskName_ = nullptr;
  QLabel* taskStatus_ = nullptr;
  QPushButton* taskError_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
};
