// Tests opening, checking and migrating the library database, and the relaunch.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <functional>

#include "support/LibraryTestSupport.h"
#include "support/RecordingAlertPresenter.h"
#include "support/TestMedia.h"
#include "platform/cocoa/Bundle.h"
#include "src/project/src/managers/DatabaseManager.h"
#include "src/project/src/base/ErrorPanel.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/store/RecordStore.h"
#include "src/project/src/base/SystemInformation.h"

namespace {

// Every table's rows with each value's type, in a fixed order.
QString contents(const QString& file) {
  QStringList out;
  for (const char* table : {"orra_event", "orra_event_medialist", "orra_media", "orra_project",
                            "orra_project_medialist", "orra_thumbnail"}) {
    QString columns = LibraryTest::cliOn(file, QString("SELECT group_concat('typeof(' || name || ') || '':'' || "
                                                       "quote(' || name || ')', ' || ''|'' || ') FROM "
                                                       "pragma_table_info('%1')")
                                                   .arg(table));
    out << table << LibraryTest::cliOn(file, QString("SELECT %1 FROM %2 ORDER BY 1").arg(columns, table));
  }
  return out.join('\n');
}

// What the hooks were asked to do: each alert as "messageKey:buttons", and how many relaunches and
// terminations were requested.
struct Calls {
  QStringList alerts;
  int relaunches = 0;
  int terminates = 0;
};

}  // namespace

class DatabaseManagerTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // Relaunch and terminate are replaced by counters so a finished migration leaves the test
    // process running; TearDown clears these hooks and the version source because both are static
    // and would reach later tests.
    DatabaseManager::setHooks({[this] { ++calls.relaunches; }, [this] { ++calls.terminates; }});
  }
  void TearDown() override {
    DatabaseManager::setHooks({});
    SystemInformation::setVersionSource(nullptr);
    LibraryTest::TearDown();
  }
  QString folder() const { return base() + "/Database"; }
  // Start-up as the application runs it: the question before an upgrade is
  // recorded and answered, then the upgrade goes on.
  bool open(DatabaseManager& manager) {
    // An upgrade question is recorded, e.g. "actionUpgradingLibrary:labelContinue", and answered
    // by calling upgradeLibrary; any other state is returned as it came.
    LibraryOpening opening = manager.initDatabase();
    if (opening.state == LibraryOpening::State::UpgradeNeeded) {
      calls.alerts << opening.messageKey + ":" + opening.buttonKeys.join(',');
      opening = manager.upgradeLibrary();
    }
    return bool(opening);
  }
  void putUtf8Library() {
    // The copy is made readable and writable by its owner whatever mode the fixture file has.
    ASSERT_TRUE(QFile::copy(librarytest::fixture("utf8-library.sqlite3"), databasePath()));
    QFile::setPermissions(databasePath(), QFile::ReadOwner | QFile::WriteOwner);
  }
  // Scripts of our own in place of the application's.
  void useScripts(const QString& part1, const QString& part2) {
    // Each non-null script is written into base()/resources and the bundle is pointed there; a
    // null part leaves that script absent, which is how a missing script is staged.
    QString dir = base() + "/resources";
    QDir().mkpath(dir);
    for (auto [name, text] : {std::pair{"migrateDatabase-Part1.sh", part1}, {"migrateDatabase-Part2.sh", part2}}) {
      if (text.isNull()) continue;
      QFile f(dir + "/" + name);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(text.toUtf8());
    }
    Bundle::setResourcesDirectory(dir);
  }
  // EXPECT rather than ASSERT: an unreadable script yields an empty string and the test goes on.
  static QString script(const QString& name) {
    QFile f(librarytest::resourcesFolder() + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
  }
  Calls calls;
};

TEST_F(DatabaseManagerTest, Utf8LibraryMovesToUtf16WithEveryValue) {
  putUtf8Library();
  QString before = contents(databasePath());
  DatabaseManager manager;
  ASSERT_TRUE(open(manager));
  // One question is asked, and the finished migration requests one relaunch and one termination.
  EXPECT_EQ(calls.alerts, QStringList{"actionUpgradingLibrary:labelContinue"});
  EXPECT_EQ(calls.relaunches, 1);
  EXPECT_EQ(calls.terminates, 1);
  QString backup = folder() + "/Kestrani-Backup.sqlite3";
  ASSERT_TRUE(QFileInfo::exists(backup));
  // The backup keeps the old encoding while the library is UTF-16le, and both hold exactly the
  // rows and value types captured before.
  EXPECT_EQ(cliOn(backup, "PRAGMA encoding"), "UTF-8");
  EXPECT_EQ(cli("PRAGMA encoding"), "UTF-16le");
  EXPECT_EQ(cli("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(contents(databasePath()), before);
  EXPECT_EQ(contents(backup), before);
  EXPECT_FALSE(QFileInfo::exists(folder() + "/" + DatabaseManager::markerFileName()));
  EXPECT_FALSE(QFileInfo::exists(folder() + "/" + DatabaseManager::dumpFileName()));

  // The relaunched application opens the new library and does not migrate.
  RecordStore::sharedManager().forgetDatabaseFilepath();
  DatabaseManager again;
  ASSERT_TRUE(open(again));
  // Still one relaunch, so the second start did not migrate again.
  EXPECT_EQ(calls.relaunches, 1);
  auto event = OrraEvent::findByPK(3);
  ASSERT_NE(event, nullptr);
  // A title with a quote and an SQL comment marker must come through the migration as plain text.
  EXPECT_EQ(event->title(), "x\" OR 1=1 --");
  // Includes a character outside the Basic Multilingual Plane, which UTF-16 stores as a surrogate
  // pair.
  EXPECT_EQ(event->description(), QString::fromUtf8("\u65e5\u672c\u8a9e \u2014 \U0001F3A5"));
  ASSERT_EQ(event->numberofMedia(), 3);
  // 4294967303 is 2^32 + 7, so a size that does not fit in 32 bits must survive as a 64-bit
  // integer.
  EXPECT_EQ(event->medialist()->at(0)->fileSize(), QVariant(qint64(4294967303LL)));

  // A second migration keeps the first backup.
  RecordStore::sharedManager().forgetDatabaseFilepath();
  QFile::remove(databasePath());
  putUtf8Library();
  DatabaseManager third;
  ASSERT_TRUE(open(third));
  // With the first backup name taken, the next migration writes a "-2" backup, and the first one's
  // contents are unchanged.
  EXPECT_TRUE(QFileInfo::exists(folder() + "/Kestrani-Backup-2.sqlite3"));
  EXPECT_EQ(contents(backup), before);
}

// Opening a UTF-8 library answers the upgrade with its question and asks
// nobody (this program links no widgets); nothing moves until the caller
// lets the upgrade run.
TEST_F(DatabaseManagerTest, UpgradeIsReportedWithItsQuestionAndNothingMovesBeforeIt) {
  putUtf8Library();
  const QString before = contents(databasePath());
  RecordingAlertPresenter alerts;
  DatabaseManager manager;
  LibraryOpening opening = manager.initDatabase();
  EXPECT_EQ(opening.state, LibraryOpening::State::UpgradeNeeded);
  // The opening converts to false while the upgrade is still pending.
  EXPECT_FALSE(opening);
  EXPECT_TRUE(opening.suppressKey.isEmpty());
  EXPECT_EQ(opening.messageKey, "actionUpgradingLibrary");
  EXPECT_EQ(opening.buttonKeys, QStringList{"labelContinue"});
  EXPECT_TRUE(alerts.alerts().empty());
  EXPECT_EQ(calls.relaunches + calls.terminates, 0);
  // Only the library file is present: no backup, marker or dump exists before the answer.
  EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{"Kestrani.sqlite3"});
  EXPECT_EQ(cli("PRAGMA encoding"), "UTF-8");
  EXPECT_EQ(contents(databasePath()), before);

  // The answer given, the upgrade runs, once.
  ASSERT_TRUE(manager.upgradeLibrary());
  EXPECT_EQ(cli("PRAGMA encoding"), "UTF-16le");
  EXPECT_EQ(contents(databasePath()), before);
  EXPECT_TRUE(QFileInfo::exists(folder() + "/Kestrani-Backup.sqlite3"));
  // A second call reports success but does nothing: relaunch and termination stay at one and no
  // "-2" backup appears.
  EXPECT_TRUE(manager.upgradeLibrary());
  EXPECT_EQ(calls.relaunches, 1);
  EXPECT_EQ(calls.terminates, 1);
  EXPECT_FALSE(QFileInfo::exists(folder() + "/Kestrani-Backup-2.sqlite3"));
  EXPECT_TRUE(alerts.alerts().empty());
}

TEST_F(DatabaseManagerTest, NewAndUtf16LibrariesAreNotMigrated) {
  DatabaseManager manager;
  ASSERT_TRUE(manager.initDatabase());
  EXPECT_EQ(manager.errorCode(), 0);
  EXPECT_EQ(OrraEvent::count(), 0);
  EXPECT_EQ(cli("PRAGMA encoding"), "UTF-16le");
  // Marked with the layout it has; an unmarked library is marked at the next start.
  const QString layout = QString::number(DatabaseManager::kLibraryVersion);
  // A freshly created library carries kLibraryVersion as its SQLite user_version.
  EXPECT_EQ(cli("PRAGMA user_version"), layout);
  RecordStore::sharedManager().forgetDatabaseFilepath();
  // Setting user_version back to 0 stages an unmarked library; the next open must mark it without
  // a question, relaunch or backup.
  cli("PRAGMA user_version = 0");
  DatabaseManager again;
  ASSERT_TRUE(open(again));
  EXPECT_TRUE(calls.alerts.isEmpty());
  EXPECT_EQ(calls.relaunches, 0);
  EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{"Kestrani.sqlite3"});
  EXPECT_EQ(cli("PRAGMA user_version"), layout);
}

namespace {

QByteArray libraryFileBytes(const QString& path) {
  QFile f(path);
  // An unopenable path gives an empty array, so comparisons before and after still work.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeLibraryFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // A fatal assertion here ends only this helper, not the calling test.
  ASSERT_EQ(f.write(bytes), bytes.size());
}

}  // namespace

// What start-up finds unusable is refused before anything is written to it,
// with the error panel's code, and the store opens it no more.
TEST_F(DatabaseManagerTest, UnusableLibraryIsRefusedAndLeftAsItIs) {
  {
    DatabaseManager manager;
    ASSERT_TRUE(manager.initDatabase());
    // Three hundred saved events make the file large enough for the size check below.
    for (int i = 0; i < 300; ++i) {
      auto event = OrraEvent::create();
      event->setTitle(QString("event %1 with a title long enough to fill some pages").arg(i));
      ASSERT_TRUE(event->save());
    }
  }
  RecordStore::sharedManager().forgetDatabaseFilepath();
  const QByteArray whole = libraryFileBytes(databasePath());
  // The file must exceed 16384 bytes, so the half kept by the "cut short" case is itself more than
  // 8192 bytes.
  ASSERT_GT(whole.size(), 4 * 4096);
  QByteArray garbage(8192, '\0');
  // A fixed, non-random filler, so this case is identical on every run.
  for (int i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919 + 13) % 251);

  // A case is its label, the code that stages the broken library, and the error-panel code it must
  // produce.
  struct Case {
    const char* name;
    std::function<void()> make;
    int code;
  };
  // One above the supported layout is refused with the newer-version code, while a negative layout
  // counts as unreadable.
  const QString newer = QString::number(DatabaseManager::kLibraryVersion + 1);
  const std::vector<Case> cases = {
      {"garbage", [&] { writeLibraryFile(databasePath(), garbage); }, ErrorPanel::kLibraryCannotReadCode},
      {"cut short", [&] { writeLibraryFile(databasePath(), whole.left(whole.size() / 2)); },
       ErrorPanel::kLibraryCannotReadCode},
      {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(databasePath())); }, ErrorPanel::kLibraryCannotReadCode},
      {"negative layout", [&] {
         writeLibraryFile(databasePath(), whole);
         cli("PRAGMA user_version = -1");
       }, ErrorPanel::kLibraryCannotReadCode},
      {"newer", [&] {
         writeLibraryFile(databasePath(), whole);
         cli("PRAGMA user_version = " + newer);
       }, ErrorPanel::kLibraryNewerVersionCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordStore::sharedManager().forgetDatabaseFilepath();
    // Each case starts from an empty Database folder and a store that has forgotten its file.
    QDir(folder()).removeRecursively();
    QDir().mkpath(folder());
    c.make();
    const QByteArray before = libraryFileBytes(databasePath());
    DatabaseManager manager;
    EXPECT_FALSE(manager.initDatabase());
    EXPECT_EQ(manager.errorCode(), c.code);
    // Later reads and writes find no library rather than this file.
    EXPECT_TRUE(RecordStore::sharedManager().refused());
    EXPECT_EQ(OrraEvent::count(), 0);
    auto event = OrraEvent::create();
    event->setTitle("written over?");
    EXPECT_FALSE(event->save());
    EXPECT_EQ(libraryFileBytes(databasePath()), before);
    // Nothing else may appear beside the library; in the "a folder" case the single entry is the
    // folder bearing the library's name.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{"Kestrani.sqlite3"});
    // A newer library is left intact, with its layout number and its 300 rows.
    if (c.code == ErrorPanel::kLibraryNewerVersionCode) {
      EXPECT_EQ(cli("PRAGMA user_version"), newer);
      EXPECT_EQ(cli("SELECT count(*) FROM orra_event"), "300");
    }
  }
  // Once mended, the library opens again.
  RecordStore::sharedManager().forgetDatabaseFilepath();
  QDir(folder()).removeRecursively();
  QDir().mkpath(folder());
  // Restoring the original bytes shows the refusal was not remembered beyond the broken file.
  writeLibraryFile(databasePath(), whole);
  DatabaseManager mended;
  EXPECT_TRUE(mended.initDatabase());
  EXPECT_EQ(OrraEvent::count(), 300);
}

// A library or Database folder that takes no writes is refused too. Root
// passes permission bits by: there the immutable attribute stands in.
TEST_F(DatabaseManagerTest, ReadOnlyLibraryOrFolderIsRefusedAndLeftAsItIs) {
  {
    DatabaseManager manager;
    ASSERT_TRUE(manager.initDatabase());
    auto event = OrraEvent::create();
    event->setTitle("kept");
    ASSERT_TRUE(event->save());
  }
  const QByteArray before = libraryFileBytes(databasePath());
  std::string skipped;
  for (const char* what : {"library", "folder", "folder of a new library"}) {
    SCOPED_TRACE(what);
    RecordStore::sharedManager().forgetDatabaseFilepath();
    // For this round the library is moved aside, so the manager faces a locked, empty folder and
    // must not create a file there.
    bool fresh = QString(what) == "folder of a new library";
    if (fresh) QFile::rename(databasePath(), base() + "/kept.sqlite3");
    {
      // The lock holds only for this block. If it cannot be applied, its reason is kept and the
      // loop stops, and the skip is reported after the remaining checks.
      librarytest::ReadOnlyPath locked(QString(what) == "library" ? databasePath() : folder());
      if (!locked.ok()) {
        skipped = locked.why();
        break;
      }
      DatabaseManager manager;
      EXPECT_FALSE(manager.initDatabase());
      EXPECT_EQ(manager.errorCode(), ErrorPanel::kLibraryCannotWriteCode);
      auto event = OrraEvent::create();
      event->setTitle("written?");
      EXPECT_FALSE(event->save());
    }
    if (fresh) {
      // The checks run after the lock is lifted: a fresh folder must still hold no library, and an
      // existing one must be byte-for-byte unchanged.
      EXPECT_FALSE(QFileInfo::exists(databasePath()));
    } else {
      EXPECT_EQ(libraryFileBytes(databasePath()), before);
      EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{"Kestrani.sqlite3"});
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// A save or delete that fails is told to the user through the error panel,
// once per operation however deep its nested saves go.
TEST_F(DatabaseManagerTest, FailedSaveOrDeleteReachesTheErrorPanel) {
  std::vector<int> panels;
  // The installed callback collects panel codes; it is removed at the end because it captures a
  // local vector.
  ErrorPanel::install([&](int code) { panels.push_back(code); });
  DatabaseManager manager;
  ASSERT_TRUE(manager.initDatabase());
  auto kept = OrraEvent::create();
  kept->setTitle("kept");
  ASSERT_TRUE(kept->save());
  EXPECT_TRUE(panels.empty());

  // The triggers abort every insert into and delete from orra_event, so the event's save fails
  // after its media would be written.
  cli("CREATE TRIGGER no_insert BEFORE INSERT ON orra_event BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
      "CREATE TRIGGER no_delete BEFORE DELETE ON orra_event BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  auto media = OrraMedia::create();
  media->setTitle("clip");
  auto event = OrraEvent::create();
  event->setTitle("lost");
  event->addMedia({media});
  EXPECT_FALSE(event->save());
  // One code for the whole save, even though it also tried to save the nested media.
  EXPECT_EQ(panels, std::vector<int>{ErrorPanel::kLibrarySaveFailedCode});
  EXPECT_FALSE(kept->deleteObject());
  EXPECT_EQ(panels, std::vector<int>(2, ErrorPanel::kLibrarySaveFailedCode));
  EXPECT_EQ(cli("SELECT title FROM orra_event"), "kept");
  // No media row remains, so the media written as part of the failed event save did not persist
  // either.
  EXPECT_EQ(cli("SELECT count(*) FROM orra_media"), "0");
  ErrorPanel::install(nullptr);
}

TEST_F(DatabaseManagerTest, OlderSystemMakesUtf8AndDoesNothingElse) {
  // A version source reporting 10.5.8 makes the manager create a UTF-8 library with no migration
  // or relaunch.
  SystemInformation::setVersionSource([](SystemInformation::Version& v) {
    v = {10, 5, 8};
    return true;
  });
  DatabaseManager manager;
  ASSERT_TRUE(manager.initDatabase());
  EXPECT_EQ(OrraEvent::count(), 0);
  EXPECT_EQ(cli("PRAGMA encoding"), "UTF-8");
  EXPECT_EQ(calls.relaunches, 0);
}

TEST_F(DatabaseManagerTest, FailedOrMissingScriptPutsTheLibraryBack) {
  struct Case {
    const char* name;
    QString part1, part2;
  };
  const QString part1 = script("migrateDatabase-Part1.sh");
  const QString part2 = script("migrateDatabase-Part2.sh");
  // The cases are a script exiting non-zero, a row deleted after the real conversion, a stray file
  // written under the library's name, and no second script. Each must end with the original UTF-8
  // library alone in its folder.
  std::vector<Case> cases = {
      {"part 2 fails", part1, "exit 3\n"},
      {"part 2 loses rows", part1, part2 + "sqlite3 \"$1\" 'DELETE FROM orra_media WHERE pk = 4'\n"},
      {"part 1 leaves a library", part1 + "echo x > Kestrani.sqlite3\n", part2},
      {"part 2 missing", part1, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordStore::sharedManager().forgetDatabaseFilepath();
    QDir(folder()).removeRecursively();
    QDir().mkpath(folder());
    // The resources folder is cleared so a script left by an earlier case cannot fill in for a
    // missing one.
    QDir(base() + "/resources").removeRecursively();
    putUtf8Library();
    QString before = contents(databasePath());
    useScripts(c.part1, c.part2);
    DatabaseManager manager;
    // Opening still succeeds: the old library is put back in use rather than refused.
    EXPECT_TRUE(open(manager));
    EXPECT_EQ(calls.relaunches, 0);
    EXPECT_EQ(cli("PRAGMA encoding"), "UTF-8");
    EXPECT_EQ(contents(databasePath()), before);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{"Kestrani.sqlite3"});
  }
}

// The process dies between the steps: the next start puts the old library
// back and migrates it again.
TEST_F(DatabaseManagerTest, InterruptedMigrationIsRecoveredAtTheNextStart) {
  putUtf8Library();
  QString before = contents(databasePath());
  for (const char* where : {"part 1", "part 2"}) {
    SCOPED_TRACE(where);
    // Appended to a script, this kills the script's parent, which the signal check below expects
    // to be the forked child; the sleep keeps the script from finishing first.
    QString kill = "kill -9 $PPID; sleep 5\n";
    if (QString(where) == "part 1") {
      useScripts(script("migrateDatabase-Part1.sh") + kill, script("migrateDatabase-Part2.sh"));
    } else {
      // Half the rows are in when the process dies.
      useScripts(script("migrateDatabase-Part1.sh"),
                 script("migrateDatabase-Part2.sh") + "sqlite3 \"$1\" 'DELETE FROM orra_media WHERE pk > 4'\n" + kill);
    }
    RecordStore::sharedManager().forgetDatabaseFilepath();
    // Stdio buffers are flushed before fork so pending output is not written twice, once by each
    // process.
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      DatabaseManager manager;
      open(manager);
      // _exit skips destructors and exit handlers in the child; reaching it means the kill never
      // came, and WIFSIGNALED then fails.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(QFileInfo::exists(folder() + "/Kestrani-Backup.sqlite3"));
    // The killed run leaves its backup and marker behind, which is what the next start recovers
    // from.
    EXPECT_TRUE(QFileInfo::exists(folder() + "/" + DatabaseManager::markerFileName()));

    // The application's own scripts are restored so the recovery run migrates normally.
    Bundle::setResourcesDirectory(librarytest::resourcesFolder());
    DatabaseManager next;
    ASSERT_TRUE(open(next));
    // This count is the parent's own; the child's counter lived in the child's memory, so only the
    // recovery run is counted here.
    EXPECT_EQ(calls.relaunches, 1);
    EXPECT_EQ(cli("PRAGMA encoding"), "UTF-16le");
    EXPECT_EQ(contents(databasePath()), before);
    EXPECT_EQ(contents(folder() + "/Kestrani-Backup.sqlite3"), before);
    EXPECT_FALSE(QFileInfo::exists(folder() + "/Kestrani-Backup-2.sqlite3"));
    // Back to the old library for the next round.
    calls.relaunches = 0;
    RecordStore::sharedManager().forgetDatabaseFilepath();
    QFile::remove(databasePath());
    QFile::rename(folder() + "/Kestrani-Backup.sqlite3", databasePath());
  }
}

TEST(RelaunchTest, StartsTheExecutableOnlyAfterTheProcessHasGone) {
  QString dir = QString::fromStdString(testmedia::tempDir("relaunch"));
  QString started = dir + "/started";
  QString exe = dir + "/fake-app";
  QFile f(exe);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QString("#!/bin/sh\necho \"$0\" > '%1'\n").arg(started).toUtf8());
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcess app;
  // A one-second sleep process stands for the running application whose exit the relaunch must
  // wait for.
  app.start("sleep", {"1"});
  ASSERT_TRUE(app.waitForStarted());
  ASSERT_TRUE(DatabaseManager::scheduleRelaunch(app.processId(), exe));
  // Half a second in, the process is still alive, so nothing may have started yet.
  QThread::msleep(500);
  EXPECT_FALSE(QFileInfo::exists(started));
  ASSERT_TRUE(app.waitForFinished());
  QElapsedTimer timer;
  timer.start();
  while (!QFileInfo::exists(started) && timer.elapsed() < 10000) QThread::msleep(50);
  EXPECT_TRUE(QFileInfo::exists(started));
  QDir(dir).removeRecursively();
}
