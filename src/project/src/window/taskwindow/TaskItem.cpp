// A row of the task activity window: the name, status, error button and progress of one task run.
#include "src/project/src/window/taskwindow/TaskItem.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/cocoa/AlertPresenter.h"
#include "platform/cocoa/Bundle.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/tasks/TaskRun.h"

// The lookup is stored before the view is built, and every clone is made through this same
// function with it, so each row the grid makes asks the same source for its run.
std::shared_ptr<TaskItem> TaskItem::makePrototype(RunLookup runFor) {
  auto item = std::make_shared<TaskItem>();
  item->runFor_ = std::move(runFor);
  item->buildView();
  return item;
}

// Each clone gets widgets of its own rather than the prototype's. It takes over the grid so that
// refresh can repaint it.
std::shared_ptr<GridViewItem> TaskItem::clone() const {
  auto item = makePrototype(runFor_);
  item->setCollectionView(collectionView());
  return item;
}

void TaskItem::buildView() {
  auto* view = new QWidget();
  view->resize(400, kRowHeight);
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(2);
  // The name has the row's whole width: the buttons sit on the status line.
  taskName_ = new QLabel();
  QFont bold = taskName_->font();
  bold.setBold(true);
  taskName_->setFont(bold);
  // With the Ignored policy and a minimum of 1, the layout decides the label's width, not its
  // text, so a long name cannot widen the row and there is always a width to elide into.
  taskName_->setMinimumWidth(1);
  taskName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The filter elides the texts again at every resize of either label.
  taskName_->installEventFilter(this);
  layout->addWidget(taskName_);
  progressBar_ = new QProgressBar();
  progressBar_->setTextVisible(false);
  progressBar_->setMaximumHeight(10);
  layout->addWidget(progressBar_);
  auto* bottom = new QHBoxLayout();
  taskStatus_ = new QLabel();
  taskStatus_->setMinimumWidth(1);
  taskStatus_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  taskStatus_->installEventFilter(this);
  bottom->addWidget(taskStatus_, 1);
  taskError_ = new QPushButton();
  taskError_->setFlat(true);
  taskError_->setObjectName(QStringLiteral("taskError"));
  QObject::connect(taskError_, &QPushButton::clicked, this, [this] { errorClicked(); });
  bottom->addWidget(taskError_);
  stopButton_ = new QPushButton(Bundle::localizedString(QStringLiteral("labelStopTask")));
  stopButton_->setObjectName(QStringLiteral("stopTask"));
  QObject::connect(stopButton_, &QPushButton::clicked, this, [this] { stopTask(); });
  bottom->addWidget(stopButton_);
  layout->addLayout(bottom);
  setView(view);
}

bool TaskItem::eventFilter(QObject* watched, QEvent* event) {
  // The event is always passed on and the base's answer returned, so watching resizes never
  // swallows them.
  if ((watched == taskName_ || watched == taskStatus_) && event->type() == QEvent::Resize) showTexts();
  return GridViewItem::eventFilter(watched, event);
}

namespace {

// A label not laid out yet keeps the whole text until it gets its width; a
// cut text has the whole one as its tool tip.
void showElided(QLabel* label, const QString& whole, Qt::TextElideMode mode) {
  // std::max keeps the width at 1 or more, so a label squeezed to nothing still gets an elided
  // text and not the whole one.
  const QString shown =
      label->isVisible() ? label->fontMetrics().elidedText(whole, mode, std::max(label->width(), 1)) : whole;
  // A text that did not change is not set again.
  if (label->text() != shown) label->setText(shown);
  label->setToolTip(shown == whole ? QString() : whole);
}

}  // namespace

void TaskItem::showTexts() {
  // A long event title loses its middle, never its end; a status its end.
  showElided(taskName_, fullName_, Qt::ElideMiddle);
  showElided(taskStatus_, fullStatus_, Qt::ElideRight);
}

void TaskItem::setRepresentedObject(const QVariant& object) {
  // A dictionary rebinds the row to a run, while any other object only reaches the base class and
  // leaves the run and its connection as they are.
  if (object.metaType() == QMetaType::fromType<QVariantMap>()) {
    // The old connection goes first, so a row the grid reuses stops following the run it showed
    // before.
    QObject::disconnect(runChanged_);
    const QVariantMap task = object.toMap();
    // The run is found by the dictionary's taskId. It stays null when there is no lookup or the
    // lookup knows no run for that id, and refresh then leaves the labels as they were.
    run_ = runFor_ ? runFor_(task.value(TaskRun::kTaskIdKey).toInt()) : nullptr;
    GridViewItem::setRepresentedObject(object);
    if (run_) runChanged_ = QObject::connect(run_.get(), &TaskRun::changed, this, [this] { refresh(); });
    refresh();
    return;
  }
  GridViewItem::setRepresentedObject(object);
}

void TaskItem::refresh() {
  if (!run_) return;
  const TaskRun::Display& shown = run_->display();
  // The text first: whoever follows the bar reads the text of the same step.
  fullName_ = shown.name;
  fullStatus_ = shown.status;
  showTexts();
  taskError_->setText(shown.errorButton);
  taskError_->setVisible(!shown.errorButton.isEmpty());
  // An ended row has nothing to stop; it is only taken off the list.
  stopButton_->setText(Bundle::localizedString(shown.running ? QStringLiteral("labelStopTask")
                                                             : QStringLiteral("labelRemoveTask")));
  progressBar_->setVisible(shown.running);
  progressBar_->setRange(shown.minimum, shown.maximum);
  // A value below the minimum empties the bar. For example, -1 with a range of 0 to 100 resets it
  // rather than being clamped to 0.
  if (shown.value >= shown.minimum) {
    progressBar_->setValue(shown.value);
  } else {
    progressBar_->reset();
  }
  // The grid is repainted as well, because the row's widgets are shown through it.
  if (QWidget* grid = collectionView()) grid->update();
}

void TaskItem::stopTask() {
  if (run_) run_->stop();
}

void TaskItem::errorClicked() {
  AlertRequest request;
  request.style = AlertRequest::Style::Informational;
  // Only a batch import gets the batch text. Every other type, including a row with no run (type
  // 0), is reported as a filmstrip.
  request.message = taskType() == TaskActivityTypeBatchImport ? QStringLiteral("Error generating Batch Import.")
                                                              : QStringLiteral("Error generating filmstrip.");
  request.informativeText = errorText();
  AlertPresenter::present(request);
}

void TaskItem::restartTask() {
  if (run_) run_->restart();
}

// With no run each of these answers zero, false or empty.
int TaskItem::taskId() const { return run_ ? run_->taskId() : 0; }
int TaskItem::orraEventId() const { return run_ ? run_->orraEventId() : 0; }
int TaskItem::taskType() const { return run_ ? run_->taskType() : 0; }
int TaskItem::thumbnailDensity() const { return run_ ? run_->thumbnailDensity() : 0; }
int TaskItem::batchImportIdx() const { return run_ ? run_->batchImportIdx() : 0; }
bool TaskItem::forStartup() const { return run_ ? run_->forStartup() : false; }
QStringList TaskItem::paths() const { return run_ ? run_->paths() : QStringList(); }
QString TaskItem::errorText() const { return run_ ? run_->errorText() : QString(); }
