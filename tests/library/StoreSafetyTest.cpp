// Kills a writing process and checks the library keeps whole records.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "support/LibraryTestSupport.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/store/RecordStore.h"

namespace {

constexpr int kEvents = 4;
constexpr int kMediaPerEvent = 3;

}  // namespace

class StoreSafetyTest : public LibraryTest {};

// The writer of KilledWriterLeavesWholeRecords: a process of its own (a
// fork of a test process that has run threads could inherit held locks).
TEST(StoreSafetyWriter, WritesUntilKilled) {
  const char* base = std::getenv("KESTRANI_WRITER_BASE");
  if (!base) GTEST_SKIP() << "runs only as the writer process of StoreSafetyTest";
  UserDefaults::standard().setString("BaseDirectory", QString::fromLocal8Bit(base));
  RecordStore::sharedManager().forgetDatabaseFilepath();
  int first = std::atoi(std::getenv("KESTRANI_WRITER_ROUND")) * 100000;
  for (int n = first;; ++n) {
    auto event = OrraEvent::findByPK(1 + n % kEvents);
    if (!event) {
      event = OrraEvent::create();
      event->setPk(1 + n % kEvents);
    }
    QString tag = QString("v%1").arg(n);
    OrraEvent::MediaList list;
    for (int m = 0; m < 1 + n % kMediaPerEvent; ++m) {
      auto media = OrraMedia::create();
      media->setPk(m + 1);  // linked, never saved with the event
      list.append(media);
    }
    event->setTitle(tag);
    event->setDescription(tag);
    event->setExternalBaseLocation(tag);
    event->setMedialist(list);
    if (!event->save()) std::_Exit(2);
    if (n == first) {
      std::printf("writing\n");
      std::fflush(stdout);
    }
  }
}

// A writer killed at random moments leaves a sound file whose every event is
// wholly one version.
TEST_F(StoreSafetyTest, KilledWriterLeavesWholeRecords) {
  std::mt19937 random(19);
  OrraEvent::count();
  OrraMedia::count();
  RecordStore::sharedManager().forgetDatabaseFilepath();
  for (int round = 0; round < 20; ++round) {
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("GTEST_TOTAL_SHARDS");
    env.remove("GTEST_SHARD_INDEX");
    env.insert("KESTRANI_WRITER_BASE", base());
    env.insert("KESTRANI_WRITER_ROUND", QString::number(round));
    writer.setProcessEnvironment(env);
    writer.start(Bundle::executablePath(), {"--gtest_filter=StoreSafetyWriter.WritesUntilKilled"});
    ASSERT_TRUE(writer.waitForStarted());
    QByteArray output;
    while (!output.contains("writing") && writer.waitForReadyRead(60000)) output += writer.readAll();
    ASSERT_TRUE(output.contains("writing")) << output.constData();
    QThread::usleep(random() % 100000);
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    ASSERT_TRUE(writer.waitForFinished(60000));
    ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(cli("PRAGMA integrity_check"), "ok");
    // Every event: its three texts agree, and its list length is the one
    // its version says.
    QString rows = cli(
        "SELECT pk, title, description, external_base_location, (SELECT COUNT(*) FROM orra_event_medialist "
        "WHERE parent_pk = orra_event.pk) FROM orra_event");
    int newest = -1;
    for (const QString& row : rows.split('\n', Qt::SkipEmptyParts)) {
      QStringList f = row.split('|');
      ASSERT_EQ(f.size(), 5) << row;
      EXPECT_EQ(f[1], f[2]) << row;
      EXPECT_EQ(f[1], f[3]) << row;
      int n = f[1].mid(1).toInt();
      EXPECT_EQ(f[4].toInt(), 1 + n % kMediaPerEvent) << row;
      newest = std::max(newest, n);
    }
    EXPECT_GE(newest, round * 100000);
  }
}
