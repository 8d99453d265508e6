// A row of the task activity window: the name, status, error button and progress of one task run.
#include "src/project/src/window/TaskItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/cocoa/AlertPresenter.h"
#include "platform/cocoa/Bundle.h"
#include "src/project/src/GlobalValues.h"
#include "src/project/src/window/TaskRun.h"

// The lookup is stored and the widgets are built at once, so the prototype is a complete row that
// the grid can clone.
std::shared_ptr<TaskItem> TaskItem::makePrototype(RunLookup runFor) {
  auto item = std::make_shared<TaskItem>();
  item->runFor_ = std::move(runFor);
  item->buildView();
  return item;
}

// Each clone builds its own widgets and shares only the lookup and the grid. Its run is not
// copied; it comes later through setRepresentedObject.
std::shared_ptr<GridViewItem> TaskItem::clone() const {
  auto item = makePrototype(runFor_);
  item->setCollectionView(collectionView());
  return item;
}

// The top line holds the bold name, which stretches, then the error button and the stop button.
// The progress bar and the status label sit below it, and the finished widget becomes the item's
// view.
void TaskItem::buildView() {
  auto* view = new QWidget();
  view->resize(400, kRowHeight);
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(2);
  auto* top = new QHBoxLayout();
  taskName_ = new QLabel();
  QFont bold = taskName_->font();
  bold.setBold(true);
  taskName_->setFont(bold);
  top->addWidget(taskName_, 1);
  taskError_ = new QPushButton();
  taskError_->setFlat(true);
  taskError_->setObjectName(QStringLiteral("taskError"));
  // Using this as the context object means the connection goes away when the item is destroyed.
  QObject::connect(taskError_, &QPushButton::clicked, this, [this] { errorClicked(); });
  top->addWidget(taskError_);
  stopButton_ = new QPushButton(Bundle::localizedString(QStringLiteral("labelStopTask")));
  stopButton_->setObjectName(QStringLiteral("stopTask"));
  QObject::connect(stopButton_, &QPushButton::clicked, this, [this] { stopTask(); });
  top->addWidget(stopButton_);
  layout->addLayout(top);
  progressBar_ = new QProgressBar();
  progressBar_->setTextVisible(false);
  progressBar_->setMaximumHeight(10);
  layout->addWidget(progressBar_);
  taskStatus_ = new QLabel();
  layout->addWidget(taskStatus_);
  setView(view);
}

void TaskItem::setRepresentedObject(const QVariant& object) {
  if (object.metaType() == QMetaType::fromType<QVariantMap>()) {
    // The old run's connection is dropped first, so a reused row stops refreshing for the run it
    // showed before.
    QObject::disconnect(runChanged_);
    const QVariantMap task = object.toMap();
    // The run is found by the task id in the dictionary, and a missing id is looked up as 0.
    // Without a lookup the run is null, and refresh then shows nothing.
    run_ = runFor_ ? runFor_(task.value(TaskRun::kTaskIdKey).toInt()) : nullptr;
    GridViewItem::setRepresentedObject(object);
    // The row refreshes whenever its run reports a change. The call right after it shows the run's
    // current state at once, without waiting for the first change.
    if (run_) runChanged_ = QObject::connect(run_.get(), &TaskRun::changed, this, [this] { refresh(); });
    refresh();
    return;
  }
  GridViewItem::setRepresentedObject(object);
}

// A value below the minimum resets the bar to empty. For example, with a range of 0..100, a value
// of -1 gives a blank bar rather than 0. The grid is then repainted so the row shows its new
// state.
void TaskItem::refresh() {
  if (!run_) return;
  const TaskRun::Display& shown = run_->display();
  // The text first: whoever follows the bar reads the text of the same step.
  taskName_->setText(shown.name);
  taskStatus_->setText(shown.status);
  taskError_->setText(shown.errorButton);
  progressBar_->setRange(shown.minimum, shown.maximum);
  if (shown.value >= shown.minimum) {
    progressBar_->setValue(shown.value);
  } else {
    progressBar_->reset();
  }
  if (QWidget* grid = collectionView()) grid->update();
}

void TaskItem::stopTask() {
  if (run_) run_->stop();
}

// Only the batch-import type gets the batch wording; every other type, including 0 when there is
// no run, is reported as a filmstrip error.
void TaskItem::errorClicked() {
  AlertRequest request;
  request.style = AlertRequest::Style::Informational;
  request.message = taskType() == TaskActivityTypeBatchImport ? QStringLiteral("Error generating Batch Import.")
                                                              : QStringLiteral("Error generating filmstrip.");
  request.informativeText = errorText();
  AlertPresenter::present(request);
}

void TaskItem::restartTask() {
  if (run_) run_->restart();
}

// Without a run, each accessor returns 0, false or an empty value.
int TaskItem::taskId() const { return run_ ? run_->taskId() : 0; }
int TaskItem::orraEventId() const { return run_ ? run_->orraEventId() : 0; }
int TaskItem::taskType() const { return run_ ? run_->taskType() : 0; }
int TaskItem::thumbnailDensity() const { return run_ ? run_->thumbnailDensity() : 0; }
int TaskItem::batchImportIdx() const { return run_ ? run_->batchImportIdx() : 0; }
bool TaskItem::forStartup() const { return run_ ? run_->forStartup() : false; }
QStringList TaskItem::paths() const { return run_ ? run_->paths() : QStringList(); }
QString TaskItem::errorText() const { return run_ ? run_->errorText() : QString(); }
