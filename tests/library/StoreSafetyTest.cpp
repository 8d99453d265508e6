#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QThread>
#include <atomic>
#include <random>
#include <thread>

#include "LibraryTestSupport.h"
#include "src/project/src/OrraEvent.h"
#include "src/project/src/OrraMedia.h"
#include "src/project/src/RecordStore.h"

namespace {

constexpr int kEvents = 4;
constexpr int kMediaPerEvent = 3;

}  // namespace

class StoreSafetyTest : public LibraryTest {};
class StoreThreaded : public LibraryTest {};

// A writer killed at random moments leaves a sound file whose every event is
// wholly one version.
TEST_F(StoreSafetyTest, KilledWriterLeavesWholeRecords) {
  std::mt19937 random(19);
  OrraEvent::count();
  OrraMedia::count();
  int roundsThatWrote = 0;
  for (int round = 0; round < 20; ++round) {
    int newest = -1;
    RecordStore::sharedManager().forgetDatabaseFilepath();
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      for (int n = round * 100000;; ++n) {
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
        if (!event->save()) _exit(2);
      }
    }
    QThread::usleep(50000 + random() % 250000);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed with " << WEXITSTATUS(status);
    ASSERT_EQ(cli("PRAGMA integrity_check"), "ok");
    // Every event: its three texts agree, and its list length is the one
    // its version says.
    QString rows = cli(
        "SELECT pk, title, description, external_base_location, (SELECT COUNT(*) FROM orra_event_medialist "
        "WHERE parent_pk = orra_event.pk) FROM orra_event");
    for (const QString& row : rows.split('\n', Qt::SkipEmptyParts)) {
      QStringList f = row.split('|');
      ASSERT_EQ(f.size(), 5) << row;
      EXPECT_EQ(f[1], f[2]) << row;
      EXPECT_EQ(f[1], f[3]) << row;
      int n = f[1].mid(1).toInt();
      EXPECT_EQ(f[4].toInt(), 1 + n % kMediaPerEvent) << row;
      newest = std::max(newest, n);
    }
    if (newest >= round * 100000) ++roundsThatWrote;
  }
  // Most writers were killed after (and likely during) some saves.
  EXPECT_GE(roundsThatWrote, 15);
}

// Eight threads save and find at once on the one connection.
TEST_F(StoreThreaded, SavesAndFindsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 15;
  OrraEvent::count();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int r = 0; r < kRounds; ++r) {
        auto media = OrraMedia::create();
        media->setTitle(QString("t%1-%2").arg(t).arg(r));
        auto thumbnail = OrraThumbnail::create();
        thumbnail->setThumbnailLocation(media->title());
        media->setOrraThumbnail(thumbnail);
        if (!media->save()) ++failures;
        auto event = OrraEvent::create();
        event->setTitle(media->title());
        event->addMedia({media});
        if (!event->save()) ++failures;
        auto found = OrraEvent::findByEventTitle(media->title());
        if (!found || found.get() != event.get() || found->numberofMedia() != 1) ++failures;
        if (OrraMedia::findByPK(media->pk()).get() != media.get()) ++failures;
        OrraEvent::allObjects();
        OrraMedia::countByCriteria("WHERE title LIKE ?1", {QString("t%1-%").arg(t)});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(OrraEvent::count(), kThreads * kRounds);
  EXPECT_EQ(cli("SELECT COUNT(DISTINCT pk) FROM orra_media"), QString::number(kThreads * kRounds));
  EXPECT_EQ(cli("PRAGMA integrity_check"), "ok");
}
