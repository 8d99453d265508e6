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

#include "support/LibraryTestSupport.h"
#include "support/TestMedia.h"
#include "platform/cocoa/Bundle.h"
#include "src/project/src/DatabaseManager.h"
#include "src/project/src/OrraEvent.h"
#include "src/project/src/RecordStore.h"
#include "src/project/src/SystemInformation.h"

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
    DatabaseManager::setHooks({[this](const QString&, const QString& key, const QStringList& buttons) {
                                 calls.alerts << key + ":" + buttons.join(',');
                               },
                               [this] { ++calls.relaunches; }, [this] { ++calls.terminates; }});
  }
  void TearDown() override {
    DatabaseManager::setHooks({});
    SystemInformation::setVersionSource(nullptr);
    LibraryTest::TearDown();
  }
  QString folder() const { return base() + "/Database"; }
  void putUtf8Library() {
    ASSERT_TRUE(QFile::copy(librarytest::fixture("utf8-library.sqlite3"), databasePath()));
    QFile::setPermissions(databasePath(), QFile::ReadOwner | QFile::WriteOwner);
  }
  // Scripts of our own in place of the application's.
  void useScripts(const QString& part1, const QString& part2) {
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
  ASSERT_TRUE(manager.initDatabase());
  EXPECT_EQ(calls.alerts, QStringList{"actionUpgradingLibrary:labelContinue"});
  EXPECT_EQ(calls.relaunches, 1);
  EXPECT_EQ(calls.terminates, 1);
  QString backup = folder() + "/Kestrani-Backup.sqlite3";
  ASSERT_TRUE(QFileInfo::exists(backup));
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
  ASSERT_TRUE(again.initDatabase());
  EXPECT_EQ(calls.relaunches, 1);
  auto event = OrraEvent::findByPK(3);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->title(), "x\" OR 1=1 --");
  EXPECT_EQ(event->description(), QString::fromUtf8("\u65e5\u672c\u8a9e \u2014 \U0001F3A5"));
  ASSERT_EQ(event->numberofMedia(), 3);
  EXPECT_EQ(event->medialist()->at(0)->fileSize(), QVariant(qint64(4294967303LL)));

  // A second migration keeps the first backup.
  RecordStore::sharedManager().forgetDatabaseFilepath();
  QFile::remove(databasePath());
  putUtf8Library();
  DatabaseManager third;
  ASSERT_TRUE(third.initDatabase());
  EXPECT_TRUE(QFileInfo::exists(folder() + "/Kestrani-Backup-2.sqlite3"));
  EXPECT_EQ(contents(backup), before);
}

TEST_F(DatabaseManagerTest, NewAndUtf16LibrariesAreNotMigrated) {
  DatabaseManager manager;
  ASSERT_TRUE(manager.initDatabase());
  EXPECT_EQ(OrraEvent::count(), 0);
  EXPECT_EQ(cli("PRAGMA encoding"), "UTF-16le");
  RecordStore::sharedManager().forgetDatabaseFilepath();
  DatabaseManager again;
  ASSERT_TRUE(again.initDatabase());
  EXPECT_TRUE(calls.alerts.isEmpty());
  EXPECT_EQ(calls.relaunches, 0);
  EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{"Kestrani.sqlite3"});
}

TEST_F(DatabaseManagerTest, OlderSystemMakesUtf8AndDoesNothingElse) {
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
    QDir(base() + "/resources").removeRecursively();
    putUtf8Library();
    QString before = contents(databasePath());
    useScripts(c.part1, c.part2);
    DatabaseManager manager;
    EXPECT_TRUE(manager.initDatabase());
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
    QString kill = "kill -9 $PPID; sleep 5\n";
    if (QString(where) == "part 1") {
      useScripts(script("migrateDatabase-Part1.sh") + kill, script("migrateDatabase-Part2.sh"));
    } else {
      // Half the rows are in when the process dies.
      useScripts(script("migrateDatabase-Part1.sh"),
                 script("migrateDatabase-Part2.sh") + "sqlite3 \"$1\" 'DELETE FROM orra_media WHERE pk > 4'\n" + kill);
    }
    RecordStore::sharedManager().forgetDatabaseFilepath();
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      DatabaseManager manager;
      manager.initDatabase();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(QFileInfo::exists(folder() + "/Kestrani-Backup.sqlite3"));
    EXPECT_TRUE(QFileInfo::exists(folder() + "/" + DatabaseManager::markerFileName()));

    Bundle::setResourcesDirectory(librarytest::resourcesFolder());
    DatabaseManager next;
    ASSERT_TRUE(next.initDatabase());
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
  app.start("sleep", {"1"});
  ASSERT_TRUE(app.waitForStarted());
  ASSERT_TRUE(DatabaseManager::scheduleRelaunch(app.processId(), exe));
  QThread::msleep(500);
  EXPECT_FALSE(QFileInfo::exists(started));
  ASSERT_TRUE(app.waitForFinished());
  QElapsedTimer timer;
  timer.start();
  while (!QFileInfo::exists(started) && timer.elapsed() < 10000) QThread::msleep(50);
  EXPECT_TRUE(QFileInfo::exists(started));
  QDir(dir).removeRecursively();
}
