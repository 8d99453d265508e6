// The task activity window: the list of background rows and their runs, their removal on stop messages, the start-up run.
#include "src/project/src/window/taskwindow/TaskActivityController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QEventLoop>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/MainThread.h"
#include "platform/cocoa/UserDefaults.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/widgets/GridView.h"
#include "src/project/src/window/taskwindow/TaskItem.h"
#include "src/project/src/tasks/TaskRun.h"

namespace {

// Marks a dictionary that append listed without starting a run for it.
const char* const kListOnlyKey = "listOnly";

// Anything without a true failed flag counts as running, including list-only rows. Failed rows
// stay listed but are never counted here.
bool isRunning(const QVariantMap& task) { return !task.value(TaskActivityController::kFailedKey).toBool(); }

}  // namespace

TaskActivityController& TaskActivityController::sharedTaskActivityController() {
  // Lives until the application ends; rows and threads may still call it during exit.
  static TaskActivityController* shared = new TaskActivityController();
  return *shared;
}

TaskActivityController::TaskActivityController() {
  // Made on whichever thread asks first; its queued calls belong to the main thread.
  if (QCoreApplication* app = QCoreApplication::instance()) moveToThread(app->thread());
  observer_ = NotificationCenter::defaultCenter().addObserver(
      TaskActivityNotification, [this](const Notification& n) { updateTask(n); });
}

// Built on the first call and reused afterwards. The grid's rows find their TaskRun by task id
// through runFor, so a row shows its run once startRun has stored it. The grid is filled from the
// current list before the window is returned.
QWidget* TaskActivityController::window() {
  if (window_) return window_;
  auto* window = new QWidget(nullptr, Qt::Tool);
  window->setObjectName(QStringLiteral("TaskActivityWindow"));
  window->setWindowTitle(Bundle::localizedString("labelTaskActivity"));
  window->resize(420, 300);
  auto* layout = new QVBoxLayout(window);
  auto* area = new QScrollArea();
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* grid = new GridView();
  grid->setObjectName(QStringLiteral("taskCollectionView"));
  grid->setItemPrototype(TaskItem::makePrototype([this](int taskId) { return runFor(taskId); }));
  grid->awakeFromNib();
  area->setWidget(grid);
  layout->addWidget(area, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  auto* clear = new QPushButton(Bundle::localizedString("labelClearTasks"));
  clear->setObjectName(QStringLiteral("clearTaskButton"));
  QObject::connect(clear, &QPushButton::clicked, this, [this] { clearTaskButton(); });
  buttons->addWidget(clear);
  layout->addLayout(buttons);
  window_ = window;
  taskCollectionView_ = grid;
  clearTaskButton_ = clear;
  applyListToGrid();
  return window_;
}

// Forces the window to be built, so the pointer returned is never null.
GridView* TaskActivityController::taskCollectionView() {
  window();
  return taskCollectionView_;
}

// Forces the window to be built, so the pointer returned is never null.
QPushButton* TaskActivityController::clearButton() {
  window();
  return clearTaskButton_;
}

// Only a hidden window is centred over the active one; a visible window keeps its place.
void TaskActivityController::showWindow() {
  QWidget* w = window();
  if (!w->isVisible()) {
    if (QWidget* active = QApplication::activeWindow()) w->move(active->geometry().center() - w->rect().center());
  }
  w->show();
  w->raise();
  w->activateWindow();
}

void TaskActivityController::addTask(int orraEventId, int taskType, bool regenerate, const QVariant& density,
                                     bool forStartup) {
  addFilmstripTask(orraEventId, taskType, regenerate, density, forStartup, nullptr);
}

// Two guards come first. A running filmstrip row for the event makes this a no-op. A failed row
// blocks the request unless regenerate is set; with regenerate, every failed filmstrip row for
// that event is dropped before the new one is appended.
void TaskActivityController::addFilmstripTask(int orraEventId, int taskType, bool regenerate, const QVariant& density,
                                              bool forStartup, std::shared_ptr<const FilmstripPlan> plan) {
  if (isGeneratingFilmstrip(orraEventId)) return;
  if (failedFilmstrip(orraEventId)) {
    // A view without frames asks again and again; only the user's regenerate
    // starts over after a failure, which stays listed meanwhile.
    if (!regenerate) return;
    std::lock_guard<std::mutex> hold(lock_);
    tmpTaskItemsArray_.removeIf([orraEventId](const QVariantMap& task) {
      return task.value(kFailedKey).toBool() && task.value(kTaskTypeKey).toInt() == TaskActivityTypeFilmstrip &&
             task.value(kOrraEventKey).toInt() == orraEventId;
    });
  }
  QVariant d = density;
  // An invalid or null density, such as the QVariant() that makeFilmstrips passes, falls back to
  // the user's slider default.
  if (!d.isValid() || d.isNull()) d = int(UserDefaults::standard().integerForKey(OrraThumbnailDensitySliderKey));
  systemLog(" addTask %d forStartup %s taskType %d thumbnailDensity %d \n", orraEventId, forStartup ? "Y" : "N",
            taskType, d.toInt());
  append({{kTaskTypeKey, taskType},
          {kOrraEventKey, orraEventId},
          {kThumbnailDensityKey, d.toInt()},
          {kStartupTaskKey, forStartup},
          {kRegenerateKey, regenerate}},
         true, std::move(plan));
}

// Batch imports take their path list from the dictionary. Every other type is routed through the
// filmstrip path, using the event, regenerate, density and startup values it carries.
void TaskActivityController::addTask(const QVariantMap& task) {
  const int type = task.value(kTaskTypeKey).toInt();
  if (type == TaskActivityTypeBatchImport) {
    batchImport(task.value(kPathsKey).toStringList());
    return;
  }
  addTask(task.value(kOrraEventKey).toInt(), type, task.value(kRegenerateKey).toBool(),
          task.value(kThumbnailDensityKey), task.value(kStartupTaskKey).toBool());
}

// The index is bumped under the lock, so concurrent callers get distinct values starting at 1. It
// is returned so the caller can match later notifications through the batch index key.
int TaskActivityController::batchImport(const QStringList& paths) {
  int index;
  {
    std::lock_guard<std::mutex> hold(lock_);
    index = ++batchImportIndex_;
  }
  append({{kTaskTypeKey, int(TaskActivityTypeBatchImport)},
          {kStartupTaskKey, false},
          {kPathsKey, paths},
          {kBatchImportIndexKey, index}},
         true);
  systemLog("Started BatchImport ... thePaths %s \n", qPrintable(paths.join(", ")));
  return index;
}

void TaskActivityController::makeFilmstrips(const QList<int>& orraEventIds) {
  for (int orraEventId : orraEventIds) addTask(orraEventId, TaskActivityTypeFilmstrip, false, QVariant(), false);
}

void TaskActivityController::listTaskWithoutStarting(const QVariantMap& task) { append(task, false); }

// The dictionary is listed before its run exists; startRun relies on this to tell a cleared row
// from a live one. The refreshGrid call only posts, so the grid is redrawn after the run has been
// stored.
void TaskActivityController::append(QVariantMap task, bool start, std::shared_ptr<const FilmstripPlan> plan) {
  task.insert(kTaskIdKey, ++nextTaskId_);
  if (!start) task.insert(kListOnlyKey, true);
  {
    std::lock_guard<std::mutex> hold(lock_);
    tmpTaskItemsArray_.append(task);
  }
  // Runs belong to the main thread; the grid, if any, is refreshed after the run is there.
  if (MainThread::isMainThread()) {
    startRun(task, start, std::move(plan));
  } else {
    MainThread::postTo(this, [this, task, start, plan = std::move(plan)] { startRun(task, start, plan); });
  }
  refreshGrid();
}

// Returns without making a run if the id is no longer listed. Otherwise the run gets
// runInBackground as its executor, is stored in runs_ by id, and has its batchImported signal
// forwarded.
void TaskActivityController::startRun(const QVariantMap& task, bool start, std::shared_ptr<const FilmstripPlan> plan) {
  const int id = task.value(kTaskIdKey).toInt();
  {
    // A dictionary cleared before its run was made never starts.
    std::lock_guard<std::mutex> hold(lock_);
    const bool listed = std::any_of(tmpTaskItemsArray_.cbegin(), tmpTaskItemsArray_.cend(),
                                    [id](const QVariantMap& t) { return t.value(kTaskIdKey).toInt() == id; });
    if (!listed) return;
  }
  std::shared_ptr<TaskRun> run = TaskRun::make(task, [this](std::function<void()> work) { runInBackground(std::move(work)); });
  runs_[id] = run;
  connect(run.get(), &TaskRun::batchImported, this, &TaskActivityController::batchImported);
  // A row the grid made before the run existed shows it from now on.
  if (taskCollectionView_) {
    if (auto* row = dynamic_cast<TaskItem*>(taskCollectionView_->itemForObject(task))) row->setRepresentedObject(task);
  }
  // The work starts on the next turn of the main loop, as the caller's listing
  // returns first: a batch with nothing in it cannot end before it is listed.
  if (start) MainThread::postTo(run.get(), [run, plan = std::move(plan)]() mutable { run->start(std::move(plan)); });
}

// Null for a list-only row, for a run not yet made, or for a run that applyListToGrid has dropped.
std::shared_ptr<TaskRun> TaskActivityController::runFor(int taskId) const {
  auto found = runs_.find(taskId);
  return found == runs_.end() ? nullptr : found->second;
}

void TaskActivityController::startBackgroundTasks() {
  runInBackground([this] { runStartupTasks(); });
}

void TaskActivityController::runStartupTasks() {
  // Only the first event that passes the id check gets the startup flag. If that event is skipped
  // as running or failed, no task carries the flag.
  bool first = true;
  const int density = int(UserDefaults::standard().integerForKey(OrraThumbnailDensitySliderKey));
  // One worker decides every event's clips in turn, so the rows start with their
  // plans and the start-up puts no reader per event on the library.
  for (const auto& event : OrraEvent::allRows()) {
    if (!event->orraEventId().isValid() || event->pk() < 1) continue;
    const int key = event->pk();
    const bool forStartup = first;
    first = false;
    if (isGeneratingFilmstrip(key) || failedFilmstrip(key)) continue;
    // The plan is computed here on this worker, one event after another, before the row is
    // appended.
    auto plan = std::make_shared<const FilmstripPlan>(TaskRun::planFilmstrips(key, density, false));
    addFilmstripTask(key, TaskActivityTypeFilmstrip, false, density, forStartup, std::move(plan));
  }
  systemLog("StartBackgroundTasks ... !\n");
}

// Only non-failed filmstrip rows for this event count.
bool TaskActivityController::isGeneratingFilmstrip(int orraEventId) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const QVariantMap& task : tmpTaskItemsArray_) {
    if (isRunning(task) && task.value(kTaskTypeKey).toInt() == TaskActivityTypeFilmstrip &&
        task.contains(kOrraEventKey) && task.value(kOrraEventKey).toInt() == orraEventId)
      return true;
  }
  return false;
}

bool TaskActivityController::isTaskRunning(int taskType) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const QVariantMap& task : tmpTaskItemsArray_) {
    if (isRunning(task) && task.value(kTaskTypeKey).toInt() == taskType) return true;
  }
  return false;
}

std::optional<QVariantMap> TaskActivityController::failedFilmstripTask(int orraEventId) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const QVariantMap& task : tmpTaskItemsArray_) {
    if (!isRunning(task) && task.value(kTaskTypeKey).toInt() == TaskActivityTypeFilmstrip &&
        task.contains(kOrraEventKey) && task.value(kOrraEventKey).toInt() == orraEventId)
      return task;
  }
  return std::nullopt;
}

// The optional is set for any failed row, even one whose error text is empty.
std::optional<QString> TaskActivityController::failedFilmstrip(int orraEventId) const {
  std::optional<QVariantMap> task = failedFilmstripTask(orraEventId);
  if (!task) return std::nullopt;
  return task->value(kErrorTextKey).toString();
}

bool TaskActivityController::filmstripRefusedForGood(int orraEventId) const {
  std::optional<QVariantMap> task = failedFilmstripTask(orraEventId);
  return task && task->value(kRefusedKey).toBool();
}

QList<QVariantMap> TaskActivityController::tasks() const {
  std::lock_guard<std::mutex> hold(lock_);
  return tmpTaskItemsArray_;
}

// When the notification carries a task id, rows are matched by that id alone. Otherwise they are
// matched by the event or batch index value.
void TaskActivityController::updateTask(const Notification& notification) {
  const QVariantMap& info = notification.userInfo;
  if (info.isEmpty()) return;
  const int type = info.value(kTaskTypeKey).toInt();
  const bool hasId = info.contains(kTaskIdKey);
  const int id = info.value(kTaskIdKey).toInt();
  bool postCompleted = false;
  bool changed = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto matches = [&](const QVariantMap& task, const QString& key) {
      if (hasId) return task.value(kTaskIdKey).toInt() == id;
      return task.contains(key) && task.value(key).toInt() == info.value(key).toInt();
    };
    if (type == TaskActivityTypeFilmstrip && info.contains(kOrraEventKey)) {
      // A filmstrip failure marks the first matching row with its error text and refused flag,
      // then returns without refreshing the grid.
      if (info.value(kTaskUpdateKey).toInt() == TaskUpdateFailed && info.contains(kTaskUpdateKey)) {
        // A failed row stays for its error text until the user stops it.
        for (QVariantMap& task : tmpTaskItemsArray_) {
          if (matches(task, kOrraEventKey)) {
            task.insert(kFailedKey, true);
            task.insert(kErrorTextKey, info.value(kErrorTextKey).toString());
            task.insert(kRefusedKey, info.value(kRefusedKey).toBool());
            break;
          }
        }
        return;
      }
      // Any other filmstrip update removes the first matching row.
      for (int i = 0; i < tmpTaskItemsArray_.size(); ++i) {
        if (matches(tmpTaskItemsArray_[i], kOrraEventKey)) {
          tmpTaskItemsArray_.removeAt(i);
          changed = true;
          break;
        }
      }
      // This is computed even when no row matched, so an update arriving on an empty list also
      // posts completion.
      postCompleted = tmpTaskItemsArray_.isEmpty();
    } else if (type == TaskActivityTypeBatchImport &&
               (!info.contains(kTaskUpdateKey) || info.value(kTaskUpdateKey).toInt() == TaskUpdateCompleted)) {
      for (int i = 0; i < tmpTaskItemsArray_.size(); ++i) {
        if (matches(tmpTaskItemsArray_[i], kBatchImportIndexKey)) {
          tmpTaskItemsArray_.removeAt(i);
          changed = true;
          break;
        }
      }
    } else if (type == TaskActivityTypeBatchImport && info.value(kTaskUpdateKey).toInt() == TaskUpdateFailed) {
      for (QVariantMap& task : tmpTaskItemsArray_) {
        if (matches(task, kBatchImportIndexKey)) {
          task.insert(kFailedKey, true);
          break;
        }
      }
      return;
    }
  }
  if (changed) refreshGrid();
  // The completion post has no event key and has the filmstrip type. If it is delivered back here,
  // it matches no branch and changes nothing.
  if (postCompleted) {
    NotificationCenter::defaultCenter().post(TaskActivityNotification, QVariant(),
                                             {{kTaskUpdateKey, int(TaskUpdateCompleted)}, {kTaskTypeKey, type}});
  }
}

// Every row goes, running ones included. Their runs leave runs_ on the next applyListToGrid, and a
// row cleared before startRun never gets a run.
void TaskActivityController::clearTaskButton() {
  systemLog(" TaskActivityController: clearTaskButton\n");
  {
    std::lock_guard<std::mutex> hold(lock_);
    tmpTaskItemsArray_.clear();
  }
  refreshGrid();
}

// Background work finishes first. On the main thread the grid is applied at once instead of
// waiting for the posted refresh.
void TaskActivityController::removeAllTasks() {
  waitForWork();
  clearTaskButton();
  if (MainThread::isMainThread()) applyListToGrid();
}

void TaskActivityController::refreshGrid() {
  // Only the first request since the last apply posts; later ones ride on that post.
  if (refreshPending_.exchange(true)) return;
  MainThread::postTo(this, [this] { applyListToGrid(); });
}

void TaskActivityController::applyListToGrid() {
  // The flag is cleared before reading the list, so a change made during this apply posts a fresh
  // refresh.
  refreshPending_ = false;
  const QList<QVariantMap> listed = tasks();
  // Runs of dictionaries no longer listed are let go: one still working keeps itself.
  std::map<int, std::shared_ptr<TaskRun>> kept;
  for (const QVariantMap& task : listed) {
    auto found = runs_.find(task.value(kTaskIdKey).toInt());
    if (found != runs_.end()) kept.insert(*found);
  }
  runs_.swap(kept);
  // A hidden window that was never asked for is not made.
  if (!taskCollectionView_) return;
  QVariantList content;
  for (const QVariantMap& task : listed) content.append(task);
  taskCollectionView_->setContent(content);
  taskCollectionView_->update();
}

// The counter rises before the work is handed to the loader, so waitForWork can never see zero
// while work is queued. The last job to finish wakes the waiters and quits the idle loop.
void TaskActivityController::runInBackground(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> hold(workLock_);
    ++running_;
  }
  loader_.run<bool>(
      this,
      [this, work = std::move(work)] {
        work();
        std::lock_guard<std::mutex> done(workLock_);
        if (--running_ == 0) {
          workIdle_.notify_all();
          // Posted under the lock: the waiting loop is not let go before.
          if (idleLoop_) QMetaObject::invokeMethod(idleLoop_, &QEventLoop::quit, Qt::QueuedConnection);
        }
        return true;
      },
      [](bool) {});
}

void TaskActivityController::waitForWork() {
  if (MainThread::isMainThread()) {
    // The main loop keeps turning: work may hand its results to it.
    QEventLoop loop;
    std::unique_lock<std::mutex> hold(workLock_);
    while (running_ > 0) {
      // A quit posted between unlock and exec stays queued, so exec still returns once it starts.
      idleLoop_ = &loop;
      hold.unlock();
      const int ran = loop.exec();
      hold.lock();
      idleLoop_ = nullptr;
      // A loop that cannot run (no application, or one quitting) waits without turning.
      if (ran < 0) workIdle_.wait(hold, [this] { return running_ == 0; });
    }
  } else {
    std::unique_lock<std::mutex> hold(workLock_);
    // Off the main thread, the wait blocks until the counter falls to zero.
    workIdle_.wait(hold, [this] { return running_ == 0; });
  }
  // Waits for the loader's threads themselves to end after the counter reaches zero.
  loader_.joinAll();
}
