// An import killed at random moments leaves a sound library: every recorded file exists and equals its source.
#include <signal.h>

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/import/ImportJournal.h"
#include "src/project/src/records/OrraThumbnail.h"
#include "src/project/src/store/RecordStore.h"
#include "support/ImportTestSupport.h"

class ImportKillTest : public importtest::ImportTest {};

// The importer of KilledImportLeavesASoundLibrary: a process of its own that
// gathers the card and imports it, copying, over and over.
TEST_F(ImportKillTest, ImportsUntilKilled) {
  const char* target = std::getenv("KESTRANI_IMPORT_BASE");
  const char* card = std::getenv("KESTRANI_IMPORT_CARD");
  if (!target || !card) GTEST_SKIP() << "runs only as the importer process of KilledImportLeavesASoundLibrary";
  UserDefaults::standard().setString("BaseDirectory", QString::fromLocal8Bit(target));
  UserDefaults::standard().setString("ScratchDirectory", QString::fromLocal8Bit(target) + "/Scratch");
  UserDefaults::standard().setInteger("OrraImportAutoSplitEvents", 1);
  RecordStore::sharedManager().forgetDatabaseFilepath();
  const QString root = QString::fromLocal8Bit(card);
  const QStringList paths{root + "/AVCHD/BDMV/STREAM", root + "/DCIM"};
  std::printf("importing\n");
  std::fflush(stdout);
  for (;;) import(gather(paths, nullptr), "Killed", true, true);
}

TEST_F(ImportKillTest, KilledImportLeavesASoundLibrary) {
  const QString card = librarytest::makeCard(base() + "/media", "CAM");
  ASSERT_FALSE(card.isEmpty());
  std::mt19937 random(21);
  // The tables exist before the first importer, which may be killed before it makes them.
  OrraEvent::countByCriteria(QString());
  OrraMedia::countByCriteria(QString());
  OrraThumbnail::countByCriteria(QString());
  RecordStore::sharedManager().forgetDatabaseFilepath();
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    QProcess importer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("GTEST_TOTAL_SHARDS");
    env.remove("GTEST_SHARD_INDEX");
    env.insert("KESTRANI_IMPORT_BASE", base());
    env.insert("KESTRANI_IMPORT_CARD", card);
    importer.setProcessEnvironment(env);
    importer.start(Bundle::executablePath(), {"--gtest_filter=ImportKillTest.ImportsUntilKilled"});
    ASSERT_TRUE(importer.waitForStarted());
    QByteArray output;
    while (!output.contains("importing") && importer.waitForReadyRead(60000)) output += importer.readAll();
    ASSERT_TRUE(output.contains("importing")) << output.constData();
    if (round == 9) {
      // The last importer is killed only once it has saved media, so whole imports are covered
      // on a loaded machine too.
      for (int waited = 0; waited < 60000 && cli("SELECT COUNT(*) FROM orra_media").toInt() == 0; waited += 200)
        QThread::usleep(200000);
    } else {
      QThread::usleep(random() % 800000);
    }
    ::kill(static_cast<pid_t>(importer.processId()), SIGKILL);
    ASSERT_TRUE(importer.waitForFinished(60000));
    ASSERT_EQ(importer.exitStatus(), QProcess::CrashExit);
    reopen();
    ASSERT_EQ(cli("PRAGMA integrity_check"), "ok");
    expectLibraryMatches(card, true);
    // The next start cleans what the kill left: no part, no copy without a
    // record, no event without media.
    ImportJournal::cleanUp();
    for (QDirIterator it(base() + "/Library", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
      const QFileInfo file(it.next());
      EXPECT_FALSE(file.fileName().startsWith('.')) << file.filePath().toStdString();
      EXPECT_EQ(cli(QString("SELECT COUNT(*) FROM orra_media WHERE event_id = %1 AND file_name = '%2'")
                        .arg(file.dir().dirName(), file.fileName())),
                "1")
          << file.filePath().toStdString();
    }
    EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_event WHERE pk NOT IN (SELECT event_id FROM orra_media)"), "0");
  }
  // The importer got through whole imports as well as broken ones.
  EXPECT_GT(cli("SELECT COUNT(*) FROM orra_media").toInt(), 0);
}
