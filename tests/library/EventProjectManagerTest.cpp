// Tests event and project titles, event areas, summary totals, creation, renames and moves of media.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "src/project/src/managers/EventProjectManager.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/records/OrraThumbnail.h"
#include "src/project/src/store/RecordStore.h"
#include "src/project/src/managers/Utilities.h"
#include "support/LibraryTestSupport.h"

namespace {

// Creates an internal event with the given title and saves it. EXPECT_TRUE rather than ASSERT lets
// a failed save be reported while the caller still receives the record.
std::shared_ptr<OrraEvent> storedEvent(const QString& title) {
  auto e = OrraEvent::create();
  e->setTitle(title);
  e->setInternal(true);
  EXPECT_TRUE(e->save());
  return e;
}

// Saves a media of type 1 whose thumbnail location is built from the title, so "a" gives
// "/a/a.jpg". The summary test checks posters against exactly that form. The size goes in as a
// QVariant holding a qint64, so values past the 32-bit range survive.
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

using Outcome = EventProjectManager::Outcome;

}  // namespace

// Every store write failure bumps writeFailures, so a test can assert exactly how many writes
// failed. The handler captures this, so TearDown clears it before the base teardown and no later
// write reaches a destroyed fixture.
class EventProjectManagerTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    RecordStore::sharedManager().setWriteFailureHandler([this] { ++writeFailures; });
  }
  void TearDown() override {
    RecordStore::sharedManager().setWriteFailureHandler(nullptr);
    LibraryTest::TearDown();
  }

  // An internal event with its folder holding a file per media.
  std::shared_ptr<OrraEvent> eventWithFiles(const QString& title, const QStringList& files) {
    // createEvent reports an outcome, the new key as a variant and the event's folder. The key is
    // turned into an int to fetch the stored record.
    auto created = EventProjectManager::createEvent(title);
    EXPECT_EQ(created.outcome, Outcome::Done);
    auto e = OrraEvent::findByPK(created.key.toInt());
    for (const QString& file : files) {
      // Each name gets a real four-byte file in the event's folder, so a move has a file on disk
      // to carry as well as rows.
      QFile f(created.location + '/' + file);
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("clip");
      f.close();
      auto m = OrraMedia::create();
      m->setFileName(file);
      m->setTitle(file);
      m->setEventId(e->orraEventId());
      EXPECT_TRUE(m->save());
      e->addMediaItem(m, false);
    }
    // The event is saved once, after all media are in its list.
    EXPECT_TRUE(e->save());
    return e;
  }
  // Joins one parent's list entries from the given table into a comma-separated string ordered by
  // fk, such as "3,4". The tests compare this against pk numbers, and an empty list is expected to
  // read as "".
  QString listed(const char* table, int parent) {
    return cli(QString("SELECT group_concat(fk) FROM (SELECT fk FROM %1 WHERE parent_pk = %2 ORDER BY fk)")
                   .arg(table)
                   .arg(parent));
  }
  QString eventOf(const std::shared_ptr<OrraMedia>& m) {
    // Casting event_id to INTEGER makes the result comparable with QString::number of a pk,
    // whatever type the column holds.
    return cli(QString("SELECT CAST(event_id AS INTEGER) FROM orra_media WHERE pk = %1").arg(m->pk()));
  }

  int writeFailures = 0;
};

TEST_F(EventProjectManagerTest, NewTitlesAreUniqueIgnoringCase) {
  EXPECT_EQ(EventProjectManager::determineNewEventTitle("Trip"), "Trip");
  storedEvent("Trip");
  storedEvent("Trip_2");
  // With "Trip" and "Trip_2" taken, the first free suffix is _3.
  EXPECT_EQ(EventProjectManager::determineNewEventTitle("Trip"), "Trip_3");
  storedEvent("trip");
  storedEvent("summer");
  // "summer" matches "SUMMER" ignoring case, and the suffix is added to the caller's own casing.
  EXPECT_EQ(EventProjectManager::determineNewEventTitle("SUMMER"), "SUMMER_2");
  // Wildcards are taken literally.
  storedEvent("50% off");
  // If "_" were a LIKE wildcard, "50_ off" would match the stored "50% off"; it is returned
  // unchanged.
  EXPECT_EQ(EventProjectManager::determineNewEventTitle("50_ off"), "50_ off");
  EXPECT_EQ(EventProjectManager::determineNewEventTitle("50% off"), "50% off_2");

  auto p = OrraProject::create();
  p->setTitle("Best");
  ASSERT_TRUE(p->save());
  EXPECT_EQ(EventProjectManager::determineNewProjectTitle("best"), "best_2");
  // Project titles are checked only against projects: "Trip" exists as an event but is free as a
  // project title.
  EXPECT_EQ(EventProjectManager::determineNewProjectTitle("Trip"), "Trip");
}

TEST_F(EventProjectManagerTest, EventAreaTakesASecondNameOnce) {
  auto e = storedEvent("A");
  QString id = QString::number(e->pk());
  QString first = EventProjectManager::createEventArea(*e);
  EXPECT_EQ(first, base() + "/Library/" + id);
  EXPECT_TRUE(QFileInfo(first).isDir());
  // The first area is Library/<pk>. Asking again while it exists gives the same path with "_02".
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

  // b's size, 5000000000, does not fit in 32 bits. The event total 1000 + 5000000000 = 5000001000
  // therefore checks 64-bit sums. c belongs only to a project and is not counted.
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
  // The summaries below are checked after reopen(), against values kept from the in-memory
  // records.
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
  // An event with no media and no poster has no thumbnail.
  EXPECT_EQ(events[1]->orraThumbnail(), nullptr);

  auto projects = EventProjectManager::buildSummaryProjectMedia();
  ASSERT_EQ(projects.size(), 2);
  EXPECT_EQ(projects[0]->title(), "Best");
  EXPECT_FALSE(projects[0]->forEvent);
  EXPECT_EQ(projects[0]->forId.toLongLong(), project->pk());
  // A project's summary takes its dateFrom from dateCreated.
  EXPECT_EQ(projects[0]->dateFrom, project->dateCreated());
  EXPECT_EQ(projects[0]->numberMedia, 1);
  ASSERT_NE(projects[0]->orraThumbnail(), nullptr);
  // Best never had a poster set, yet its thumbnail is that of its one media, c. Bare, with no
  // media, has none.
  EXPECT_EQ(projects[0]->orraThumbnail()->thumbnailLocation(), "/c/c.jpg");
  EXPECT_EQ(projects[1]->orraThumbnail(), nullptr);

  auto totals = Utilities::summaryDatabaseInfo(OrraEvent::allObjects());
  // Only media in events are totalled: a and b give two items.
  EXPECT_EQ(totals.totalMediaItems, 2);
  EXPECT_EQ(totals.totalSizeForEvents, 5000001000u);
  // The poster items are never saved.
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_media"), "3");
}

TEST_F(EventProjectManagerTest, NewEventsAndProjectsTakeFreeTitles) {
  auto event = EventProjectManager::createEvent("Trip");
  ASSERT_EQ(event.outcome, Outcome::Done);
  // An event's location is Library/<key>, and the event is online. Its description is copied from
  // the title and it is stored as internal.
  EXPECT_EQ(event.location, base() + "/Library/" + event.key.toString());
  EXPECT_TRUE(QFileInfo(event.location).isDir());
  EXPECT_TRUE(event.isOnline);
  EXPECT_EQ(cli("SELECT title, description, CAST(internal AS INTEGER) FROM orra_event"), "Trip|Trip|1");
  // Taking the title again in another case is refused.
  EXPECT_EQ(EventProjectManager::createEvent("TRIP").outcome, Outcome::TitleTaken);

  auto project = EventProjectManager::createProject("Reel");
  ASSERT_EQ(project.outcome, Outcome::Done);
  // A project's location is just its key string, and it is not online.
  EXPECT_EQ(project.location, project.key.toString());
  EXPECT_FALSE(project.isOnline);
  EXPECT_EQ(EventProjectManager::createProject("reel").outcome, Outcome::TitleTaken);
  // Neither refused creation left a row behind.
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_event"), "1");
  EXPECT_EQ(cli("SELECT title FROM orra_project"), "Reel");
  EXPECT_EQ(writeFailures, 0);
}

// The event is saved twice around its folder; when the second save fails the
// first goes too, with the folder it named.
TEST_F(EventProjectManagerTest, AFailedCreationLeavesNoRowAndNoFolder) {
  ASSERT_EQ(OrraEvent::count(), 0);  // the tables, for the trigger
  // The trigger lets the first insert through and aborts any insert whose pk already has a row.
  // Only the second save fails.
  cli("CREATE TRIGGER second_save BEFORE INSERT ON orra_event WHEN EXISTS "
      "(SELECT 1 FROM orra_event WHERE pk = NEW.pk) BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  EXPECT_EQ(EventProjectManager::createEvent("Lost").outcome, Outcome::NotSaved);
  // The failure is reported exactly once. The row and the folder it named are both gone.
  EXPECT_EQ(writeFailures, 1);
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_event"), "0");
  EXPECT_TRUE(QDir(base() + "/Library").entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
  // Nothing is left in memory either: the next event takes the first key.
  cli("DROP TRIGGER second_save;");
  auto next = EventProjectManager::createEvent("Lost");
  ASSERT_EQ(next.outcome, Outcome::Done);
  EXPECT_EQ(next.key.toInt(), 1);
}

TEST_F(EventProjectManagerTest, MovesBetweenEventsTakeFilesAndRecordsTogether) {
  auto from = eventWithFiles("Beach", {"a.MTS", "b.MTS"});
  auto to = eventWithFiles("Party", {});
  auto a = from->medialist()->at(0), b = from->medialist()->at(1);
  const QString fromFolder = from->baseLocation(), toFolder = to->baseLocation();

  // Moving a carries its file to the target folder, repoints its event_id and moves its entry
  // between the two list tables.
  ASSERT_EQ(EventProjectManager::moveMediaToEvent(from->pk(), to->pk(), {a->pk()}), Outcome::Done);
  EXPECT_TRUE(QFile::exists(toFolder + "/a.MTS"));
  EXPECT_FALSE(QFile::exists(fromFolder + "/a.MTS"));
  EXPECT_EQ(eventOf(a), QString::number(to->pk()));
  EXPECT_EQ(listed("orra_event_medialist", from->pk()), QString::number(b->pk()));
  EXPECT_EQ(listed("orra_event_medialist", to->pk()), QString::number(a->pk()));

  // A file of that name in the target: nothing moves, nothing is saved.
  QFile clash(toFolder + "/b.MTS");
  ASSERT_TRUE(clash.open(QIODevice::WriteOnly));
  clash.close();
  // An empty file already named b.MTS in the target makes the move stop before any write. It
  // returns FileNotMoved, and writeFailures stays 0.
  EXPECT_EQ(EventProjectManager::moveMediaToEvent(from->pk(), to->pk(), {b->pk()}), Outcome::FileNotMoved);
  EXPECT_TRUE(QFile::exists(fromFolder + "/b.MTS"));
  EXPECT_EQ(eventOf(b), QString::number(from->pk()));
  EXPECT_EQ(writeFailures, 0);
  // An unknown target key gives NotFound.
  EXPECT_EQ(EventProjectManager::moveMediaToEvent(from->pk(), 999, {b->pk()}), Outcome::NotFound);
}

// A write that fails part way: the media before it stay moved, the media it
// failed on is where it was, on disk, in the file and in memory.
TEST_F(EventProjectManagerTest, AFailedMoveLeavesItsMediaWhereItWas) {
  auto from = eventWithFiles("Beach", {"a.MTS", "b.MTS", "c.MTS"});
  auto to = eventWithFiles("Party", {});
  auto a = from->medialist()->at(0), b = from->medialist()->at(1), c = from->medialist()->at(2);
  const QString fromFolder = from->baseLocation(), toFolder = to->baseLocation();
  cli(QString("CREATE TRIGGER no_b BEFORE INSERT ON orra_event_medialist WHEN NEW.fk = %1 AND NEW.parent_pk = %2 "
              "BEGIN SELECT RAISE(ABORT, 'disk full'); END;")
          .arg(b->pk())
          .arg(to->pk()));

  // The media are moved in list order. a succeeds, b's list insert aborts, and c is left unmoved,
  // so the call returns NotSaved after one reported failure.
  EXPECT_EQ(EventProjectManager::moveMediaToEvent(from->pk(), to->pk(), {a->pk(), b->pk(), c->pk()}),
            Outcome::NotSaved);
  EXPECT_EQ(writeFailures, 1);
  EXPECT_TRUE(QFile::exists(toFolder + "/a.MTS"));
  EXPECT_EQ(eventOf(a), QString::number(to->pk()));
  for (const auto& stays : {b, c}) {
    SCOPED_TRACE(stays->title().toStdString());
    EXPECT_TRUE(QFile::exists(fromFolder + '/' + stays->title()));
    EXPECT_FALSE(QFile::exists(toFolder + '/' + stays->title()));
    EXPECT_EQ(eventOf(stays), QString::number(from->pk()));
    // b's and c's in-memory eventId is restored along with the stored column.
    EXPECT_EQ(stays->eventId().toInt(), from->pk());
  }
  EXPECT_EQ(listed("orra_event_medialist", from->pk()), QString("%1,%2").arg(b->pk()).arg(c->pk()));
  EXPECT_EQ(listed("orra_event_medialist", to->pk()), QString::number(a->pk()));
  // The in-memory lists agree with the stored ones. The target holds the very object a, not a
  // copy.
  ASSERT_EQ(from->medialist()->size(), 2);
  ASSERT_EQ(to->medialist()->size(), 1);
  EXPECT_EQ(to->medialist()->at(0), a);
}

TEST_F(EventProjectManagerTest, MediaJoinProjectsAndAFailedSaveChangesNothing) {
  auto from = eventWithFiles("Beach", {"a.MTS", "b.MTS"});
  auto a = from->medialist()->at(0), b = from->medialist()->at(1);
  auto project = EventProjectManager::createProject("Reel");
  auto other = EventProjectManager::createProject("Other");
  int key = project.key.toInt();
  // The first argument marks the source key as an event (true) or a project (false), as the calls
  // here use it. Joining a project leaves the media's event unchanged.
  ASSERT_EQ(EventProjectManager::addMediaToProject(true, from->pk(), key, {a->pk()}), Outcome::Done);
  EXPECT_EQ(listed("orra_project_medialist", key), QString::number(a->pk()));
  EXPECT_EQ(eventOf(a), QString::number(from->pk()));
  // An unknown source event gives NotFound.
  EXPECT_EQ(EventProjectManager::addMediaToProject(true, 999, key, {b->pk()}), Outcome::NotFound);

  cli("CREATE TRIGGER no_list BEFORE INSERT ON orra_project_medialist BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  EXPECT_EQ(EventProjectManager::addMediaToProject(false, key, other.key.toInt(), {a->pk(), b->pk()}),
            Outcome::NotSaved);
  EXPECT_EQ(writeFailures, 1);
  EXPECT_EQ(listed("orra_project_medialist", other.key.toInt()), "");
  EXPECT_EQ(OrraProject::findByPK(other.key.toInt())->numberofMedia(), 0);
  EXPECT_EQ(listed("orra_project_medialist", key), QString::number(a->pk()));
}

TEST_F(EventProjectManagerTest, RenamesRefuseTakenTitlesAndKeepTheOldOneWhenNotSaved) {
  int beach = EventProjectManager::createEvent("Beach").key.toInt();
  EventProjectManager::createEvent("Party");
  // Events compare titles exactly, projects ignoring case.
  EXPECT_EQ(EventProjectManager::renameEvent(beach, "Party"), Outcome::TitleTaken);
  EXPECT_EQ(EventProjectManager::renameEvent(beach, "PARTY"), Outcome::Done);
  int reel = EventProjectManager::createProject("Reel").key.toInt();
  EventProjectManager::createProject("Best");
  EXPECT_EQ(EventProjectManager::renameProject(reel, "best"), Outcome::TitleTaken);
  EXPECT_EQ(EventProjectManager::renameEvent(999, "Gone"), Outcome::NotFound);

  // A rename's save goes through an insert on orra_event, so this trigger makes it fail.
  cli("CREATE TRIGGER no_event BEFORE INSERT ON orra_event BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  EXPECT_EQ(EventProjectManager::renameEvent(beach, "Sea"), Outcome::NotSaved);
  EXPECT_EQ(writeFailures, 1);
  // The old title is kept both in the loaded record and in the table.
  EXPECT_EQ(OrraEvent::findByPK(beach)->title(), "PARTY");
  EXPECT_EQ(cli(QString("SELECT title FROM orra_event WHERE pk = %1").arg(beach)), "PARTY");
}
