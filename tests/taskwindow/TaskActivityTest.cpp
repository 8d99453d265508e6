// The task activity window against a real library: filmstrip rows on real clips, batch imports side by side, failures, quit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "window/WindowTestSupport.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/NotificationCenter.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/store/StoredRecord.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/window/main/AppDelegate.h"
#include "src/project/src/widgets/GridView.h"
#include "src/project/src/window/taskwindow/TaskActivityController.h"
#include "src/project/src/window/taskwindow/TaskItem.h"
#include "support/ImportTestSupport.h"
#include "support/RecordingAlertPresenter.h"
#include "support/TestMedia.h"

using importtest::Recorder;

namespace {

const char* const kClipA = "ts/m2ts_320x240_50p_ac3_5.1.m2ts";
const char* const kClipB = "ts/m2ts_320x240_2997p_lpcm16_mono.m2ts";

QString text(const char* key) { return Bundle::localizedString(QString::fromLatin1(key)); }

class TaskActivityTest : public importtest::ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    ASSERT_TRUE(openLibrary());
    UserDefaults::standard().setInteger(OrraThumbnailDensitySliderKey, 0);
    controller().taskCollectionView();
  }

  void TearDown() override {
    // Rows' filmstrip tasks end before the library goes.
    waitUntil([] { return OrraTaskObj_liveObjects() == 0; }, 30000);
    controller().removeAllTasks();
    windowtest::spin(5);
    ImportTest::TearDown();
  }

  static int OrraTaskObj_liveObjects();

  static TaskActivityController& controller() { return TaskActivityController::sharedTaskActivityController(); }

  // Overwrites the imported clip A of the folder with bytes no reader takes.
  static bool damageClip(const QString& folder) {
    QFile clip(folder + "/" + QFileInfo(kClipA).fileName());
    if (!clip.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const bool written = clip.write(QByteArray(4096, '\x5a')) == 4096;
    clip.close();
    return written;
  }

  // Turns the main loop until done() or the time is up; answers done().
  static bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
      if (timer.elapsed() > ms) return false;
      windowtest::spin(5);
    }
    return true;
  }

  // A folder holding copies of the clips.
  QString folderWith(const QString& name, const std::vector<const char*>& clips) {
    const QString folder = base() + "/" + name;
    QDir().mkpath(folder);
    for (const char* clip : clips) {
      const QString source = QString::fromStdString(testmedia::path(clip));
      EXPECT_TRUE(QFile::copy(source, folder + "/" + QFileInfo(source).fileName()));
    }
    return folder;
  }

  // An event of the clips, imported in place.
  std::shared_ptr<OrraEvent> eventOf(const QString& folder) {
    auto candidates = gather({folder}, nullptr);
    EXPECT_FALSE(candidates.isEmpty());
    auto events = import(candidates, "Clips", false, false);
    EXPECT_EQ(events.size(), 1);
    return events.isEmpty() ? nullptr : events.first();
  }

  static QStringList framesOf(const std::shared_ptr<OrraMedia>& m) {
    return QDir(LibraryPaths::filmstripAreaForMedia(m->orraMediaId())).entryList({"*.jpg"}, QDir::Files);
  }

  static TaskItem* rowFor(const QVariantMap& task) {
    return dynamic_cast<TaskItem*>(controller().taskCollectionView()->itemForObject(task));
  }

  static std::vector<QVariantMap> taskMessages(const Recorder& recorder) { return recorder.all(TaskActivityNotification); }
};

}  // namespace

#include "taskmanager/mac/OrraTaskMgr/OrraTaskObj.h"
int TaskActivityTest::OrraTaskObj_liveObjects() { return OrraTaskObj::liveObjectCount(); }

TEST_F(TaskActivityTest, FilmstripRowRunsOneTaskPerClipAndEndsWithTheirFrames) {
  auto event = eventOf(folderWith("clips", {kClipA, kClipB}));
  ASSERT_TRUE(event);
  const int eventId = event->pk();
  Recorder recorder;

  controller().addTask(eventId, TaskActivityTypeFilmstrip, false, QVariant(), false);
  controller().addTask(eventId, TaskActivityTypeFilmstrip, false, QVariant(), false);  // already listed
  ASSERT_EQ(controller().tasks().size(), 1);
  EXPECT_TRUE(controller().isGeneratingFilmstrip(eventId));
  EXPECT_TRUE(controller().isTaskRunning(TaskActivityTypeFilmstrip));
  const QVariantMap task = controller().tasks().first();

  // The row appears in the grid and follows its two tasks with a bar of two clips.
  ASSERT_TRUE(waitUntil([&] { return rowFor(task) && rowFor(task)->progressBar()->maximum() == 2; }));
  TaskItem* row = rowFor(task);
  EXPECT_EQ(row->taskName()->text(), text("txtGenerateFilmstrip").arg("Clips"));
  std::set<int> values;
  QStringList statuses;
  // The connection ends with this test: a row may still get its last value posted after it.
  QObject scope;
  QObject::connect(row->progressBar(), &QProgressBar::valueChanged, &scope, [&](int v) {
    values.insert(v);
    statuses << row->taskStatus()->text();
  });

  ASSERT_TRUE(waitUntil([&] { return controller().tasks().isEmpty(); }));
  EXPECT_FALSE(controller().isGeneratingFilmstrip(eventId));
  EXPECT_EQ(values, (std::set<int>{1, 2}));
  ASSERT_FALSE(statuses.isEmpty());
  EXPECT_TRUE(statuses.last().endsWith(text("txtClipProgress").arg(2).arg(2))) << statuses.last();

  event->reloadMedia();
  for (const auto& m : event->medialist().value_or(OrraEvent::MediaList())) {
    EXPECT_FALSE(framesOf(m).isEmpty()) << m->fileName();
  }
  // Reports: running at least once, then the stop message naming the row and the completed report.
  auto messages = taskMessages(recorder);
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front().value(kTaskUpdateKey).toInt(), int(TaskUpdateRunning));
  bool stopped = false, completed = false;
  for (const auto& m : messages) {
    if (m.contains(kOrraEventKey) && !m.contains(kTaskUpdateKey)) {
      stopped = true;
      EXPECT_EQ(m.value(TaskActivityController::kTaskIdKey), task.value(TaskActivityController::kTaskIdKey));
    }
    if (m.value(kTaskUpdateKey).toInt() == TaskUpdateCompleted && m.contains(kTaskUpdateKey)) completed = true;
  }
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(completed);

  // Every clip has frames now: the next row ends at once with its stop message, running nothing.
  Recorder again;
  controller().addTask(eventId, TaskActivityTypeFilmstrip, false, QVariant(), false);
  ASSERT_TRUE(waitUntil([&] { return controller().tasks().isEmpty(); }));
  controller().waitForWork();
  int stops = 0;
  for (const auto& m : taskMessages(again)) {
    EXPECT_FALSE(m.contains(kTaskUpdateKey) && m.value(kTaskUpdateKey).toInt() == TaskUpdateRunning);
    stops += m.contains(kOrraEventKey) && !m.contains(kTaskUpdateKey) ? 1 : 0;
  }
  EXPECT_EQ(stops, 1);

  // Regenerating clears the frames first and makes them again.
  auto first = event->medialist()->first();
  const QStringList before = framesOf(first);
  QFile::remove(LibraryPaths::filmstripAreaForMedia(first->orraMediaId()) + "/" + before.first());
  controller().addTask({{kTaskTypeKey, int(TaskActivityTypeFilmstrip)},
                        {kOrraEventKey, eventId},
                        {TaskActivityController::kRegenerateKey, true},
                        {kThumbnailDensityKey, 0},
                        {kStartupTaskKey, false}});
  ASSERT_TRUE(waitUntil([&] { return controller().tasks().isEmpty(); }));
  EXPECT_EQ(framesOf(first), before);
}

TEST_F(TaskActivityTest, FailedRowStaysUntilItsOwnStopButtonRemovesIt) {
  const QString folder = folderWith("broken", {kClipA});
  auto event = eventOf(folder);
  ASSERT_TRUE(event);
  // The clip is damaged after its import: its filmstrip task fails.
  ASSERT_TRUE(damageClip(folder));

  Recorder recorder;
  controller().addTask(event->pk(), TaskActivityTypeFilmstrip, false, QVariant(), false);
  const QVariantMap failed = controller().tasks().first();
  ASSERT_TRUE(waitUntil([&] { return rowFor(failed) && !rowFor(failed)->errorText().isEmpty(); }));
  TaskItem* row = rowFor(failed);
  EXPECT_EQ(row->taskStatus()->text().section(" — ", 0, 0), text("txtFailed"));
  EXPECT_EQ(row->taskError()->text(), text("txtFailedMoreInfo"));
  bool reported = false;
  for (const auto& m : taskMessages(recorder)) reported |= m.value(kTaskUpdateKey).toInt() == TaskUpdateFailed;
  EXPECT_TRUE(reported);

  // Still listed, for its error text, but no longer running: quitting does not ask, a new row may come.
  ASSERT_EQ(controller().tasks().size(), 1);
  EXPECT_FALSE(controller().isTaskRunning(TaskActivityTypeFilmstrip));
  EXPECT_FALSE(controller().isGeneratingFilmstrip(event->pk()));
  // The main window reads the failure and its text from the list.
  EXPECT_EQ(controller().failedFilmstrip(event->pk()).value_or("none"), row->errorText());
  EXPECT_FALSE(controller().failedFilmstrip(event->pk() + 1));
  // Damaged bytes are not a coding the decoder refuses: regenerating may mend them.
  EXPECT_FALSE(controller().filmstripRefusedForGood(event->pk()));
  EXPECT_TRUE(row->errorText().startsWith(QFileInfo(kClipA).fileName() + ": ")) << row->errorText().toStdString();
  EXPECT_FALSE(row->errorText().contains(text("reasonCodingNotDecoded").section(' ', 0, 3)));
  // A filmstrip view without frames asking again does not start it over.
  controller().addTask(event->pk(), TaskActivityTypeFilmstrip, false, QVariant(), false);
  EXPECT_EQ(controller().tasks().size(), 1);
  controller().listTaskWithoutStarting({{kTaskTypeKey, int(TaskActivityTypeFilmstrip)}, {kOrraEventKey, event->pk()}});
  ASSERT_EQ(controller().tasks().size(), 2);
  const QVariantMap newer = controller().tasks().last();

  // The error button shows the task's error text.
  {
    RecordingAlertPresenter alerts;
    row->taskError()->click();
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].message, "Error generating filmstrip.");
    EXPECT_EQ(alerts.alerts()[0].informativeText, row->errorText());
  }

  // The failed row's stop button removes that row, not the newer one of the same event.
  row->stopButton()->click();
  ASSERT_TRUE(waitUntil([&] { return controller().tasks().size() == 1; }));
  EXPECT_EQ(controller().tasks().first().value(TaskActivityController::kTaskIdKey),
            newer.value(TaskActivityController::kTaskIdKey));
  EXPECT_TRUE(controller().isGeneratingFilmstrip(event->pk()));
}

TEST_F(TaskActivityTest, TwoBatchImportsAtOnceKeepTheirRowsApart) {
  UserDefaults::standard().setBool(OrraImportCopyMediaKey, true);
  const QString full = folderWith("batch-full", {kClipA, kClipB});
  const QString empty = base() + "/batch-empty";
  QDir().mkpath(empty);
  Recorder recorder;

  const int first = controller().batchImport({full});
  const int second = controller().batchImport({empty});
  EXPECT_EQ(first + 1, second);
  ASSERT_EQ(controller().tasks().size(), 2);
  EXPECT_TRUE(controller().isTaskRunning(TaskActivityTypeBatchImport));
  const QVariantMap fullRow = controller().tasks().first();

  // Follow the full batch's bar while it copies; each step's text is set before the bar moves.
  ASSERT_TRUE(waitUntil([&] { return rowFor(fullRow) != nullptr; }));
  TaskItem* row = rowFor(fullRow);
  int maximum = 0, last = 0;
  QStringList texts;
  QObject scope;
  QObject::connect(row->progressBar(), &QProgressBar::valueChanged, &scope, [&](int v) {
    last = v;
    maximum = row->progressBar()->maximum();
    texts << row->taskStatus()->text();
  });

  // The empty batch ends alone: its no-media answer does not end the other row.
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& m : taskMessages(recorder)) {
      if (m.value(kBatchImportIndexKey).toInt() == second && m.contains(kTaskUpdateKey) &&
          m.value(kTaskUpdateKey).toInt() == TaskUpdateCompleted)
        return true;
    }
    return false;
  }));
  // Another import's end (no batch, or another batch) leaves the full batch's row alone.
  NotificationCenter::defaultCenter().post(KestraniFinishedImportingNotification, QVariant(), {{"batchMode", false}});
  NotificationCenter::defaultCenter().post(KestraniFinishedImportingNotification, QVariant(),
                                           {{"batchMode", true}, {kBatchIndexKey, 99}});
  NotificationCenter::defaultCenter().post(NoMediaAvailableForImportNotification, QVariant(), {{"batchMode", true}});

  // Gathering and flushing each copy to a busy disk may take long on a loaded machine.
  ASSERT_TRUE(waitUntil([&] { return controller().tasks().isEmpty(); }, 60000));
  EXPECT_FALSE(controller().isTaskRunning(TaskActivityTypeBatchImport));
  controller().waitForWork();
  // Each row's stop message named its own batch and row.
  std::map<int, int> stops;
  for (const auto& m : taskMessages(recorder)) {
    if (m.value(kTaskTypeKey).toInt() == TaskActivityTypeBatchImport && m.contains(kTaskUpdateKey) &&
        m.value(kTaskUpdateKey).toInt() == TaskUpdateCompleted)
      ++stops[m.value(kBatchImportIndexKey).toInt()];
  }
  EXPECT_EQ(stops, (std::map<int, int>{{first, 1}, {second, 1}}));
  // The full batch's clips are in one event of the library, copied, and its bar went to the end.
  auto events = OrraEvent::allObjects();
  ASSERT_EQ(events.size(), 1);
  events.first()->reloadMedia();
  EXPECT_EQ(events.first()->medialist()->size(), 2);
  // The bar's end is posted to the row when its task stops, so it may come after the list empties.
  EXPECT_TRUE(waitUntil([&] { return last == 200; })) << last;
  EXPECT_EQ(maximum, 200);
  bool bytes = false;
  for (const QString& t : texts) bytes |= t.startsWith(text("txtBatchCopyBytes").section('%', 0, 0));
  EXPECT_TRUE(bytes) << texts.join(" | ").toStdString();
}

TEST_F(TaskActivityTest, StartUpRunGivesTheFirstEventTheStartUpFlagAndQuitAsksWhileRowsRun) {
  auto one = eventOf(folderWith("one", {kClipA}));
  auto two = eventOf(folderWith("two", {kClipB}));
  ASSERT_TRUE(one && two);
  Recorder recorder;
  controller().startBackgroundTasks();
  controller().waitForWork();
  ASSERT_TRUE(waitUntil([&] { return controller().tasks().isEmpty(); }));
  // Only the first event's row carries the flag, on its first running report only.
  std::map<int, std::vector<bool>> running;  // row -> flags of its running reports
  std::map<int, int> eventOfRow;
  for (const auto& m : taskMessages(recorder)) {
    const int row = m.value(TaskActivityController::kTaskIdKey).toInt();
    if (m.contains(kOrraEventKey)) eventOfRow[row] = m.value(kOrraEventKey).toInt();
    if (m.value(kTaskUpdateKey).toInt() == TaskUpdateRunning && m.contains(kTaskUpdateKey))
      running[row].push_back(m.value(kForStartupKey).toBool());
  }
  ASSERT_EQ(running.size(), 2u);
  int flagged = 0;
  for (const auto& [row, flags] : running) {
    for (std::size_t i = 0; i < flags.size(); ++i) {
      flagged += flags[i] ? 1 : 0;
      if (flags[i]) {
        EXPECT_EQ(i, 0u);
        EXPECT_EQ(eventOfRow[row], one->pk());
      }
    }
  }
  EXPECT_EQ(flagged, 1);

  // Quit asks while a batch or filmstrip row runs, and not once the clear button emptied the list.
  RecordingAlertPresenter alerts;
  AppDelegate delegate;
  controller().listTaskWithoutStarting({{kTaskTypeKey, int(TaskActivityTypeBatchImport)}, {kBatchImportIndexKey, 7}});
  alerts.answer(1);
  EXPECT_FALSE(delegate.applicationShouldTerminate());
  ASSERT_EQ(alerts.alerts().size(), 1u);
  EXPECT_EQ(alerts.alerts()[0].message, text("actionBatchImportingForQuit"));
  controller().clearButton()->click();
  EXPECT_TRUE(controller().tasks().isEmpty());
  EXPECT_TRUE(delegate.applicationShouldTerminate());
  EXPECT_EQ(alerts.alerts().size(), 1u);
}

TEST_F(TaskActivityTest, RowsStartWithoutTheMainThreadWaitingForTheLibrary) {
  auto event = eventOf(folderWith("held", {kClipA}));
  ASSERT_TRUE(event);
  const QString batch = folderWith("held-batch", {kClipB});
  // Another thread holds the library while both kinds of row start, and lets go when the main loop
  // has brought them up, or on its own after 10 s: only a main thread stuck on the library makes it
  // wait that long. Wall time between turns is no measure: a loaded machine may keep the main thread
  // off every processor for longer than any bound.
  std::mutex gate;
  std::condition_variable changed;
  bool held = false, release = false, letGoOnItsOwn = false;
  std::thread holder([&] {
    std::lock_guard<std::recursive_mutex> store(StoredRecord::storeLock());
    std::unique_lock<std::mutex> lock(gate);
    held = true;
    changed.notify_all();
    letGoOnItsOwn = !changed.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> lock(gate);
    changed.wait(lock, [&] { return held; });
  }
  controller().addTask(event->pk(), TaskActivityTypeFilmstrip, false, QVariant(), false);
  controller().batchImport({batch});
  auto rowsUp = [&] {
    const auto tasks = controller().tasks();
    return tasks.size() == 2 && rowFor(tasks[0]) && rowFor(tasks[1]);
  };
  // The loop keeps turning a while with the rows up, the library still held.
  QElapsedTimer clock;
  clock.start();
  while ((clock.elapsed() < 300 || !rowsUp()) && clock.elapsed() < 20000) {
    windowtest::spin(1);
  }
  const bool up = rowsUp();
  {
    std::lock_guard<std::mutex> lock(gate);
    release = true;
  }
  changed.notify_all();
  holder.join();
  EXPECT_FALSE(letGoOnItsOwn) << "the main thread waited for the library until it was let go";
  EXPECT_TRUE(up) << "the rows did not come up while the library was held";
  ASSERT_TRUE(waitUntil([&] { return controller().tasks().isEmpty(); }));
  EXPECT_EQ(OrraEvent::allObjects().size(), 2);
}

TEST_F(TaskActivityTest, AHiddenWindowIsNotMadeUntilShownAndThenShowsTheRowsAsTheyAre) {
  const QString folder = folderWith("unseen", {kClipA});
  auto event = eventOf(folder);
  ASSERT_TRUE(event);
  ASSERT_TRUE(damageClip(folder));
  auto taskWindows = [] {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      n += w->objectName() == QLatin1String("TaskActivityWindow") ? 1 : 0;
    return n;
  };
  delete controller().window();
  windowtest::spin(5);
  ASSERT_EQ(taskWindows(), 0);

  // The row's work runs to its failure with no window, and none is made for it.
  Recorder recorder;
  controller().addTask(event->pk(), TaskActivityTypeFilmstrip, false, QVariant(), false);
  ASSERT_TRUE(waitUntil([&] { return controller().failedFilmstrip(event->pk()).has_value(); }));
  EXPECT_EQ(taskWindows(), 0);
  bool reported = false;
  for (const auto& m : taskMessages(recorder)) reported |= m.value(kTaskUpdateKey).toInt() == TaskUpdateFailed;
  EXPECT_TRUE(reported);

  // Shown now, the window has the row as it stands: failed, with its error text, and its stop button works.
  controller().showWindow();
  EXPECT_EQ(taskWindows(), 1);
  const QVariantMap failed = controller().tasks().first();
  TaskItem* row = rowFor(failed);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->taskName()->text(), text("txtGenerateFilmstrip").arg("Clips"));
  EXPECT_EQ(row->taskStatus()->text().section(" — ", 0, 0), text("txtFailed"));
  EXPECT_EQ(row->taskError()->text(), text("txtFailedMoreInfo"));
  EXPECT_EQ(row->errorText(), controller().failedFilmstrip(event->pk()).value_or(QString()));
  EXPECT_FALSE(row->errorText().isEmpty());
  EXPECT_EQ(row->progressBar()->maximum(), 1);
  row->stopButton()->click();
  ASSERT_TRUE(waitUntil([&] { return controller().tasks().isEmpty(); }));
  controller().window()->hide();
}

TEST_F(TaskActivityTest, ARefusedClipIsNamedWithItsReasonAndTheEndedRowOffersNoStop) {
  const char* const refused = "fields/mbaff_refusal.m2ts";
  auto event = eventOf(folderWith("refused", {kClipA, refused}));
  ASSERT_TRUE(event);
  // A title longer than the row: the name keeps its start and its end.
  const QString title = "STREAM " + QString(60, 'x') + " the end";
  event->setTitle(title);
  ASSERT_TRUE(event->save());
  controller().showWindow();
  controller().window()->resize(460, 240);
  controller().addTask(event->pk(), TaskActivityTypeFilmstrip, false, QVariant(), false);
  const QVariantMap task = controller().tasks().first();
  ASSERT_TRUE(waitUntil([&] {
    TaskItem* row = rowFor(task);
    return row && !row->errorText().isEmpty() && !row->progressBar()->isVisibleTo(row->view());
  }));
  windowtest::spin(20);
  TaskItem* row = rowFor(task);

  // Which clip failed, of how many, and why in plain words; the other clip's filmstrip is made.
  const QString name = QFileInfo(refused).fileName();
  EXPECT_EQ(row->fullStatus(),
            text("txtFailed") + " — " + text("txtClipsFailed").arg(1).arg(2).arg(name));
  EXPECT_EQ(row->errorText(),
            text("labelFileAndReason")
                .arg(name, text("reasonCodingNotDecoded").arg("Macroblock-adaptive frame-field coding not implemented")));
  EXPECT_EQ(controller().failedFilmstrip(event->pk()).value_or(QString()), row->errorText());
  EXPECT_TRUE(controller().filmstripRefusedForGood(event->pk()));
  event->reloadMedia();
  for (const auto& m : event->medialist().value_or(OrraEvent::MediaList()))
    EXPECT_EQ(framesOf(m).isEmpty(), m->fileName() == name) << m->fileName().toStdString();

  // Ended: nothing to stop and no bar; the button takes the row off the list.
  EXPECT_EQ(row->stopButton()->text(), text("labelRemoveTask"));
  EXPECT_TRUE(row->taskError()->isVisibleTo(row->view()));
  // The name has the row's width, not the buttons' leftovers, and is elided in its middle.
  EXPECT_EQ(row->fullName(), text("txtGenerateFilmstrip").arg(title));
  EXPECT_LT(row->taskName()->geometry().bottom(), row->stopButton()->geometry().top());
  EXPECT_TRUE(row->taskName()->text().startsWith(text("txtGenerateFilmstrip").arg("ST")))
      << row->taskName()->text().toStdString();
  EXPECT_TRUE(row->taskName()->text().endsWith("the end"));
  EXPECT_TRUE(row->taskName()->text().contains(QChar(0x2026)));
  EXPECT_EQ(row->taskName()->toolTip(), row->fullName());

  // Trying again cannot help: the row is not started over.
  row->restartTask();
  windowtest::spin(20);
  EXPECT_FALSE(controller().isGeneratingFilmstrip(event->pk()));
  EXPECT_EQ(row->stopButton()->text(), text("labelRemoveTask"));
  row->stopButton()->click();
  ASSERT_TRUE(waitUntil([&] { return controller().tasks().isEmpty(); }));
  controller().window()->hide();
}
