// Tests event and project titles, event areas and summary totals.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "src/project/src/EventProjectManager.h"
#include "src/project/src/OrraEvent.h"
#include "src/project/src/OrraProject.h"
#include "src/project/src/OrraThumbnail.h"
#include "src/project/src/Utilities.h"
#include "support/LibraryTestSupport.h"

namespace {

std::shared_ptr<OrraEvent> storedEvent(const QString& title) {
  auto e = OrraEvent::create();
  e->setTitle(title);
  e->setInternal(true);
  EXPECT_TRUE(e->save());
  return e;
}

std::shared_ptr<OrraMedia> storedMedia(const QString& title, qint64 size) {
  auto m = OrraMedia::create();
  m->setTitle(title);
  m->setFileSize(QVariant(size));
  m->setMediaType(1);
  auto t = OrraThumbnail::create();
  t->setThumbnailLocation("/" + title + "/" + title + ".jpg");
  m->setOrraThumbnail(t);
  EXPECT_TRUE(m->save());
  return m;
}

}  // namespace

class EventProjectManagerTest : public LibraryTest {};

TEST_F(EventProjectManagerTest, NewTitlesAreUniqueIgnoringCase) {
  EXPECT_EQ(EventProjectManager::determineNewEventTitle("Trip"), "Trip");
  storedEvent("Trip");
  storedEvent("Trip_2");
  EXPECT_EQ(EventProjectManager::determineNewEventTitle("Trip"), "Trip_3");
  storedEvent("trip");
  storedEvent("summer");
  EXPECT_EQ(EventProjectManager::determineNewEventTitle("SUMMER"), "SUMMER_2");
  // Wildcards are taken literally.
  storedEvent("50% off");
  EXPECT_EQ(EventProjectManager::determineNewEventTitle("50_ off"), "50_ off");
  EXPECT_EQ(EventProjectManager::determineNewEventTitle("50% off"), "50% off_2");

  auto p = OrraProject::create();
  p->setTitle("Best");
  ASSERT_TRUE(p->save());
  EXPECT_EQ(EventProjectManager::determineNewProjectTitle("best"), "best_2");
  EXPECT_EQ(EventProjectManager::determineNewProjectTitle("Trip"), "Trip");
}

TEST_F(EventProjectManagerTest, EventAreaTakesASecondNameOnce) {
  auto e = storedEvent("A");
  QString id = QString::number(e->pk());
  QString first = EventProjectManager::createEventArea(*e);
  EXPECT_EQ(first, base() + "/Library/" + id);
  EXPECT_TRUE(QFileInfo(first).isDir());
  QString second = EventProjectManager::createEventArea(*e);
  EXPECT_EQ(second, first + "_02");
  EXPECT_TRUE(QFileInfo(second).isDir());
  // Both exist: the _02 path again, nothing new made.
  EXPECT_EQ(EventProjectManager::createEventArea(*e), first + "_02");
  EXPECT_EQ(QDir(base() + "/Library").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
}

TEST_F(EventProjectManagerTest, SummaryItemsAndTotals) {
  EXPECT_TRUE(EventProjectManager::buildSummaryEventMedia().isEmpty());
  auto none = Utilities::summaryDatabaseInfo({});
  EXPECT_EQ(none.totalMediaItems, 0);
  EXPECT_EQ(none.totalSizeForEvents, 0u);

  auto a = storedMedia("a", 1000), b = storedMedia("b", 5000000000LL), c = storedMedia("c", 7);
  auto withMedia = OrraEvent::create();
  withMedia->setTitle("Holiday");
  withMedia->setDateFrom(QDateTime(QDate(2009, 3, 1), QTime(10, 0)));
  withMedia->setDateTo(QDateTime(QDate(2009, 3, 4), QTime(10, 0)));
  withMedia->addMedia({a, b});
  withMedia->setAsPoster(a);
  ASSERT_TRUE(withMedia->save());
  auto empty = storedEvent("Empty");
  auto project = OrraProject::create();
  project->setTitle("Best");
  project->setDateCreated(QDateTime(QDate(2010, 1, 2), QTime(9, 0)));
  project->addMedia({c});
  ASSERT_TRUE(project->save());
  auto bare = OrraProject::create();
  bare->setTitle("Bare");
  ASSERT_TRUE(bare->save());
  reopen();

  auto events = EventProjectManager::buildSummaryEventMedia();
  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events[0]->title(), "Holiday");
  EXPECT_EQ(events[0]->forId.toLongLong(), withMedia->pk());
  EXPECT_TRUE(events[0]->forEvent);
  EXPECT_EQ(events[0]->numberMedia, 2);
  EXPECT_EQ(events[0]->dateFrom, withMedia->dateFrom());
  EXPECT_EQ(events[0]->dateTo, withMedia->dateTo());
  ASSERT_NE(events[0]->orraThumbnail(), nullptr);
  EXPECT_EQ(events[0]->orraThumbnail()->thumbnailLocation(), "/a/a.jpg");
  EXPECT_EQ(events[1]->title(), "Empty");
  EXPECT_EQ(events[1]->numberMedia, 0);
  EXPECT_EQ(events[1]->orraThumbnail(), nullptr);

  auto projects = EventProjectManager::buildSummaryProjectMedia();
  ASSERT_EQ(projects.size(), 2);
  EXPECT_EQ(projects[0]->title(), "Best");
  EXPECT_FALSE(projects[0]->forEvent);
  EXPECT_EQ(projects[0]->forId.toLongLong(), project->pk());
  EXPECT_EQ(projects[0]->dateFrom, project->dateCreated());
  EXPECT_EQ(projects[0]->numberMedia, 1);
  ASSERT_NE(projects[0]->orraThumbnail(), nullptr);
  EXPECT_EQ(projects[0]->orraThumbnail()->thumbnailLocation(), "/c/c.jpg");
  EXPECT_EQ(projects[1]->orraThumbnail(), nullptr);

  auto totals = Utilities::summaryDatabaseInfo(OrraEvent::allObjects());
  EXPECT_EQ(totals.totalMediaItems, 2);
  EXPECT_EQ(totals.totalSizeForEvents, 5000001000u);
  // The poster items are never saved.
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_media"), "3");
}
