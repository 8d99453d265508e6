// A row of the task activity window: filmstrip tasks of one event, or one batch import, with progress.
#include "src/project/src/window/TaskItem.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/cocoa/AlertPresenter.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/MainThread.h"
#include "platform/cocoa/UserDefaults.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/FileKinds.h"
#include "src/project/src/GlobalValues.h"
#include "src/project/src/ImportManager.h"
#include "src/project/src/LibraryPaths.h"
#include "src/project/src/MediaManager.h"
#include "src/project/src/OrraEvent.h"
#include "src/project/src/OrraMedia.h"
#include "src/project/src/filmstrip/FilmstripFrameInterval.h"
#include "src/project/src/window/GridView.h"
#include "src/project/src/window/TaskActivityController.h"
#include "taskmanager/mac/OrraTaskMgr/OrraTaskObj.h"

namespace {

QString loc(const char* key) { return Bundle::localizedString(QString::fromLatin1(key)); }

// Task statuses of the task library.
enum { kFailed = 0, kCreated = 1, kQueued = 2, kRunning = 3, kFinished = 4, kAborted = 5 };

bool isFinal(int status) { return status == kFailed || status == kFinished || status == kAborted; }

QString megabytes(qulonglong bytes) { return QString::number(double(bytes) / 1e6, 'f', 1); }

}  // namespace

// What the row decided off the main thread: one entry per clip to make frames for.
struct TaskItem::FilmstripPlan {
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

std::shared_ptr<TaskItem> TaskItem::makePrototype(TaskActivityController* controller) {
  auto item = std::make_shared<TaskItem>();
  item->controller_ = controller;
  item->self_ = item;
  item->buildView();
  return item;
}

std::shared_ptr<GridViewItem> TaskItem::clone() const {
  auto item = makePrototype(controller_);
  item->setCollectionView(collectionView());
  return item;
}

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
  QObject::connect(taskError_, &QPushButton::clicked, this, [this] { errorClicked(); });
  top->addWidget(taskError_);
  stopButton_ = new QPushButton(loc("labelStopTask"));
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
    const QVariantMap task = object.toMap();
    taskId_ = task.value(TaskActivityController::kTaskIdKey).toInt();
    orraEventId_ = task.value(kOrraEventKey).toInt();
    if (task.contains(kTaskTypeKey)) taskType_ = task.value(kTaskTypeKey).toInt();
    if (task.contains(kThumbnailDensityKey)) thumbnailDensityPref_ = task.value(kThumbnailDensityKey).toInt();
    if (task.contains(kStartupTaskKey)) forStartup_ = task.value(kStartupTaskKey).toBool();
    if (task.contains(kBatchImportIndexKey)) batchImportIndex_ = task.value(kBatchImportIndexKey).toInt();
    paths_ = task.value(kPathsKey).toStringList();
    if (taskError_) taskError_->setText(QString());
    GridViewItem::setRepresentedObject(object);
    if (!task.value("listOnly").toBool()) runTask();
    return;
  }
  GridViewItem::setRepresentedObject(object);
}

void TaskItem::runTask() {
  ended_ = false;
  batchEnded_ = false;
  if (taskType_ == TaskActivityTypeFilmstrip) {
    doFilmstripTask();
  } else if (taskType_ == TaskActivityTypeBatchImport) {
    doBatchImportTask();
  }
}

void TaskItem::post(const QVariantMap& userInfo) {
  QVariantMap info = userInfo;
  info.insert(TaskActivityController::kTaskIdKey, taskId_);
  NotificationCenter::defaultCenter().post(TaskActivityNotification, QVariant(), info);
}

// ---- Filmstrip rows

void TaskItem::doFilmstripTask() {
  taskName_->setText(loc("txtGenerateFilmstrip").arg(QString()));
  taskStatus_->setText(loc("txtQueued"));
  taskError_->setText(QString());
  progressBar_->setRange(0, 1);
  progressBar_->setValue(0);
  errorText_.clear();
  eventMediaTasks_.clear();
  tasksStarted_ = 0;
  keepAlive_ = self_.lock();

  // Deciding which clips need frames reads the library and the disk: not on the main thread.
  const int eventId = orraEventId_;
  const int density = thumbnailDensityPref_;
  const bool regenerate =
      representedObject().toMap().value(TaskActivityController::kRegenerateKey).toBool();
  QPointer<TaskItem> target(this);
  auto plan = std::make_shared<FilmstripPlan>();
  controller_->runInBackground([eventId, density, regenerate, plan, target] {
    auto event = eventId > 0 ? OrraEvent::findByPK(eventId) : nullptr;
    if (event) {
      if (regenerate) {
        systemLog(" Clearing filmstrip location\n");
        event->deleteFilmstripMedia();
      }
      if (!event->medialist()) event->reloadMedia();
      plan->title = event->title();
      auto media = event->medialist();
      plan->hasMedia = media.has_value();
      for (const auto& m : media.value_or(OrraEvent::MediaList())) {
        const QVariant id = m->orraMediaId();
        const QString folder = LibraryPaths::filmstripAreaForMedia(id);
        QFileInfo info(folder);
        if (info.isDir() && !QDir(folder).isEmpty()) continue;
        if (!FileKinds::isAVCHD(m->fileName()) && !FileKinds::isQuicktime(m->fileName())) continue;
        if (!m->isOnline()) continue;
        const int durationMs = m->duration().toInt();
        const int interval = filmstripFrameInterval(density, durationMs, 50, nullptr);
        plan->clips.push_back({id.toInt(), m->fullFileName(), folder + "/" + id.toString() + ".jpg",
                               m->determineThumbnailWidth(), m->determineThumbnailHeight(), interval});
      }
    }
    MainThread::post([plan, target] {
      if (target) target->startFilmstripTasks(*plan);
    });
  });
}

void TaskItem::startFilmstripTasks(const FilmstripPlan& plan) {
  eventTitle_ = plan.title;
  taskName_->setText(loc("txtGenerateFilmstrip").arg(plan.title));
  for (const FilmstripPlan::Clip& clip : plan.clips) {
    OrraTaskObj* task = OrraTaskObj::initNonBlocking("doFilmstripCallback", this);
    task->setPriority(0);
    task->setParamInt("orraMediaId", clip.mediaId);
    eventMediaTasks_[clip.mediaId] = kCreated;
    ++tasksStarted_;
    task->generateFilmStrip(clip.file, clip.dest, clip.width, clip.height, clip.intervalMs, 50);
  }
  if (tasksStarted_ == 0) {
    stopTask();
    releaseWhenIdle();
    return;
  }
  showFilmstripProgress();
  if (GridView* grid = collectionView()) grid->update();
}

void TaskItem::showFilmstripProgress() {
  int done = 0;
  for (int status : eventMediaTasks_) done += isFinal(status) ? 1 : 0;
  QString word = errorText_.isEmpty() ? taskStatus_->text().section(" — ", 0, 0) : loc("txtFailed");
  taskStatus_->setText(QStringLiteral("%1 — %2").arg(word, loc("txtClipProgress").arg(done).arg(tasksStarted_)));
  progressBar_->setRange(0, std::max(tasksStarted_, 1));
  progressBar_->setValue(done);
}

void TaskItem::doFilmstripCallback(OrraTaskObj* task, int taskType, int status) {
  const int id = task->getParamInt("orraMediaId");
  eventMediaTasks_[id] = status;
  const bool failed = !errorText_.isEmpty();
  if (!eventMediaTasks_.isEmpty() && !failed) {
    QString word = loc("txtQueued");
    QList<int> statuses = eventMediaTasks_.values();
    std::sort(statuses.begin(), statuses.end(), std::greater<int>());
    bool finished = false, running = false, queued = false;
    for (int s : statuses) {
      if (s == kFailed || s == kAborted) break;
      finished |= s == kFinished;
      running |= s == kRunning;
      queued |= s == kQueued;
    }
    if (status == kFailed || status == kAborted) {
      errorText_ = task->taskError();
      word = loc("txtFailed");
      taskError_->setText(loc("txtFailedMoreInfo"));
      systemLog(" Error encountered generating filmstrip for orraMediaId <%d> : %s \n", id, qPrintable(errorText_));
      taskStatus_->setText(word);
      post({{kTaskUpdateKey, int(TaskUpdateFailed)},
            {kOrraEventKey, orraEventId_},
            {kTaskTypeKey, taskType_},
            {TaskActivityController::kErrorTextKey, errorText_}});
    } else if (running) {
      taskStatus_->setText(loc("txtRunning"));
      post({{kTaskUpdateKey, int(TaskUpdateRunning)}, {kForStartupKey, forStartup_}, {kTaskTypeKey, taskType_}});
      forStartup_ = false;
    } else if (finished && !queued) {
      taskStatus_->setText(loc("txtCompleted"));
      stopTask();
      post({{kTaskUpdateKey, int(TaskUpdateCompleted)}, {kTaskTypeKey, taskType_}});
    } else {
      taskStatus_->setText(word);
    }
  }
  (void)taskType;
  showFilmstripProgress();
  if (GridView* grid = collectionView()) grid->update();
  if (isFinal(status)) {
    task->taskFinished();
    releaseWhenIdle();
  }
}

// ---- Batch-import rows

void TaskItem::doBatchImportTask() {
  taskName_->setText(loc("txtProcessingBatchImport"));
  taskStatus_->setText(loc("txtQueued"));
  keepAlive_ = self_.lock();
  NotificationCenter& center = NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver(FinishedMediaGatherForImportNotification,
                                          [this](const Notification& n) { afterBatchImport(n); }));
  observers_.push_back(center.addObserver(NoMediaAvailableForImportNotification,
                                          [this](const Notification& n) { batchImportEnded(n); }));
  observers_.push_back(center.addObserver(KestraniFinishedImportingNotification,
                                          [this](const Notification& n) { batchImportEnded(n); }));
  observers_.push_back(
      center.addObserver(FailedImportNotification, [this](const Notification& n) { batchImportFailed(n); }));
  observers_.push_back(
      center.addObserver(ImportProgressNotification, [this](const Notification& n) { batchImportProgress(n); }));
  taskStatus_->setText(loc("txtGatheringBatchImport"));
  taskError_->setText(QString());
  // Busy until the gathering has counted the files.
  progressBar_->setRange(0, 0);

  const QVariantMap request{{"forBatchMode", true}, {"mediaList", paths_}, {kBatchIndexKey, batchImportIndex_}};
  controller_->runInBackground([request] { MediaManager::sharedMediaManager().determineMediaForImport(request); });
  if (GridView* grid = collectionView()) grid->update();
  post({{kTaskUpdateKey, int(TaskUpdateRunning)}, {kForStartupKey, false}, {kTaskTypeKey, taskType_}});
}

void TaskItem::afterBatchImport(const Notification& notification) {
  if (notification.userInfo.isEmpty()) {
    stopTask();
    return;
  }
  const QVariant index = notification.userInfo.value(kBatchIndexKey);
  if (!index.isValid() || index.toInt() != batchImportIndex_) {
    systemLog("IGNORING WRONG BATCH!!! \n");
    return;
  }
  const auto media = notification.userInfo.value(kMediaListKey).value<MediaManager::MediaList>();
  if (media.isEmpty()) {
    stopTask();
    return;
  }
  batchFileCount_ = int(media.size());
  const bool copy = UserDefaults::standard().boolForKey(OrraImportCopyMediaKey);
  const int total = int(media.size());
  QPointer<TaskItem> target(this);
  MainThread::postTo(this, [target, total, copy] {
    if (!target) return;
    target->taskStatus_->setText(loc(copy ? "txtBatchCopyProgress" : "txtBatchAddProgress").arg(0).arg(total));
    target->progressBar_->setRange(0, total * 100);
    target->progressBar_->setValue(0);
  });
  // What the gathering left out is listed with the import's own failures.
  const QVariantMap request{
      {"copyContent", copy},
      {"eventName", QStringLiteral("BATCH_IMPORT")},
      {"batchMode", true},
      {kBatchIndexKey, batchImportIndex_},
      {"selectedMediaItems", QVariant::fromValue(media)},
      {MediaManager::kNotImportedFilesKey, notification.userInfo.value(MediaManager::kNotImportedFilesKey)},
      {MediaManager::kNotImportedReasonsKey, notification.userInfo.value(MediaManager::kNotImportedReasonsKey)}};
  controller_->runInBackground([request] { ImportManager().importFiles(request); });
}

void TaskItem::batchImportProgress(const Notification& notification) {
  const QVariantMap& info = notification.userInfo;
  if (info.value(kBatchIndexKey).toInt() != batchImportIndex_ || !info.contains(kBatchIndexKey)) return;
  const int total = batchFileCount_.load();
  if (total <= 0) return;
  QPointer<TaskItem> target(this);
  MainThread::postTo(this, [target, info, total] {
    if (!target || target->batchEnded_) return;
    const int copied = info.value("copiedCount").toInt();
    const int saved = info.value("savedCount").toInt();
    const bool copying = info.contains("bytesTotal") || (copied > saved);
    const qulonglong bytes = info.value("bytesCopied").toULongLong();
    const qulonglong size = info.value("bytesTotal").toULongLong();
    // A copy counts for the first half of a file's share, saving it for the second.
    const bool copyMode = info.value("copyContent").toBool();
    double done = copyMode ? (copied + saved) / 2.0 : saved;
    if (copying && size > 0 && copied < total) done += 0.5 * double(bytes) / double(size);
    // The text first: whoever follows the bar reads the text of the same step.
    if (copying && size > 0) {
      target->taskStatus_->setText(loc("txtBatchCopyBytes")
                                       .arg(std::min(copied + 1, total))
                                       .arg(total)
                                       .arg(megabytes(bytes), megabytes(size)));
    } else {
      target->taskStatus_->setText(loc(copyMode && copied < total ? "txtBatchCopyProgress" : "txtBatchAddProgress")
                                       .arg(copyMode && copied < total ? copied : saved)
                                       .arg(total));
    }
    target->progressBar_->setValue(std::min(int(done * 100), total * 100));
  });
}

void TaskItem::batchImportEnded(const Notification& notification) {
  if (notification.userInfo.isEmpty()) return;
  // Only this batch's own gathering or import ends the row.
  const QVariant index = notification.userInfo.value(kBatchIndexKey);
  if (!index.isValid() || index.toInt() != batchImportIndex_) return;
  stopTask();
}

void TaskItem::batchImportFailed(const Notification& notification) {
  const QVariant index = notification.userInfo.value(kBatchIndexKey);
  if (!index.isValid() || index.toInt() != batchImportIndex_) return;
  // With a list of failed files the import goes on and reports its end; without, it has stopped.
  if (notification.userInfo.contains("failedFiles")) {
    const QStringList names = notification.userInfo.value("failedFiles").toStringList();
    const QStringList reasons = notification.userInfo.value("failureReasons").toStringList();
    QStringList lines;
    for (qsizetype i = 0; i < names.size(); ++i)
      lines << (i < reasons.size() ? loc("labelFileAndReason").arg(names[i], loc(qPrintable(reasons[i]))) : names[i]);
    const QString files = lines.join('\n');
    QPointer<TaskItem> target(this);
    MainThread::postTo(this, [target, files] {
      if (target) target->errorText_ = files;
    });
    return;
  }
  failRow(loc("txtBatchImportNoSpace"));
}

void TaskItem::failRow(const QString& error) {
  if (batchEnded_.exchange(true)) return;
  stopObserving();
  QPointer<TaskItem> target(this);
  MainThread::postTo(this, [target, error] {
    if (!target) return;
    target->errorText_ = error;
    target->taskStatus_->setText(loc("txtFailed"));
    target->taskError_->setText(loc("txtFailedMoreInfo"));
    target->progressBar_->setRange(0, 1);
    target->progressBar_->setValue(0);
  });
  post({{kBatchImportIndexKey, batchImportIndex_}, {kTaskUpdateKey, int(TaskUpdateFailed)}, {kTaskTypeKey, taskType_}});
  releaseWhenIdle();
}

void TaskItem::stopObserving() {
  for (NotificationCenter::Token token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
  observers_.clear();
}

// ---- Both kinds

void TaskItem::stopTask() {
  QPointer<TaskItem> target(this);
  MainThread::postTo(this, [target] {
    if (!target) return;
    QProgressBar* bar = target->progressBar_;
    if (bar->maximum() == 0) bar->setRange(0, 1);
    if (target->errorText_.isEmpty() || target->taskType_ != TaskActivityTypeBatchImport) bar->setValue(bar->maximum());
  });
  if (taskType_ == TaskActivityTypeFilmstrip) {
    ended_ = true;
    post({{kOrraEventKey, orraEventId_}, {kTaskTypeKey, taskType_}});
    return;
  }
  const bool wasEnded = batchEnded_.exchange(true);
  if (!wasEnded) stopObserving();
  QVariantMap info{{kBatchImportIndexKey, batchImportIndex_},
                   {kTaskUpdateKey, int(TaskUpdateCompleted)},
                   {kTaskTypeKey, taskType_}};
  if (orraEventId_ > 0) info.insert(kOrraEventKey, orraEventId_);
  post(info);
  if (!wasEnded) releaseWhenIdle();
}

void TaskItem::releaseWhenIdle() {
  if (taskType_ == TaskActivityTypeFilmstrip) {
    for (int status : eventMediaTasks_) {
      if (!isFinal(status)) return;
    }
  } else if (!batchEnded_) {
    return;
  }
  // Dropped later, from the main loop: this may be running inside the row's own call.
  MainThread::post([keep = std::move(keepAlive_)] {});
}

void TaskItem::errorClicked() {
  AlertRequest request;
  request.style = AlertRequest::Style::Informational;
  request.message = taskType_ == TaskActivityTypeBatchImport ? QStringLiteral("Error generating Batch Import.")
                                                             : QStringLiteral("Error generating filmstrip.");
  request.informativeText = errorText_;
  AlertPresenter::present(request);
}

void TaskItem::restartTask() {
  if (taskStatus_->text().section(" — ", 0, 0) != loc("txtFailed") || taskType_ != TaskActivityTypeFilmstrip) return;
  systemLog("Restarting Task %s \n", qPrintable(eventTitle_));
  runTask();
}
