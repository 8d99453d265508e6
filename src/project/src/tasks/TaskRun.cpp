// The work of a task activity row: filmstrip tasks of one event, or one batch import, and what the row shows.
#include "src/project/src/tasks/TaskRun.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>

#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/MainThread.h"
#include "platform/cocoa/NotificationCenter.h"
#include "platform/cocoa/UserDefaults.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/files/FileKinds.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/import/ImportFileResult.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/filmstrip/FilmstripFrameInterval.h"
#include "taskmanager/mac/OrraTaskMgr/OrraTaskObj.h"

namespace {


// Task statuses of the task library.
enum { kFailed = 0, kCreated = 1, kQueued = 2, kRunning = 3, kFinished = 4, kAborted = 5 };

// Failed, finished and aborted are the statuses that end a task; they count a clip as done and let
// the run be released.
bool isFinal(int status) { return status == kFailed || status == kFinished || status == kAborted; }

// Decimal megabytes with one decimal place, e.g. 2,500,000 bytes gives "2.5".
QString megabytes(qulonglong bytes) { return QString::number(double(bytes) / 1e6, 'f', 1); }

}  // namespace

// Answers an empty plan (no title, hasMedia false, no clips) when the id is not positive or names
// no event. Clips already holding frames, clips that are not AVCHD or QuickTime, and clips that
// are not online are left out.
FilmstripPlan TaskRun::planFilmstrips(int orraEventId, int density, bool regenerate) {
  FilmstripPlan plan;
  auto event = orraEventId > 0 ? OrraEvent::findByPK(orraEventId) : nullptr;
  if (!event) return plan;
  // Regenerating calls deleteFilmstripMedia before the folder checks below, so those checks run
  // after it.
  if (regenerate) {
    systemLog(" Clearing filmstrip location\n");
    event->deleteFilmstripMedia();
  }
  if (!event->medialist()) event->reloadMedia();
  plan.title = event->title();
  auto media = event->medialist();
  // hasMedia tells an event with no media list, even after the reload, from one whose list is
  // empty.
  plan.hasMedia = media.has_value();
  for (const auto& m : media.value_or(OrraEvent::MediaList())) {
    const QVariant id = m->orraMediaId();
    const QString folder = LibraryPaths::filmstripAreaForMedia(id);
    QFileInfo info(folder);
    // A folder that exists and holds any file counts as already generated, so the clip is skipped.
    if (info.isDir() && !QDir(folder).isEmpty()) continue;
    if (!FileKinds::isAVCHD(m->fileName()) && !FileKinds::isQuicktime(m->fileName())) continue;
    if (!m->isOnline()) continue;
    const int durationMs = m->duration().toInt();
    const int interval = filmstripFrameInterval(density, durationMs, 50, nullptr);
    // The destination is the media folder plus the id and ".jpg", e.g. id 42 gives
    // "<folder>/42.jpg".
    plan.clips.push_back({id.toInt(), m->fullFileName(), folder + "/" + id.toString() + ".jpg",
                          m->determineThumbnailWidth(), m->determineThumbnailHeight(), interval});
  }
  return plan;
}

// self_ keeps a weak reference to the new run. Later, keepAlive_ takes a strong one from it so the
// run owns itself while its tasks work. Keys missing from the task map read as 0, false or an
// empty list.
std::shared_ptr<TaskRun> TaskRun::make(const QVariantMap& task, Background background) {
  std::shared_ptr<TaskRun> run(new TaskRun());
  run->self_ = run;
  run->background_ = std::move(background);
  run->taskId_ = task.value(kTaskIdKey).toInt();
  run->orraEventId_ = task.value(kOrraEventKey).toInt();
  run->taskType_ = task.value(kTaskTypeKey).toInt();
  run->thumbnailDensityPref_ = task.value(kThumbnailDensityKey).toInt();
  run->forStartup_ = task.value(kStartupTaskKey).toBool();
  run->batchImportIndex_ = task.value(kBatchImportIndexKey).toInt();
  run->regenerate_ = task.value(kRegenerateKey).toBool();
  run->paths_ = task.value(kPathsKey).toStringList();
  return run;
}

// e.g. value 5 with a new range of 0..1 becomes -1, the cleared state.
void TaskRun::setBar(int minimum, int maximum) {
  display_.minimum = minimum;
  display_.maximum = maximum;
  // As a progress bar does: a value outside the new range is cleared.
  if (display_.value < minimum || display_.value > maximum) display_.value = minimum - 1;
}

// Values outside the range are ignored, except on the busy bar (0..0), which takes any value. e.g.
// on 0..3, a value of 5 leaves the bar as it was.
void TaskRun::setValue(int value) {
  if (value < display_.minimum || value > display_.maximum) {
    if (display_.minimum != 0 || display_.maximum != 0) return;
  }
  display_.value = value;
}

// The part of the status before " — ", e.g. "A — B" gives "A". It is the whole text when there is
// no separator.
QString TaskRun::statusWord() const { return display_.status.section(" — ", 0, 0); }

// Clears batchEnded_ so a restarted row can end again. A null plan makes the filmstrip path work
// the plan out in the background.
void TaskRun::start(std::shared_ptr<const FilmstripPlan> plan) {
  batchEnded_ = false;
  if (taskType_ == TaskActivityTypeFilmstrip) {
    doFilmstripTask(std::move(plan));
  } else if (taskType_ == TaskActivityTypeBatchImport) {
    doBatchImportTask();
  }
}

// Every notification of the row carries its task id.
void TaskRun::post(const QVariantMap& userInfo) {
  QVariantMap info = userInfo;
  info.insert(kTaskIdKey, taskId_);
  NotificationCenter::defaultCenter().post(TaskActivityNotification, QVariant(), info);
}

// ---- Filmstrip rows

void TaskRun::doFilmstripTask(std::shared_ptr<const FilmstripPlan> plan) {
  display_.name = loc("txtGenerateFilmstrip").arg(QString());
  display_.status = loc("txtQueued");
  display_.errorButton.clear();
  setBar(0, 1);
  setValue(0);
  display_.running = true;
  errorText_.clear();
  eventMediaTasks_.clear();
  clipNames_.clear();
  failures_.clear();
  tasksStarted_ = 0;
  // Held until releaseWhenIdle finds every clip's task final. The status callbacks capture this
  // and rely on it.
  keepAlive_ = self_.lock();
  Q_EMIT changed();
  // A plan from the caller skips the background pass.
  if (plan) {
    startFilmstripTasks(*plan);
    return;
  }
  // Deciding which clips need frames reads the library and the disk: not on the main thread.
  const int eventId = orraEventId_;
  const int density = thumbnailDensityPref_;
  const bool regenerate = regenerate_;
  // If the run is gone before the background pass finishes, the QPointer is null on the main
  // thread and the plan is dropped.
  QPointer<TaskRun> target(this);
  background_([eventId, density, regenerate, target] {
    auto decided = std::make_shared<const FilmstripPlan>(planFilmstrips(eventId, density, regenerate));
    MainThread::post([decided, target] {
      if (target) target->startFilmstripTasks(*decided);
    });
  });
}

// Each clip gets a non-blocking task whose status callback goes to filmstripStatus. The plan's
// title also names the row.
void TaskRun::startFilmstripTasks(const FilmstripPlan& plan) {
  eventTitle_ = plan.title;
  display_.name = loc("txtGenerateFilmstrip").arg(plan.title);
  for (const FilmstripPlan::Clip& clip : plan.clips) {
    OrraTaskObj* task =
        OrraTaskObj::initNonBlocking(this, [this](OrraTaskObj* t, int, int status) { filmstripStatus(t, status); });
    task->setPriority(0);
    task->setParamInt("orraMediaId", clip.mediaId);
    // Recorded as created before the task starts, so releaseWhenIdle counts it as pending.
    eventMediaTasks_[clip.mediaId] = kCreated;
    clipNames_[clip.mediaId] = QFileInfo(clip.file).fileName();
    ++tasksStarted_;
    task->generateFilmStrip(clip.file, clip.dest, clip.width, clip.height, clip.intervalMs, 50);
  }
  // With no clip to generate, the row stops. The empty status map then counts as idle, so
  // releaseWhenIdle drops keepAlive_.
  if (tasksStarted_ == 0) {
    Q_EMIT changed();
    stop();
    releaseWhenIdle();
    return;
  }
  showFilmstripProgress();
  Q_EMIT changed();
}

// e.g. three clips, one finished, one failed and one running: done is 2, the bar is 0..3 at 2, and
// the row is still running.
void TaskRun::showFilmstripProgress() {
  int done = 0;
  for (int status : eventMediaTasks_) done += isFinal(status) ? 1 : 0;
  if (failures_.isEmpty()) {
    display_.status = QStringLiteral("%1 — %2").arg(statusWord(), loc("txtClipProgress").arg(done).arg(tasksStarted_));
  } else {
    // "2 of 2 clips" under "Failed" reads as if both failed: name the ones that did.
    QStringList names;
    for (auto it = failures_.cbegin(); it != failures_.cend(); ++it) names << clipNames_.value(it.key());
    display_.status = QStringLiteral("%1 — %2").arg(
        loc("txtFailed"), loc("txtClipsFailed").arg(failures_.size()).arg(tasksStarted_).arg(names.join(", ")));
  }
  // The minimum maximum of 1 avoids the 0..0 range, which setValue treats as a busy bar.
  setBar(0, std::max(tasksStarted_, 1));
  setValue(done);
  display_.running = done < int(eventMediaTasks_.size());
}

// True only when there is at least one failure and every failure was refused coding. Then restart
// does nothing and the posted update says trying again cannot help.
bool TaskRun::refusedForGood() const {
  if (failures_.isEmpty()) return false;
  for (const ClipFailure& failure : failures_) {
    if (!failure.refused) return false;
  }
  return true;
}

void TaskRun::clipFailed(OrraTaskObj* task, int mediaId, int status) {
  // Keyed by media id, so a second failure of the same clip replaces its earlier entry.
  ClipFailure& failure = failures_[mediaId];
  failure.error = task->taskError();
  // Only a failed status can be refused coding; an aborted one never is.
  failure.refused = status == kFailed && task->taskRefusedCoding();
  systemLog(" Error encountered generating filmstrip for orraMediaId <%d> : %s \n", mediaId, qPrintable(failure.error));
  QStringList lines;
  // The error text is rebuilt from every failure so far, one line per clip.
  for (auto it = failures_.cbegin(); it != failures_.cend(); ++it) {
    const QString why = it->refused ? loc("reasonCodingNotDecoded").arg(it->error) : it->error;
    lines << loc("labelFileAndReason").arg(clipNames_.value(it.key()), why);
  }
  errorText_ = lines.join('\n');
  display_.errorButton = loc("txtFailedMoreInfo");
  // Each failure updates the listed row's text and whether trying again can help.
  post({{kTaskUpdateKey, int(TaskUpdateFailed)},
        {kOrraEventKey, orraEventId_},
        {kTaskTypeKey, taskType_},
        {kErrorTextKey, errorText_},
        {kRefusedKey, refusedForGood()}});
}

// Once any clip has failed, the status word is left alone here and showFilmstripProgress shows the
// failure text instead.
void TaskRun::filmstripStatus(OrraTaskObj* task, int status) {
  const int id = task->getParamInt("orraMediaId");
  eventMediaTasks_[id] = status;
  if (status == kFailed || status == kAborted) {
    clipFailed(task, id, status);
  } else if (failures_.isEmpty()) {
    QString word = loc("txtQueued");
    QList<int> statuses = eventMediaTasks_.values();
    // Statuses are sorted highest first; the flags below record whether any clip is finished,
    // running or queued.
    std::sort(statuses.begin(), statuses.end(), std::greater<int>());
    bool finished = false, running = false, queued = false;
    for (int s : statuses) {
      if (s == kFailed || s == kAborted) break;
      finished |= s == kFinished;
      running |= s == kRunning;
      queued |= s == kQueued;
    }
    // Running wins over the others. Only the first running update carries the startup flag,
    // because it is cleared right after posting. e.g. {Finished, Queued} shows queued; {Finished,
    // Finished} completes and stops.
    if (running) {
      display_.status = loc("txtRunning");
      post({{kTaskUpdateKey, int(TaskUpdateRunning)}, {kForStartupKey, forStartup_}, {kTaskTypeKey, taskType_}});
      forStartup_ = false;
    } else if (finished && !queued) {
      display_.status = loc("txtCompleted");
      stop();
      post({{kTaskUpdateKey, int(TaskUpdateCompleted)}, {kTaskTypeKey, taskType_}});
    } else {
      display_.status = word;
    }
  }
  showFilmstripProgress();
  Q_EMIT changed();
  // A final status closes the library task, then the run is released if no clip is still pending.
  if (isFinal(status)) {
    task->taskFinished();
    releaseWhenIdle();
  }
}

// ---- Batch-import rows

void TaskRun::doBatchImportTask() {
  display_.name = loc("txtProcessingBatchImport");
  display_.status = loc("txtQueued");
  keepAlive_ = self_.lock();
  display_.status = loc("txtGatheringBatchImport");
  display_.errorButton.clear();
  display_.running = true;
  // Busy until the gathering has counted the files.
  setBar(0, 0);
  Q_EMIT changed();

  ImportRun::Callbacks callbacks;
  // The callbacks capture this; keepAlive_ holds the run until batchEnded_ is set by stop or
  // failRow.
  callbacks.gathered = [this](const GatherResult& result) { afterBatchGather(result); };
  callbacks.importProgress = [this](const ImportProgress& step) { batchImportProgress(step); };
  callbacks.imported = [this](const ImportOutcome& outcome) { afterBatchImport(outcome); };
  importRun_ = ImportRun::create(background_, this, std::move(callbacks));
  GatherRequest request;
  request.paths = paths_;
  request.batchMode = true;
  request.batchIndex = batchImportIndex_;
  importRun_->gather(request);
  post({{kTaskUpdateKey, int(TaskUpdateRunning)}, {kForStartupKey, false}, {kTaskTypeKey, taskType_}});
}

// Nothing gathered ends the row through stop, which also releases it.
void TaskRun::afterBatchGather(const GatherResult& result) {
  if (result.media.isEmpty()) {
    stop();
    return;
  }
  batchFileCount_ = int(result.media.size());
  const bool copy = UserDefaults::standard().boolForKey(OrraImportCopyMediaKey);
  const int total = int(result.media.size());
  display_.status = loc(copy ? "txtBatchCopyProgress" : "txtBatchAddProgress").arg(0).arg(total);
  // Each file has 100 steps, e.g. 4 files give a bar of 0..400.
  setBar(0, total * 100);
  setValue(0);
  Q_EMIT changed();
  // What the gathering left out is listed with the import's own failures.
  ImportRequest request;
  request.media = result.media;
  request.eventName = QStringLiteral("BATCH_IMPORT");
  request.copyContent = copy;
  request.batchMode = true;
  request.batchIndex = batchImportIndex_;
  importRun_->import(request);
}

// Ignored before the file count is known and after the row has ended. Worked example in copy mode
// with 4 files, 2 copied, 1 saved and 50 of 100 MB of the third copy done: done = 1.5 + 0.25 =
// 1.75, so the value is 175 of 400 and the status shows file 3 of 4.
void TaskRun::batchImportProgress(const ImportProgress& step) {
  const int total = batchFileCount_;
  if (total <= 0 || batchEnded_) return;
  const int copied = step.copiedCount.value_or(0);
  const int saved = step.savedCount.value_or(0);
  // Copying is also inferred when more files are copied than saved, even without byte counts.
  const bool copying = step.hasBytes || (copied > saved);
  const qulonglong bytes = step.hasBytes ? step.bytesCopied : 0;
  const qulonglong size = step.hasBytes ? step.bytesTotal : 0;
  // A copy counts for the first half of a file's share, saving it for the second.
  const bool copyMode = step.copyContent.value_or(false);
  double done = copyMode ? (copied + saved) / 2.0 : saved;
  if (copying && size > 0 && copied < total) done += 0.5 * double(bytes) / double(size);
  if (copying && size > 0) {
    display_.status =
        loc("txtBatchCopyBytes").arg(std::min(copied + 1, total)).arg(total).arg(megabytes(bytes), megabytes(size));
  } else {
    display_.status = loc(copyMode && copied < total ? "txtBatchCopyProgress" : "txtBatchAddProgress")
                          .arg(copyMode && copied < total ? copied : saved)
                          .arg(total);
  }
  // Clamped so the bar never passes its maximum.
  setValue(std::min(int(done * 100), total * 100));
  Q_EMIT changed();
}

// batchImported is emitted whether the import was refused or finished.
void TaskRun::afterBatchImport(const ImportOutcome& outcome) {
  // A refused import has stopped; with files not imported it went on to its end.
  if (outcome.refused) {
    failRow(loc("txtBatchImportNoSpace"));
  } else {
    QStringList lines;
    for (const ImportFileResult& file : outcome.failures())
      lines << loc("labelFileAndReason").arg(file.name, loc(ImportFileResult::reasonKey(file.reason)));
    // Error text is replaced only when some file failed.
    if (!lines.isEmpty()) errorText_ = lines.join('\n');
    stop();
  }
  Q_EMIT batchImported(outcome);
}

void TaskRun::failRow(const QString& error) {
  // The exchange lets only the first of failRow and stop end the row. A later failRow neither
  // posts nor releases.
  if (batchEnded_.exchange(true)) return;
  QPointer<TaskRun> target(this);
  MainThread::postTo(this, [target, error] {
    if (!target) return;
    target->errorText_ = error;
    target->display_.running = false;
    target->display_.status = loc("txtFailed");
    target->display_.errorButton = loc("txtFailedMoreInfo");
    target->setBar(0, 1);
    target->setValue(0);
    Q_EMIT target->changed();
  });
  // The failed notification names the batch index, not the event.
  post({{kBatchImportIndexKey, batchImportIndex_}, {kTaskUpdateKey, int(TaskUpdateFailed)}, {kTaskTypeKey, taskType_}});
  releaseWhenIdle();
}

// ---- Both kinds

void TaskRun::stop() {
  // The bar update runs on the main thread. A busy bar becomes 0..1 so it can show full. A batch
  // row with error text keeps its partial bar.
  QPointer<TaskRun> target(this);
  MainThread::postTo(this, [target] {
    if (!target) return;
    Display& d = target->display_;
    d.running = false;
    if (d.maximum == 0) target->setBar(0, 1);
    if (target->errorText_.isEmpty() || target->taskType_ != TaskActivityTypeBatchImport) target->setValue(d.maximum);
    Q_EMIT target->changed();
  });
  // A filmstrip stop posts only the event and type, and leaves the release to the status path.
  if (taskType_ == TaskActivityTypeFilmstrip) {
    post({{kOrraEventKey, orraEventId_}, {kTaskTypeKey, taskType_}});
    return;
  }
  // A batch stop posts completion even when the row had already ended, but it releases only the
  // first time.
  const bool wasEnded = batchEnded_.exchange(true);
  QVariantMap info{{kBatchImportIndexKey, batchImportIndex_},
                   {kTaskUpdateKey, int(TaskUpdateCompleted)},
                   {kTaskTypeKey, taskType_}};
  // The event id is included only when it is positive.
  if (orraEventId_ > 0) info.insert(kOrraEventKey, orraEventId_);
  post(info);
  if (!wasEnded) releaseWhenIdle();
}

void TaskRun::releaseWhenIdle() {
  // A filmstrip run is idle only when every clip's status is final. A batch run is idle only after
  // batchEnded_ is set.
  if (taskType_ == TaskActivityTypeFilmstrip) {
    for (int status : eventMediaTasks_) {
      if (!isFinal(status)) return;
    }
  } else if (!batchEnded_) {
    return;
  }
  // Dropped later, from the main loop: this may be running inside the run's own call.
  MainThread::post([keep = std::move(keepAlive_)] {});
}

void TaskRun::restart() {
  // Only failed filmstrip rows are restarted, and only while some failure was not refused coding.
  // The check compares the localized status word.
  if (statusWord() != loc("txtFailed") || taskType_ != TaskActivityTypeFilmstrip || refusedForGood()) return;
  systemLog("Restarting Task %s \n", qPrintable(eventTitle_));
  // Without a plan, start works it out again in the background from the library and the disk.
  start();
}
