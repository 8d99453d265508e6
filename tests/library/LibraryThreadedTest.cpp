// Library-layer tests that start threads. They live apart from the tests that
// start processes: ThreadSanitizer's view of a process is unreliable once it
// has started children through QProcess.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/records/OrraThumbnail.h"
#include "support/LibraryTestSupport.h"

class StoreThreaded : public LibraryTest {};

// An observer whose owner goes away on another thread is never called after
// its removal returns.
TEST(NotificationCenterThreaded, RemovalWaitsForDeliveryOnAnotherThread) {
  NotificationCenter center;
  std::atomic<bool> stop{false};
  std::thread poster([&] {
    while (!stop) center.post("tick");
  });
  for (int i = 0; i < 200; ++i) {
    auto alive = std::make_unique<std::atomic<int>>(1);
    std::atomic<int>* flag = alive.get();
    auto token = center.addObserver("tick", [flag](const Notification&) { EXPECT_EQ(flag->load(), 1); });
    std::this_thread::yield();
    center.removeObserver(token);
    alive.reset();
  }
  stop = true;
  poster.join();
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
