// Start-up and quit of the application delegate against a temporary home, library and defaults.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeView>
#include <chrono>
#include <future>

#include "WindowTestSupport.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/MainThread.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/managers/DatabaseManager.h"
#include "src/project/src/base/ErrorPanel.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/store/RecordStore.h"
#include "src/project/src/window/main/AppDelegate.h"
#include "src/project/src/window/infopanel/InfoViewController.h"
#include "src/project/src/window/main/LogFile.h"
#include "src/project/src/window/main/MainToolbar.h"
#include "src/project/src/window/deviceimport/DeviceImportController.h"
#include "src/project/src/window/main/MainWindowController.h"
#include "src/project/src/window/sourcelist/SourceListController.h"
#include "src/project/src/models/OrraNSTreeController.h"
#include "src/project/src/window/taskwindow/TaskActivityController.h"
#include "support/LibraryTestSupport.h"
#include "support/RecordingAlertPresenter.h"
#include "support/TestMedia.h"
#include "videotools/core/VDLogging.h"

namespace {

// Each test gets a temporary HOME and a fresh RecordingAlertPresenter. The agreement, both
// quit-alert suppressions, the zoom value and the scratch folder are cleared from the defaults,
// and the task list is emptied.
class ShellTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    home_ = QString::fromStdString(testmedia::tempDir("home"));
    oldHome_ = qEnvironmentVariable("HOME");
    setenv("HOME", home_.toUtf8().constData(), 1);
    // Removing these keys makes every test start as a first run: the agreement is asked, quit
    // alerts are not suppressed, and the zoom and scratch folder take their defaults.
    for (const QString& key : {kAcceptedEULAVersionKey, kBatchImportQuitAlertSuppress, kFilmstripQuitAlertSuppress,
                               kOrraNonPosterZoomValueKey, OrraScratchDirectoryKey}) {
      UserDefaults::standard().removeObject(key);
    }
    alerts_ = std::make_unique<RecordingAlertPresenter>();
    TaskActivityController::sharedTaskActivityController().removeAllTasks();
  }

  void TearDown() override {
    // Clears any panel handler a test installed, since those lambdas capture locals of the
    // finished test body.
    ErrorPanel::install(nullptr);
    alerts_.reset();
    // Tasks listed by the quit test are removed again so they do not reach the next test.
    TaskActivityController::sharedTaskActivityController().removeAllTasks();
    MainWindowController::releaseShared();
    // The quit path aborts every task, which raises the toolkit's abort flag.
    g_userAbort = false;
    setenv("HOME", oldHome_.toUtf8().constData(), 1);
    QDir(home_).removeRecursively();
    LibraryTest::TearDown();
  }

  // Starts the delegate through both stages, accepting the agreement when shown.
  bool start(AppDelegate& delegate, bool accept = true) {
    if (!delegate.init()) return false;
    eulaShown_ = false;
    // The agreement is expected unless the stored accepted version is exactly "1.0"; an empty
    // value also fails that comparison.
    if (UserDefaults::standard().stringForKey(kAcceptedEULAVersionKey).isEmpty() ||
        UserDefaults::standard().stringForKey(kAcceptedEULAVersionKey) != "1.0") {
      // The handler only sets eulaShown_ when a modal actually comes. Clearing the flag on the
      // line above keeps a result from an earlier start from leaking into this one.
      windowtest::answerNextModal([this, accept](QWidget* modal) {
        eulaShown_ = modal->objectName() == "EULAPanel";
        modal->findChild<QPushButton*>(accept ? "acceptEULAButton" : "declineEULAButton")->click();
      });
    }
    return delegate.applicationDidFinishLaunching();
  }

  // Loops at most 200 times, each round waiting for the loaders and spinning 5 ms, while the
  // outline view is still being built. It returns even if building has not finished, leaving the
  // caller's assertions to notice.
  static void waitForSourceList(MainWindowController* window) {
    for (int i = 0; i < 200 && window->buildingOutlineView(); ++i) {
      window->waitForLoaders();
      windowtest::spin(5);
    }
  }

  QString home_, oldHome_;
  // The texts of the alerts shown so far.
  QStringList shown() const {
    QStringList texts;
    for (const AlertRequest& a : alerts_->alerts()) texts << a.message;
    return texts;
  }
  // Expectations use the bundle's localized strings, so the tests follow whatever the string
  // tables hold.
  static QString text(const char* key) { return Bundle::localizedString(key); }

  std::unique_ptr<RecordingAlertPresenter> alerts_;
  bool eulaShown_ = false;
};

// True only for an existing regular file; a directory at the path gives false.
bool isFile(const QString& path) { return QFileInfo(path).isFile(); }

}  // namespace

TEST_F(ShellTest, StartUpMakesTheFoldersTheDatabaseAndTheDefaults) {
  AppDelegate delegate;
  // init alone, without the launching stage, is enough to build the folders, the database and the
  // defaults.
  ASSERT_TRUE(delegate.init());
  EXPECT_TRUE(shown().isEmpty());
  for (const char* folder : {"Library", "Cache", "Cache/Thumbnails", "Temp", "Database"}) {
    EXPECT_TRUE(QFileInfo(base() + '/' + folder).isDir()) << folder;
  }
  // The marker file inside Temp marks the scratch folder as the application's own; the next test
  // depends on it.
  EXPECT_TRUE(isFile(base() + "/Temp/" + AppDelegate::kScratchMarker));
  EXPECT_TRUE(isFile(databasePath()));
  // A count of "3" means all three tables were created in the new database.
  EXPECT_EQ(cli("SELECT count(*) FROM sqlite_master WHERE name IN ('orra_event', 'orra_media', 'orra_project')"),
            "3");
  UserDefaults& defaults = UserDefaults::standard();
  EXPECT_EQ(defaults.stringForKey(OrraBaseDirectoryKey), base());
  EXPECT_EQ(defaults.stringForKey(OrraScratchDirectoryKey), base() + "/Temp");
  EXPECT_EQ(defaults.integerForKey(OrraImportAutoSplitEventsKey), 2);
  // A fresh start leaves the update check off.
  EXPECT_FALSE(delegate.updateCheck());
}

TEST_F(ShellTest, OnlyOurOwnScratchFolderIsEmptied) {
  // Ours from an earlier run: emptied.
  QDir().mkpath(base() + "/Temp/sub");
  // The temporary QFile creates the empty file and closes it when the statement ends.
  QFile(base() + "/Temp/" + AppDelegate::kScratchMarker).open(QIODevice::WriteOnly);
  QFile(base() + "/Temp/sub/left-over.jpg").open(QIODevice::WriteOnly);
  {
    // The inner scope destroys the delegate before the checks, so a second delegate can be made
    // later in the test.
    AppDelegate delegate;
    ASSERT_TRUE(delegate.init());
  }
  // The subfolder is gone, but the marker is written again, so the folder is still recognized as
  // the application's own.
  EXPECT_FALSE(QFileInfo::exists(base() + "/Temp/sub"));
  EXPECT_TRUE(isFile(base() + "/Temp/" + AppDelegate::kScratchMarker));
  EXPECT_TRUE(shown().isEmpty());

  // Not ours: kept as it is, the user told, a folder of our own used instead.
  QFile(base() + "/Temp/" + AppDelegate::kScratchMarker).remove();
  QFile(base() + "/Temp/users-file.txt").open(QIODevice::WriteOnly);
  // Clears the shared store's database path before a new delegate starts, as every later restart
  // in these tests does.
  RecordStore::sharedManager().forgetDatabaseFilepath();
  {
    AppDelegate delegate;
    ASSERT_TRUE(delegate.init());
  }
  EXPECT_TRUE(isFile(base() + "/Temp/users-file.txt"));
  // The only alert is the one about a scratch folder that is not the application's own.
  EXPECT_EQ(shown(), QStringList({text("SCRATCH_AREA_NOT_OURS_MSG")}));
  // Without the marker, the defaults move to a sibling folder, which gets a marker of its own, and
  // the user's file is left in place.
  EXPECT_EQ(UserDefaults::standard().stringForKey(OrraScratchDirectoryKey), base() + "/KestraniTemp");
  EXPECT_TRUE(isFile(base() + "/KestraniTemp/" + AppDelegate::kScratchMarker));
}

TEST_F(ShellTest, BaseFolderUnsetVanishedOrRevertedEndsInTheDefaultFolder) {
  // The default base folder lies under HOME/Videos, so it moves with the temporary HOME.
  const QString defaultBase = home_ + "/Videos/Kestrani";
  ASSERT_EQ(AppDelegate::defaultBaseDirectory(), defaultBase);

  // Unset (empty): the default without asking; its parents are made too.
  UserDefaults::standard().setString(OrraBaseDirectoryKey, "");
  RecordStore::sharedManager().forgetDatabaseFilepath();
  {
    AppDelegate delegate;
    ASSERT_TRUE(delegate.init());
  }
  EXPECT_TRUE(shown().isEmpty());
  EXPECT_EQ(UserDefaults::standard().stringForKey(OrraBaseDirectoryKey), defaultBase);
  EXPECT_TRUE(isFile(defaultBase + "/Database/Kestrani.sqlite3"));

  // Vanished, and the user quits.
  UserDefaults::standard().setString(OrraBaseDirectoryKey, base() + "/gone");
  // 0 chooses the first button, Quit, as the button list checked below shows.
  alerts_->answer(0);
  {
    AppDelegate delegate;
    // Choosing Quit makes init fail and leaves the delegate marked terminated.
    EXPECT_FALSE(delegate.init());
    EXPECT_TRUE(delegate.terminated());
  }
  ASSERT_EQ(alerts_->alerts().size(), 1u);
  EXPECT_EQ(alerts_->alerts()[0].message, text("BASE_AREA_UNAVAILABLE_MSG2"));
  EXPECT_EQ(alerts_->alerts()[0].buttons, QStringList({text("labelQuit"), text("labelReverttoDefault")}));

  // Vanished, and the user reverts.
  alerts_->answer(1);
  RecordStore::sharedManager().forgetDatabaseFilepath();
  {
    AppDelegate delegate;
    EXPECT_TRUE(delegate.init());
  }
  EXPECT_EQ(UserDefaults::standard().stringForKey(OrraBaseDirectoryKey), defaultBase);
  RecordStore::sharedManager().forgetDatabaseFilepath();
}

namespace {

// Returns an empty array when the file cannot be opened, so a missing file fails the comparison
// instead of stopping the test.
QByteArray shellFileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// A preferences file that cannot be read is kept aside and the user told
// once; the start goes on with the defaults.
TEST_F(ShellTest, DamagedPreferencesAreKeptAsideAndToldOnce) {
  UserDefaults& defaults = UserDefaults::standard();
  const QString file = defaults.filePath();
  const QString dir = QFileInfo(file).absolutePath();
  // Copies kept aside by earlier runs are listed first, so later only the copy made by this start
  // is counted.
  const QStringList keptBefore = QDir(dir).entryList({"UserDefaults.json.damaged-*"}, QDir::Files);
  // The JSON stops in the middle of a key, so the preferences file cannot be parsed.
  const QByteArray damaged = "{\"BaseDirectory\": \"" + base().toUtf8() + "\", \"AcceptedEU";
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(damaged);
  }
  // As in a new process: no folder registered by an earlier start.
  defaults.registerDefaults({{OrraBaseDirectoryKey, QString()}, {OrraScratchDirectoryKey, QString()}});
  // Rereading the file is what meets the damaged content.
  defaults.reload();
  RecordStore::sharedManager().forgetDatabaseFilepath();
  {
    AppDelegate delegate;
    ASSERT_TRUE(delegate.init());
  }
  QStringList kept = QDir(dir).entryList({"UserDefaults.json.damaged-*"}, QDir::Files);
  // Removing the earlier names leaves exactly the copy made by this start.
  for (const QString& name : keptBefore) kept.removeAll(name);
  ASSERT_EQ(kept.size(), 1);
  const QString keptAs = dir + '/' + kept.first();
  // The copy kept aside holds the damaged bytes unchanged.
  EXPECT_EQ(shellFileBytes(keptAs), damaged);
  ASSERT_EQ(alerts_->alerts().size(), 1u);
  EXPECT_EQ(alerts_->alerts()[0].message, text("PREFERENCES_DAMAGED_MSG"));
  // The informative text has the path of the kept copy filled into its placeholder.
  EXPECT_EQ(alerts_->alerts()[0].informativeText, text("PREFERENCES_DAMAGED_INFO").arg(keptAs));
  // The start went on with the defaults: the base folder is the default under the temporary HOME.
  EXPECT_EQ(defaults.stringForKey(OrraBaseDirectoryKey), home_ + "/Videos/Kestrani");

  // The next start reads the new file and says nothing.
  defaults.reload();
  RecordStore::sharedManager().forgetDatabaseFilepath();
  {
    AppDelegate delegate;
    ASSERT_TRUE(delegate.init());
  }
  EXPECT_EQ(alerts_->alerts().size(), 1u);
  EXPECT_EQ(defaults.stringForKey(OrraBaseDirectoryKey), home_ + "/Videos/Kestrani");
  // The kept copy lies beside the preferences file, not under the temporary home, so it is removed
  // here.
  QFile::remove(keptAs);
  RecordStore::sharedManager().forgetDatabaseFilepath();
}

// A library the start cannot use ends it after the error panel; the file
// stays as it was.
TEST_F(ShellTest, UnusableLibraryEndsTheStartWithTheErrorPanel) {
  std::vector<int> panels;
  // Panel codes are recorded instead of showing a panel.
  ErrorPanel::install([&](int code) { panels.push_back(code); });
  struct Case {
    const char* name;
    QString sql;  // made by the sqlite3 tool; empty: a file of text
    int code;
  };
  // The first case is a 3000-byte text file that the start cannot read. The second is a valid
  // database whose user_version of 1000 marks it as newer than this build.
  const Case cases[] = {
      {"garbage", QString(), ErrorPanel::kLibraryCannotReadCode},
      {"newer", "CREATE TABLE orra_event (pk INTEGER PRIMARY KEY, title TEXT); INSERT INTO orra_event VALUES (1, 'x');"
                "PRAGMA user_version = 1000;",
       ErrorPanel::kLibraryNewerVersionCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordStore::sharedManager().forgetDatabaseFilepath();
    // Removing the old file first means cli builds the second case's database from nothing.
    QFile::remove(databasePath());
    if (c.sql.isEmpty()) {
      QFile f(databasePath());
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QByteArray(3000, 'k'));
    } else {
      cli(c.sql);
    }
    // The bytes are taken before the start, to show that the failed start wrote nothing to the
    // file.
    const QByteArray before = shellFileBytes(databasePath());
    AppDelegate delegate;
    EXPECT_FALSE(delegate.init());
    EXPECT_TRUE(delegate.terminated());
    // A start that fails this way never creates a preferences controller.
    EXPECT_EQ(delegate.preferencesController(), nullptr);
    ASSERT_FALSE(panels.empty());
    EXPECT_EQ(panels.back(), c.code);
    EXPECT_EQ(shellFileBytes(databasePath()), before);
  }
  // Exactly one panel per case; no failure raised a second one.
  EXPECT_EQ(panels.size(), 2u);
}

// A library made in UTF-8: the application asks its question on the main
// thread, then the library is upgraded and the relaunch arranged.
TEST_F(ShellTest, AnOldLibraryIsUpgradedOnceTheQuestionIsAnswered) {
#if defined(__SANITIZE_THREAD__)
  // The upgrade runs its scripts through QProcess, whose start in a threaded process leaves
  // ThreadSanitizer taking the test for a forked child: it dies at the next thread it starts.
  GTEST_SKIP() << "QProcess under ThreadSanitizer";
#endif
  // Records whether the question was asked on the main thread, then records and answers the alert
  // as the base class does.
  struct ThreadNotingPresenter : RecordingAlertPresenter {
    AlertResponse runModal(const AlertRequest& request) override {
      onMainThread = MainThread::isMainThread();
      return RecordingAlertPresenter::runModal(request);
    }
    bool onMainThread = false;
  } alerts;
  int relaunches = 0, terminates = 0;
  // The hooks count the relaunch and the termination instead of carrying them out. They are
  // cleared again before the counters go out of scope.
  DatabaseManager::setHooks({[&] { ++relaunches; }, [&] { ++terminates; }});
  RecordStore::sharedManager().forgetDatabaseFilepath();
  QFile::remove(databasePath());
  ASSERT_TRUE(QFile::copy(librarytest::fixture("utf8-library.sqlite3"), databasePath()));
  // The copy is made owner-writable so the upgrade can rewrite it in place.
  QFile::setPermissions(databasePath(), QFile::ReadOwner | QFile::WriteOwner);
  // The primary keys are read before the upgrade, so the test can check that the upgrade kept
  // every row.
  const QString events = cli("SELECT group_concat(pk) FROM orra_event");
  std::vector<int> panels;
  ErrorPanel::install([&](int code) { panels.push_back(code); });
  {
    AppDelegate delegate;
    EXPECT_TRUE(delegate.init());
  }
  DatabaseManager::setHooks({});
  ASSERT_EQ(alerts.alerts().size(), 1u);
  EXPECT_EQ(alerts.alerts()[0].message, text("actionUpgradingLibrary"));
  EXPECT_EQ(alerts.alerts()[0].buttons, QStringList{text("labelContinue")});
  EXPECT_TRUE(alerts.onMainThread);
  EXPECT_TRUE(panels.empty());
  EXPECT_EQ(relaunches, 1);
  EXPECT_EQ(terminates, 1);
  // After the upgrade the library is stored as UTF-16le, with the same event keys as before.
  EXPECT_EQ(cli("PRAGMA encoding"), "UTF-16le");
  EXPECT_EQ(cli("SELECT group_concat(pk) FROM orra_event"), events);
  // A backup of the old library is left in the Database folder.
  EXPECT_TRUE(isFile(base() + "/Database/Kestrani-Backup.sqlite3"));
}

// A save that fails on a worker reaches the panel on the main thread; the
// worker does not wait for it, and a run of failures brings up one panel.
TEST_F(ShellTest, FailedSaveOnAWorkerReachesThePanelWithoutWaiting) {
  std::vector<int> panels;
  bool onMainThread = true;
  ErrorPanel::install([&](int code) {
    // The flag stays true only if every call of the panel handler ran on the main thread.
    onMainThread = onMainThread && MainThread::isMainThread();
    panels.push_back(code);
  });
  AppDelegate delegate;
  ASSERT_TRUE(delegate.init());
  // The trigger aborts every insert into orra_event, so each save from the worker fails.
  cli("CREATE TRIGGER no_insert BEFORE INSERT ON orra_event BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  // Three saves on another thread; save() adds 1 to the total only on success, so 0 means all
  // three failed.
  auto worker = std::async(std::launch::async, [] {
    int saved = 0;
    for (int i = 0; i < 3; ++i) {
      auto event = OrraEvent::create();
      event->setTitle("lost");
      saved += event->save();
    }
    return saved;
  });
  // The main thread takes no events until the worker has ended.
  bool endedAlone = worker.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Taken before any events are processed; an empty snapshot shows the panel was queued for the
  // main thread, not called on the worker.
  const std::vector<int> beforeEvents = panels;
  // Spinning delivers the queued panel call.
  windowtest::spin(100);
  EXPECT_EQ(worker.get(), 0);
  EXPECT_TRUE(endedAlone);
  EXPECT_TRUE(beforeEvents.empty());
  // Three failed saves bring up a single panel.
  EXPECT_EQ(panels, std::vector<int>{ErrorPanel::kLibrarySaveFailedCode});
  EXPECT_TRUE(onMainThread);
}

TEST_F(ShellTest, AgreementIsAskedOncePerVersionAndDecliningEndsTheStart) {
  {
    AppDelegate delegate;
    // Declining makes start return false, with no main window and no accepted version stored.
    EXPECT_FALSE(start(delegate, false));
    EXPECT_TRUE(eulaShown_);
    EXPECT_EQ(delegate.mainWindow(), nullptr);
    EXPECT_TRUE(UserDefaults::standard().stringForKey(kAcceptedEULAVersionKey).isEmpty());
  }
  RecordStore::sharedManager().forgetDatabaseFilepath();
  {
    AppDelegate delegate;
    EXPECT_TRUE(start(delegate));
    EXPECT_TRUE(eulaShown_);
    // Accepting stores the version "1.0".
    EXPECT_EQ(UserDefaults::standard().stringForKey(kAcceptedEULAVersionKey), "1.0");
    ASSERT_NE(delegate.mainWindow(), nullptr);
    waitForSourceList(delegate.mainWindow());
  }
  RecordStore::sharedManager().forgetDatabaseFilepath();
  {
    AppDelegate delegate;
    EXPECT_TRUE(start(delegate));
    // The stored version matches, so start queues no handler and eulaShown_ keeps the false set at
    // its start.
    EXPECT_FALSE(eulaShown_);
    ASSERT_NE(delegate.mainWindow(), nullptr);
    waitForSourceList(delegate.mainWindow());
  }
}

TEST_F(ShellTest, MainWindowHasItsThreePartsAndStartsOnTheEventsLibrary) {
  // The version is accepted in advance, so start expects no agreement panel.
  UserDefaults::standard().setString(kAcceptedEULAVersionKey, "1.0");
  AppDelegate delegate;
  ASSERT_TRUE(start(delegate));
  MainWindowController* window = delegate.mainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  // Source list over the information pane, beside the central pages.
  ASSERT_EQ(window->splitView()->count(), 2);
  EXPECT_EQ(window->splitView()->widget(0), window->leftSplitView());
  EXPECT_EQ(window->leftSplitView()->widget(0), window->outlineView());
  EXPECT_EQ(window->leftSplitView()->widget(1), window->infoViewController());
  EXPECT_EQ(window->splitView()->widget(1), window->tabView());
  QStringList pages;
  for (int i = 0; i < window->tabView()->count(); ++i) pages << window->tabView()->widget(i)->objectName();
  EXPECT_EQ(pages, QStringList({"MainProgressView", "MainImportView", "MainBrowseMediaView", "MainFilmstripView"}));
  // The zoom key was removed in SetUp, so 0.3 is the built-in default.
  EXPECT_DOUBLE_EQ(window->zoomValue(), 0.3);
  EXPECT_FALSE(window->inFilmstripMode());

  // The start-up view waits for the source list, re-trying every second.
  waitForSourceList(window);
  // Spinning past one second gives the start-up view its retry after the source list is ready.
  windowtest::spin(1100);
  window->waitForLoaders();
  windowtest::spin(20);
  ASSERT_EQ(window->sourceListModel()->rowCount(), 3);
  auto node = window->sourceList()->selectedBaseNode();
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->title, text("sourceListEvents"));
  // With the events library selected, the view mode control is disabled and the browse page is
  // current.
  EXPECT_FALSE(window->viewModeControlEnabled());
  EXPECT_EQ(window->currentTabIdentifier(), "MainBrowseMediaView");

  // Menu titles are localized, and the toolbar item takes one title for both states.
  QMenuBar* bar = window->menuBar();
  // A menu of English titles checks how setupMenu translates them. Show and Hide Toolbar both
  // become the one localized title, and a title missing from the table stays as it is.
  QMenu* extra = bar->addMenu("View2");
  extra->addAction("Show Toolbar");
  extra->addAction("Hide Toolbar");
  extra->addAction("Not In The Table");
  delegate.setupMenu(bar);
  QStringList tops;
  for (QAction* a : bar->actions()) tops << a->text();
  EXPECT_TRUE(tops.contains(Bundle::localizedString("menuMainFile")));
  EXPECT_TRUE(tops.contains(Bundle::localizedString("menuMainHelp")));
  EXPECT_EQ(extra->actions()[0]->text(), Bundle::localizedString("menuShowToolbar"));
  EXPECT_EQ(extra->actions()[1]->text(), Bundle::localizedString("menuShowToolbar"));
  EXPECT_EQ(extra->actions()[2]->text(), "Not In The Table");
  // The View menu shows and hides the tool bar, under the one localized title.
  QAction* toolbarItem = nullptr;
  // The toolbar item is found by its data value; triggering it twice returns the toolbar to
  // visible.
  for (QAction* top : bar->actions())
    for (QAction* a : top->menu() ? top->menu()->actions() : QList<QAction*>())
      if (a->data().toInt() == 1014) toolbarItem = a;
  ASSERT_NE(toolbarItem, nullptr);
  EXPECT_EQ(toolbarItem->text(), Bundle::localizedString("menuShowToolbar"));
  ASSERT_NE(window->mainToolbar(), nullptr);
  EXPECT_TRUE(window->mainToolbar()->isVisible());
  toolbarItem->trigger();
  EXPECT_FALSE(window->mainToolbar()->isVisible());
  toolbarItem->trigger();
  EXPECT_TRUE(window->mainToolbar()->isVisible());
}

TEST_F(ShellTest, QuitAsksWhileImportsOrFilmstripsRunAndOtherwiseVacuumsAndAborts) {
  UserDefaults::standard().setString(kAcceptedEULAVersionKey, "1.0");
  AppDelegate delegate;
  ASSERT_TRUE(start(delegate));
  waitForSourceList(delegate.mainWindow());
  TaskActivityController& tasks = TaskActivityController::sharedTaskActivityController();
  const QStringList quitButtons = {text("labelQuit"), text("labelDontQuit")};

  // A batch import is listed: "Don't Quit" keeps the application.
  tasks.listTaskWithoutStarting({{kTaskTypeKey, int(TaskActivityTypeBatchImport)}});
  // 1 chooses the second quit button, Don't Quit, so the quit is refused and the delegate stays
  // alive.
  alerts_->answer(1);
  EXPECT_FALSE(delegate.requestQuit());
  EXPECT_EQ(shown(), QStringList({text("actionBatchImportingForQuit")}));
  EXPECT_EQ(alerts_->alerts()[0].buttons, quitButtons);
  EXPECT_FALSE(delegate.terminated());

  // The batch alert suppressed: the filmstrip alert still comes.
  tasks.listTaskWithoutStarting({{kTaskTypeKey, int(TaskActivityTypeFilmstrip)}, {kOrraEventKey, 3}});
  // With the batch alert suppressed, only the filmstrip alert is added, as the second one shown.
  UserDefaults::standard().setBool(kBatchImportQuitAlertSuppress, true);
  alerts_->answer(1);
  // applicationShouldTerminate makes the same guarded check as requestQuit.
  EXPECT_FALSE(delegate.applicationShouldTerminate());
  EXPECT_EQ(shown().size(), 2);
  EXPECT_EQ(shown().value(1), text("actionFilmstripModeForQuit"));
  UserDefaults::standard().removeObject(kBatchImportQuitAlertSuppress);
  tasks.removeAllTasks();

  // A normal import: closing the window goes through the same guarded path.
  delegate.mainWindow()->deviceImport()->importMode().setFlags(false, false, true);
  alerts_->answer(1);
  // Closing the window asks like a quit. Don't Quit leaves the window visible and the delegate
  // alive.
  delegate.mainWindow()->close();
  EXPECT_EQ(shown().size(), 3);
  EXPECT_EQ(shown().value(2), text("actionImportingForQuit"));
  EXPECT_TRUE(delegate.mainWindow()->isVisible());
  EXPECT_FALSE(delegate.terminated());

  // Nothing running: the window's close quits at once.
  delegate.mainWindow()->deviceImport()->importMode().setFlags(false, false, false);
  // With nothing running, no alert is added and the close ends the application.
  delegate.mainWindow()->close();
  EXPECT_EQ(shown().size(), 3);
  EXPECT_TRUE(delegate.terminated());
}

TEST_F(ShellTest, LogFileOverTheThresholdIsReplacedAndStandardErrorAppendsToIt) {
  struct Case {
    qint64 size;
    bool kept;
  };
  // The original stderr is saved so it can be put back after each redirect.
  int savedStderr = dup(STDERR_FILENO);
  // The sizes sit on each side of the threshold. At exactly 300000 bytes the old content stays;
  // one byte more and the file is replaced.
  for (Case c : {Case{300000, true}, Case{300001, false}}) {
    QString log = home_ + "/state/Kestrani/Kestrani.log";
    QDir().mkpath(QFileInfo(log).absolutePath());
    {
      QFile f(log);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(QByteArray(c.size, 'x'));
    }
    ASSERT_TRUE(LogFile::redirectStandardError(log));
    fprintf(stderr, "appended line\n");
    fflush(stderr);
    // stderr is restored before reading, so the test's own output stays out of the log.
    dup2(savedStderr, STDERR_FILENO);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray content = f.readAll();
    // The file starts with the 'x' filler only when the old content was kept.
    EXPECT_EQ(content.startsWith(QByteArray(10, 'x')), c.kept) << c.size;
    // In both cases the redirected stderr wrote at the end of the file.
    EXPECT_TRUE(content.endsWith("appended line\n")) << c.size;
  }
  close(savedStderr);
  // XDG_STATE_HOME decides where the log goes; once it is unset, the path falls back to
  // HOME/.local/state.
  setenv("XDG_STATE_HOME", (home_ + "/state").toUtf8().constData(), 1);
  EXPECT_EQ(LogFile::path(), home_ + "/state/Kestrani/Kestrani.log");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(LogFile::path(), home_ + "/.local/state/Kestrani/Kestrani.log");
}
