// The import run without widgets: a card gathered and imported through typed results, progress and filmstrip requests.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <map>
#include <mutex>

#include "platform/cocoa/Bundle.h"
#include "src/project/src/base/BackgroundLoader.h"
#include "src/project/src/import/ImportManager.h"
#include "src/project/src/import/ImportNotifications.h"
#include "src/project/src/import/ImportRun.h"
#include "src/project/src/import/MediaManager.h"
#include "src/project/src/base/ModelNotifications.h"
#include "support/ImportTestSupport.h"
#include "support/LibraryTestSupport.h"

using importtest::Recorder;

namespace {

// What a run delivered (without an application object, on its jobs' threads).
struct RunLog {
  std::mutex lock;
  std::vector<ImportProgress> gatherSteps, importSteps;
  std::vector<GatherResult> gathered;
  std::vector<ImportOutcome> imported;
  std::vector<int> filmstrips;
  std::function<void()> onFirstGatherStep;
};

ImportRun::Callbacks logTo(RunLog& log) {
  ImportRun::Callbacks c;
  c.gatherProgress = [&log](const ImportProgress& step) {
    std::function<void()> first;
    {
      std::lock_guard hold(log.lock);
      log.gatherSteps.push_back(step);
      if (log.gatherSteps.size() == 1) first = log.onFirstGatherStep;
    }
    if (first) first();
  };
  c.gathered = [&log](const GatherResult& r) {
    std::lock_guard hold(log.lock);
    log.gathered.push_back(r);
  };
  c.importProgress = [&log](const ImportProgress& step) {
    std::lock_guard hold(log.lock);
    log.importSteps.push_back(step);
  };
  c.imported = [&log](const ImportOutcome& o) {
    std::lock_guard hold(log.lock);
    log.imported.push_back(o);
  };
  c.requestFilmstrip = [&log](int key) {
    std::lock_guard hold(log.lock);
    log.filmstrips.push_back(key);
  };
  return c;
}

// Deliveries go through the application's event queue: this program has one.
QCoreApplication& coreApp() {
  static int argc = 1;
  static char name[] = "test_import_run";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

class ImportRunTest : public importtest::ImportTest {
 protected:
  void SetUp() override {
    coreApp();
    ImportTest::SetUp();
  }

  // Waits for the run's jobs, then hands over what they delivered to the receiver's thread.
  void settle() {
    loader_.joinAll();
    QCoreApplication::sendPostedEvents();
  }

  QObject receiver_;
  BackgroundLoader loader_;
};

}  // namespace

// The files the gathering left out reach the import's results through the
// run alone, listed first; a file gone before its copy is listed with why;
// the rest are imported, each new event asks for its filmstrips once, and
// the broadcasts still carry what the typed results say.
TEST_F(ImportRunTest, GatheredThenImportedWithAResultPerFile) {
  const QString card = librarytest::makeCard(base() + "/media", "CAM");
  ASSERT_FALSE(card.isEmpty());
  ASSERT_TRUE(QFile::link(base() + "/Database/Kestrani.sqlite3", card + "/DCIM/100CANON/SHADOW.MOV"));
  RunLog log;
  auto run = ImportRun::create(loader_, &receiver_, logTo(log));
  GatherRequest gather;
  gather.paths = {card + "/DCIM"};
  run->gather(gather);
  settle();
  ASSERT_EQ(log.gathered.size(), 1u);
  const GatherResult& found = log.gathered.front();
  ASSERT_GE(found.media.size(), 2);
  ASSERT_EQ(found.notImported.size(), 1);
  EXPECT_EQ(found.notImported[0].name, "SHADOW.MOV");
  EXPECT_EQ(found.notImported[0].reason, ImportFileResult::Reason::LinkSkipped);
  EXPECT_FALSE(run->gathering());
  EXPECT_EQ(run->gatherResult().media.size(), found.media.size());

  ASSERT_TRUE(QFile::remove(card + "/DCIM/100CANON/MVI_0002.MOV"));
  ImportRequest request;
  request.media = found.media;
  request.eventName = "Card";
  request.copyContent = true;
  request.inDeviceImportMode = true;
  Recorder recorder;
  run->import(request);
  settle();
  EXPECT_FALSE(run->importing());
  ASSERT_EQ(log.imported.size(), 1u);
  const ImportOutcome& outcome = log.imported.front();
  EXPECT_FALSE(outcome.refused);
  const QList<ImportFileResult> failures = outcome.failures();
  ASSERT_EQ(failures.size(), 2);
  EXPECT_EQ(failures[0].name, "SHADOW.MOV");
  EXPECT_EQ(failures[0].reason, ImportFileResult::Reason::LinkSkipped);
  EXPECT_EQ(failures[1].name, "MVI_0002.MOV");
  EXPECT_EQ(failures[1].reason, ImportFileResult::Reason::Unreadable);
  EXPECT_EQ(failures[1].reasonText(), Bundle::localizedString("reasonUnreadable"));
  int imported = 0;
  for (const ImportFileResult& f : outcome.files) {
    if (!f.imported()) continue;
    ++imported;
    ASSERT_TRUE(f.media);
    EXPECT_GT(f.media->pk(), 0);
  }
  EXPECT_EQ(imported, found.media.size() - 1);
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_media"), QString::number(imported));
  ASSERT_EQ(outcome.events.size(), 1);
  EXPECT_EQ(log.filmstrips, std::vector<int>{outcome.events[0]->pk()});

  // Progress: the file count first, then files done.
  ASSERT_FALSE(log.importSteps.empty());
  EXPECT_EQ(log.importSteps.front().totalFileCount, std::optional<int>(int(found.media.size())));
  EXPECT_TRUE(log.importSteps.back().processedCount.has_value());

  // The broadcasts beside the typed path.
  const QVariantMap failed = recorder.last(FailedImportNotification);
  EXPECT_EQ(failed.value("failedFiles").toStringList(), ImportFileResult::names(failures));
  EXPECT_EQ(failed.value("failureReasons").toStringList(), QStringList({"reasonLinkSkipped", "reasonUnreadable"}));
  EXPECT_EQ(recorder.count(KestraniFinishedImportingNotification), 1);
  EXPECT_EQ(int(recorder.count(ImportProgressNotification)), int(log.importSteps.size()));
  expectLibraryMatches(base() + "/media");
}

// A gathering cancelled while it runs delivers nothing more: neither
// progress nor its candidates; its broadcast is still posted.
TEST_F(ImportRunTest, CancelledGatheringDeliversNothingMore) {
  const QString card = librarytest::makeCard(base() + "/media", "CAM");
  ASSERT_FALSE(card.isEmpty());
  RunLog log;
  auto run = ImportRun::create(loader_, &receiver_, logTo(log));
  log.onFirstGatherStep = [run] { run->cancelGather(); };
  Recorder recorder;
  GatherRequest gather;
  gather.paths = {card + "/DCIM/101CANON"};
  run->gather(gather);
  settle();
  EXPECT_TRUE(run->gatherCancelled());
  EXPECT_EQ(log.gatherSteps.size(), 1u);
  EXPECT_TRUE(log.gathered.empty());
  EXPECT_EQ(recorder.count(FinishedMediaGatherForImportNotification), 1);
}

// Without a receiver nothing is delivered, and the work still ends.
TEST_F(ImportRunTest, NothingReachesAReceiverThatIsGone) {
  const QString card = librarytest::makeCard(base() + "/media", "CAM");
  ASSERT_FALSE(card.isEmpty());
  RunLog log;
  std::shared_ptr<ImportRun> run;
  {
    QObject gone;
    run = ImportRun::create(loader_, &gone, logTo(log));
  }
  GatherRequest gather;
  gather.paths = {card + "/DCIM/101CANON"};
  run->gather(gather);
  settle();
  EXPECT_FALSE(run->gathering());
  EXPECT_TRUE(log.gathered.empty());
  EXPECT_TRUE(log.gatherSteps.empty());
}

// The batch road: runs made on a runner of the caller's, each batch
// answering with its own number, gathering without progress, its left-out
// files listed first among the failures; a batch with nothing in it ends
// with its gathering. The broadcasts carry each batch's number, and a batch
// selects nothing in the browser.
TEST_F(ImportRunTest, BatchesAnswerEachWithItsOwnResults) {
  const QString card = librarytest::makeCard(base() + "/media", "CAM");
  ASSERT_FALSE(card.isEmpty());
  ASSERT_TRUE(QFile::link(base() + "/Database/Kestrani.sqlite3", card + "/DCIM/100CANON/SHADOW.MOV"));
  ASSERT_TRUE(QDir().mkpath(base() + "/empty"));
  int jobs = 0;
  const ImportRun::Runner runner = [&](std::function<void()> job) {
    ++jobs;
    loader_.run(std::move(job));
  };
  const std::vector<QStringList> paths{{card + "/DCIM/100CANON"}, {card + "/DCIM/101CANON"}, {base() + "/empty"}};
  std::vector<std::unique_ptr<RunLog>> logs;
  std::vector<std::shared_ptr<ImportRun>> runs;
  Recorder recorder;
  for (int n = 0; n < 3; ++n) {
    logs.push_back(std::make_unique<RunLog>());
    ImportRun::Callbacks callbacks = logTo(*logs.back());
    const auto logged = callbacks.gathered;
    auto* made = &runs;
    // As the task window does: the candidates go on to their import at once.
    callbacks.gathered = [logged, made, n](const GatherResult& result) {
      logged(result);
      if (result.media.isEmpty()) return;
      ImportRequest request;
      request.media = result.media;
      request.eventName = "BATCH_IMPORT";
      request.copyContent = true;
      request.batchMode = true;
      request.batchIndex = n + 1;
      (*made)[std::size_t(n)]->import(request);
    };
    runs.push_back(ImportRun::create(runner, &receiver_, std::move(callbacks)));
  }
  for (int n = 0; n < 3; ++n) {
    GatherRequest gather;
    gather.paths = paths[std::size_t(n)];
    gather.batchMode = true;
    gather.batchIndex = n + 1;
    runs[std::size_t(n)]->gather(gather);
  }
  settle();
  settle();
  EXPECT_EQ(jobs, 5);

  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    const RunLog& log = *logs[std::size_t(n)];
    EXPECT_TRUE(log.gatherSteps.empty());
    ASSERT_EQ(log.gathered.size(), 1u);
    EXPECT_EQ(log.gathered[0].batchIndex, std::optional<int>(n + 1));
    ASSERT_EQ(log.imported.size(), 1u);
    const ImportOutcome& outcome = log.imported[0];
    EXPECT_FALSE(outcome.refused);
    EXPECT_TRUE(outcome.batchMode);
    EXPECT_EQ(outcome.batchIndex, std::optional<int>(n + 1));
    ASSERT_EQ(outcome.events.size(), 1);
    EXPECT_TRUE(log.filmstrips == std::vector<int>{outcome.events[0]->pk()});
    const qsizetype copies = log.gathered[0].media.size();
    EXPECT_EQ(outcome.files.size() - outcome.failures().size(), copies);
    // A batch's progress is its own: its number, its copies and saves.
    ASSERT_FALSE(log.importSteps.empty());
    for (const ImportProgress& step : log.importSteps) EXPECT_EQ(step.batchIndex, std::optional<int>(n + 1));
    EXPECT_EQ(log.importSteps.back().savedCount, std::optional<int>(int(copies)));
    EXPECT_EQ(log.importSteps.back().copiedCount, std::optional<int>(int(copies)));
    EXPECT_EQ(log.importSteps.back().copyContent, std::optional<bool>(true));
  }
  const QList<ImportFileResult> leftOut = logs[0]->imported[0].failures();
  ASSERT_EQ(leftOut.size(), 1);
  EXPECT_EQ(leftOut[0].name, "SHADOW.MOV");
  EXPECT_EQ(leftOut[0].reason, ImportFileResult::Reason::LinkSkipped);
  EXPECT_TRUE(logs[1]->imported[0].failures().isEmpty());
  ASSERT_EQ(logs[2]->gathered.size(), 1u);
  EXPECT_TRUE(logs[2]->gathered[0].media.isEmpty());
  EXPECT_TRUE(logs[2]->imported.empty());

  std::map<int, int> finished;
  for (const QVariantMap& info : recorder.all(KestraniFinishedImportingNotification))
    ++finished[info.value("batchIndex", -1).toInt()];
  EXPECT_EQ(finished, (std::map<int, int>{{1, 1}, {2, 1}}));
  const auto failed = recorder.all(FailedImportNotification);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].value("batchIndex").toInt(), 1);
  EXPECT_EQ(failed[0].value("failedFiles").toStringList(), QStringList{"SHADOW.MOV"});
  const QVariantMap none = recorder.last(NoMediaAvailableForImportNotification);
  EXPECT_EQ(none.value("batchIndex").toInt(), 3);
  EXPECT_TRUE(none.value("batchMode").toBool());
  EXPECT_EQ(recorder.count(KestraniImageBrowserSelectedNotification), 0);
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_event"), "2");
}

// Reason keys read back as the reasons they name; an unknown key or a
// missing one reads as unreadable.
TEST(ImportFileResultTest, ReasonKeysRoundTrip) {
  using R = ImportFileResult::Reason;
  for (R r : {R::DiskFull, R::CardRemoved, R::Unreadable, R::NotRegularFile, R::LinkSkipped, R::NameTooLong,
              R::NameUnreadable, R::Changed, R::NotWritten, R::NotSaved}) {
    const QString key = QString::fromLatin1(ImportFileResult::reasonKey(r));
    EXPECT_TRUE(key.startsWith("reason")) << key.toStdString();
    EXPECT_EQ(ImportFileResult::reasonFromKey(key), r) << key.toStdString();
  }
  EXPECT_EQ(QString(ImportFileResult::reasonKey(R::None)), QString());
  const auto listed = ImportFileResult::fromLists({"A.MOV", "B.MOV"}, {"reasonDiskFull"});
  ASSERT_EQ(listed.size(), 2);
  EXPECT_EQ(listed[0].reason, R::DiskFull);
  EXPECT_EQ(listed[1].reason, R::Unreadable);
  EXPECT_EQ(ImportFileResult::fromLists({"C.MOV"}, {"noSuchReason"})[0].reason, R::Unreadable);
}
