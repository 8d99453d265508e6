// Tests the library model on a real SQLite file: events, projects, media, posters.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>

#include "support/LibraryTestSupport.h"
#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/base/ModelNotifications.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/base/OrraObjectActionType.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/records/OrraThumbnail.h"
#include "src/project/src/store/RecordStore.h"
#include "src/project/src/records/SourceListSelection.h"

namespace {

// Builds a date in March 2009 at the given hour with zero minutes. For example, day(5) is
// 2009-03-05 12:00, which the media table stores as "2009-03-05 12:00:00.0000".
QDateTime day(int d, int hour = 12) { return QDateTime(QDate(2009, 3, d), QTime(hour, 0)); }

// Every media made here has file size 1000 and a thumbnail at "/<title>/<title>.jpg". So two of
// them total 2000 bytes, and media "a" has "/a/a.jpg". The default type 1 is what
// numberOfMovieItems counts later in these tests.
std::shared_ptr<OrraMedia> media(const QString& title, const QDateTime& date, int type = 1) {
  auto m = OrraMedia::create();
  m->setTitle(title);
  m->setDateFilesystem(date);
  m->setMediaType(type);
  m->setFileSize(QVariant(qint64(1000)));
  auto t = OrraThumbnail::create();
  t->setThumbnailLocation("/" + title + "/" + title + ".jpg");
  m->setOrraThumbnail(t);
  return m;
}

// Records the notifications of one name while alive.
struct Recorder {
  // The observer lambda captures this, so a Recorder must stay at one address while registered.
  // The destructor unregisters it, so nothing is recorded after the Recorder goes out of scope.
  explicit Recorder(const QString& name)
      : token(NotificationCenter::defaultCenter().addObserver(name, [this](const Notification& n) { seen.append(n); })) {}
  ~Recorder() { NotificationCenter::defaultCenter().removeObserver(token); }
  NotificationCenter::Token token;
  QList<Notification> seen;
};

// Wraps a record in a QVariant so it can travel in a notification's userInfo under
// kTheOrraObjectKey.
QVariant object(const std::shared_ptr<StoredRecord>& r) { return QVariant::fromValue(r); }

}  // namespace

// Adds nothing to LibraryTest; openLibrary, cli, reopen and base all come from that fixture.
class ModelTest : public LibraryTest {};

TEST_F(ModelTest, NewLibraryHasTheSchemaEncodingAndVacuumMode) {
  ASSERT_TRUE(openLibrary());
  RecordStore::sharedManager().setLockingMode(1);
  EXPECT_EQ(OrraProject::count() + OrraEvent::count() + OrraMedia::count(), 0);
  // The schema lines are sorted, and the fixture text is trimmed, so the comparison ignores the
  // order and the trailing newline that cli prints.
  QStringList schema = cli(".schema").split('\n');
  std::sort(schema.begin(), schema.end());
  QFile expected(librarytest::fixture("library-schema.txt"));
  ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
  EXPECT_EQ(schema.join('\n'), QString::fromUtf8(expected.readAll()).trimmed());
  EXPECT_EQ(cli("PRAGMA encoding"), "UTF-16le");
  EXPECT_EQ(cli("PRAGMA auto_vacuum"), "1");
  // The application's locking mode 1 leaves the file open to other processes.
  EXPECT_EQ(cli("PRAGMA locking_mode"), "normal");
  auto event = OrraEvent::create();
  ASSERT_TRUE(event->save());
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_event"), "1");
}

TEST_F(ModelTest, EventsProjectsAndMediaRoundTrip) {
  auto event = OrraEvent::create();
  event->setTitle("Holiday");
  event->setInternal(true);
  event->setDateCreated(day(1));
  auto a = media("a", day(5)), b = media("b", day(3));
  ASSERT_TRUE(a->save());
  ASSERT_TRUE(b->save());
  event->addMediaItem(a, false);
  event->addMediaItem(b, false);
  ASSERT_TRUE(event->save());
  // The event id is read after the event's first save, and a is saved again to store it. The row
  // then shows event_id 1.0.
  a->setEventId(event->orraEventId());
  ASSERT_TRUE(a->save());
  auto project = OrraProject::create();
  project->setTitle("Best");
  // The media are added b first, and the project's poster is the thumbnail of that first media.
  project->addMedia({b, a});
  ASSERT_TRUE(project->save());
  EXPECT_EQ(project->posterThumbnailId(), b->orraThumbnail()->thumbnailId());

  // The event list keeps insertion order (a=1, b=2) even though b has the earlier date. Only
  // refreshEvent sorts by date.
  EXPECT_EQ(cli("SELECT group_concat(fk) FROM (SELECT fk FROM orra_event_medialist ORDER BY array_index)"), "1,2");
  EXPECT_EQ(cli("SELECT group_concat(fk) FROM (SELECT fk FROM orra_project_medialist ORDER BY array_index)"), "2,1");
  // The thumbnail column holds the reference text rather than a number. The event id is stored as
  // a real, and the date is stored as text with four fractional digits.
  EXPECT_EQ(cli("SELECT orra_thumbnail, event_id, date_filesystem FROM orra_media WHERE pk = 1"),
            "OrraThumbnail-1|1.0|2009-03-05 12:00:00.0000");

  // After reopening, everything below is read back from the file.
  reopen();
  auto readEvent = OrraEvent::findByPK(event->pk());
  ASSERT_NE(readEvent, nullptr);
  EXPECT_EQ(readEvent->title(), "Holiday");
  EXPECT_TRUE(readEvent->isInternal());
  ASSERT_EQ(readEvent->numberofMedia(), 2);
  auto readA = readEvent->medialist()->at(0);
  EXPECT_EQ(readA->title(), "a");
  // The event id comes back as qint64 1 even though the column shows 1.0.
  EXPECT_EQ(readA->eventId(), QVariant(qint64(1)));
  ASSERT_NE(readA->orraThumbnail(), nullptr);
  EXPECT_EQ(readA->orraThumbnail()->thumbnailLocation(), "/a/a.jpg");
  EXPECT_EQ(readA->dateFilesystem(), day(5));
  EXPECT_EQ(readEvent->numberOfMovieItems(), 2);
  // Two media of 1000 bytes each give 2000.
  EXPECT_EQ(readEvent->totalMediaSize(), 2000u);
  auto readProject = OrraProject::findByPK(project->pk());
  ASSERT_EQ(readProject->numberofMedia(), 2);
  EXPECT_EQ(readProject->medialist()->at(0)->title(), "b");

  // A media read back saves its thumbnail as a reference, not as a list.
  readA->setTitle("a2");
  ASSERT_TRUE(readA->save());
  EXPECT_EQ(cli("SELECT title, orra_thumbnail FROM orra_media WHERE pk = 1"), "a2|OrraThumbnail-1");
  // There are still two thumbnail rows, one per media, so saving the edited media added no
  // thumbnail row.
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_thumbnail"), "2");
}

TEST_F(ModelTest, TitlesAreFoundLiterally) {
  // These titles contain a double quote, a percent sign, an underscore and an apostrophe. Every
  // one of them must be stored and found as plain characters.
  const QStringList titles{"Holiday", "x\" OR 1=1 --", "100%", "a_b", "it's"};
  for (const QString& t : titles) {
    auto e = OrraEvent::create();
    e->setTitle(t);
    ASSERT_TRUE(e->save());
    auto p = OrraProject::create();
    p->setTitle(t);
    ASSERT_TRUE(p->save());
  }
  // Both existence checks ignore case.
  EXPECT_TRUE(OrraEvent::doesEventTitleExist("holiday"));
  EXPECT_TRUE(OrraProject::doesProjectTitleExist("HOLIDAY"));
  // findByEventTitle needs the exact case, while findByProjectTitle below matches "holiday"
  // against "Holiday".
  EXPECT_EQ(OrraEvent::findByEventTitle("holiday"), nullptr);  // exact case
  ASSERT_NE(OrraProject::findByProjectTitle("holiday"), nullptr);
  for (const QString& t : titles) {
    auto e = OrraEvent::findByEventTitle(t);
    ASSERT_NE(e, nullptr) << t.toStdString();
    EXPECT_EQ(e->title(), t);
    EXPECT_EQ(OrraProject::findByProjectTitle(t)->title(), t);
    // countByCriteria takes SQL text whose ?1 is bound to the value, so each title counts exactly
    // once.
    EXPECT_EQ(OrraEvent::countByCriteria("WHERE title = ?1 COLLATE NOCASE", {t}), 1);
  }
  // Single wildcards and fragments of stored titles must not match anything, so the lookups
  // compare whole titles.
  for (const char* t : {"%", "_", "x\"", "1=1", "a%b", "100_"}) {
    EXPECT_FALSE(OrraEvent::doesEventTitleExist(t)) << t;
    EXPECT_FALSE(OrraProject::doesProjectTitleExist(t)) << t;
    EXPECT_EQ(OrraProject::findByProjectTitle(t), nullptr) << t;
  }
  EXPECT_FALSE(OrraEvent::doesEventTitleExist(QString()));
  // Five events were saved, one per title; the lookups created none.
  EXPECT_EQ(OrraEvent::count(), 5);
}

TEST_F(ModelTest, MediaListsAndPosters) {
  auto event = OrraEvent::create();
  auto unsaved1 = media("u1", day(9)), unsaved2 = media("u2", day(8));
  event->addMediaItem(unsaved1, false);
  event->addMediaItem(unsaved2, false);  // both pk -1: the same media
  // Both unsaved media have pk -1, so the list holds one entry.
  EXPECT_EQ(event->numberofMedia(), 1);

  auto late = media("late", day(20)), early = media("early", day(2)), mid = media("mid", day(10));
  for (auto& m : {late, early, mid}) ASSERT_TRUE(m->save());
  auto sorted = OrraEvent::create();
  // The repeated "late" is dropped, leaving 3 entries.
  sorted->addMedia({late, early, mid, late});
  EXPECT_EQ(sorted->numberofMedia(), 3);
  // Created after addMedia, so it only sees what refreshEvent posts.
  Recorder lists(OrraTreeBrowserUpdateNotification);
  // refreshEvent saves the event and sorts its media by date: early (day 2), mid (day 10), late
  // (day 20). The date range then runs from day 2 to day 20, and the poster is early's thumbnail.
  sorted->refreshEvent(sorted);
  ASSERT_TRUE(sorted->existsInDB());
  EXPECT_EQ(sorted->medialist()->at(0)->title(), "early");
  EXPECT_EQ(sorted->dateFrom(), day(2));
  EXPECT_EQ(sorted->dateTo(), day(20));
  EXPECT_EQ(sorted->posterThumbnailId(), early->orraThumbnail()->thumbnailId());
  ASSERT_EQ(lists.seen.size(), 1);
  EXPECT_EQ(lists.seen[0].userInfo.value(kActionTypeKey).toInt(), INFO_ORRA_MEDIA_LIST_UPDATE);

  auto project = OrraProject::create();
  project->addMedia({mid, late});
  EXPECT_EQ(project->posterThumbnailId(), mid->orraThumbnail()->thumbnailId());
  // Removing media that is not in the list reports false.
  EXPECT_FALSE(project->removeMedia({early}));
  EXPECT_TRUE(project->removeMedia({mid}));
  // With mid gone, the poster moves to the new first media, late.
  EXPECT_EQ(project->posterThumbnailId(), late->orraThumbnail()->thumbnailId());
  project->removeMediaItem(late);
  // An empty list leaves no poster id.
  EXPECT_FALSE(project->posterThumbnailId().isValid());
  project->setMedialist(OrraProject::MediaList{late});
  // The test expects the project row to remain afterwards, with no rows left in its media list.
  project->deleteMediaForProject({late});
  EXPECT_TRUE(project->existsInDB());
  EXPECT_EQ(cli(QString("SELECT COUNT(*) FROM orra_project_medialist WHERE parent_pk = %1").arg(project->pk())), "0");
}

TEST_F(ModelTest, DeletingAnEventAndItsMedia) {
  // A cache folder "1" holding "1.jpg" is created so the event deletion can be seen removing it.
  QDir().mkpath(base() + "/Cache/Thumbnails/1");
  QFile(base() + "/Cache/Thumbnails/1/1.jpg").open(QIODevice::WriteOnly);
  auto event = OrraEvent::create();
  auto m1 = media("1", day(1)), m2 = media("2", day(2));
  ASSERT_TRUE(m1->save());
  ASSERT_TRUE(m2->save());
  event->addMedia({m1, m2});
  ASSERT_TRUE(event->save());
  auto other = OrraEvent::create();
  other->addMedia({m2});
  ASSERT_TRUE(other->save());

  // Deleting the event row alone keeps the media rows.
  ASSERT_TRUE(other->deleteObject());
  // parent_pk 2 is the "other" event.
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_event_medialist WHERE parent_pk = 2"), "0");
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_media"), "2");

  Recorder changed(OrraMediaChangedNotification);
  // deleteEvent removes the event, its list rows, both media and both thumbnails, so the four
  // concatenated counts read "0000". It also removes the cache subfolder but keeps
  // Cache/Thumbnails, and posts two media-changed notifications.
  ASSERT_TRUE(event->deleteEvent());
  EXPECT_EQ(cli("SELECT (SELECT COUNT(*) FROM orra_event) || (SELECT COUNT(*) FROM orra_event_medialist) || "
                "(SELECT COUNT(*) FROM orra_media) || (SELECT COUNT(*) FROM orra_thumbnail)"),
            "0000");
  EXPECT_FALSE(QFileInfo::exists(base() + "/Cache/Thumbnails/1"));
  EXPECT_TRUE(QFileInfo::exists(base() + "/Cache/Thumbnails"));
  EXPECT_EQ(changed.seen.size(), 2);
  EXPECT_EQ(OrraEvent::findByPK(1), nullptr);
}

TEST_F(ModelTest, ThumbnailSizesAndSubtitles) {
  struct Size {
    int x, y, sarW, sarH, idc, height;
  };
  // Width is capped at 270. With idc 255 the explicit ratio applies: 1440 × 4/3 = 1920, and 270 ×
  // 1080 / 1920 ≈ 152. For the 10:11 row, 720 × 10/11 ≈ 654.5, and 270 × 480 / 654.5 ≈ 198. A
  // reserved idc and a zero height both give 152.
  for (const Size& s : std::initializer_list<Size>{{1920, 1080, 0, 0, 0, 152},
                                                   {1280, 720, 0, 0, 0, 151},
                                                   {1440, 1080, 4, 3, 255, 152},
                                                   {720, 480, 0, 0, 3, 198},  // 10:11, a 4:3 picture
                                                   {720, 576, 16, 11, 255, 148},
                                                   {720, 480, 0, 0, 17, 152},  // reserved code
                                                   {100, 0, 0, 0, 0, 152}}) {
    auto m = OrraMedia::create();
    m->setResolutionX(s.x);
    m->setResolutionY(s.y);
    VDVideoInfo info{};
    info.codecs[0].aspect_ratio_width = s.sarW;
    info.codecs[0].aspect_ratio_height = s.sarH;
    info.codecs[0].aspect_ratio_idc = s.idc;
    m->setVideoInfo(&info);
    EXPECT_EQ(m->determineThumbnailWidth(), s.x > 269 ? 270 : s.x);
    EXPECT_EQ(m->determineThumbnailHeight(), s.height) << s.x << "x" << s.y << " idc " << s.idc;
  }
  struct Subtitle {
    qint64 bytes;
    const char* text;
  };
  // Units are binary. 1572864 = 1.5 × 1048576 shows as "1.5 MB", 3221225472 = 3 × 1073741824 as
  // "3.00 GB", and 512000 = 500 × 1024 as "500 KB".
  for (const Subtitle& s : std::initializer_list<Subtitle>{
           {1572864, "1.5 MB"}, {3221225472LL, "3.00 GB"}, {512000, "500 KB"}}) {
    auto m = OrraMedia::create();
    m->setFileSize(QVariant(s.bytes));
    EXPECT_EQ(m->imageSubtitle(), s.text);
  }
  auto m = OrraMedia::create();
  EXPECT_EQ(m->imageTitle(), "Untitled");
  // Each new media gets its own imageUID.
  EXPECT_NE(m->imageUID(), OrraMedia::create()->imageUID());
}

TEST_F(ModelTest, EditsAnnouncedByTheWindows) {
  auto taken = OrraEvent::create();
  taken->setTitle("Taken");
  ASSERT_TRUE(taken->save());
  auto event = OrraEvent::create();
  event->setTitle("Old");
  auto clip = media("clip", day(4));
  ASSERT_TRUE(clip->save());
  event->addMedia({clip});
  ASSERT_TRUE(event->save());
  clip->setEventId(event->orraEventId());
  ASSERT_TRUE(clip->save());
  // Posts an OrraObjectUpdateNotification carrying the object, the action type and the new text,
  // the same userInfo the windows send.
  auto post = [](const std::shared_ptr<StoredRecord>& o, int type, const QString& text) {
    NotificationCenter::defaultCenter().post(OrraObjectUpdateNotification, QVariant(),
                                             {{kTheOrraObjectKey, object(o)}, {kActionTypeKey, type}, {kTheTextKey, text}});
  };
  Recorder tree(OrraTreeBrowserUpdateNotification);
  // "Taken" belongs to another event, so the rename is refused.
  post(event, INFO_ORRA_EVENT_TITLE_UPDATE, "Taken");  // another event's title
  EXPECT_EQ(event->title(), "Old");
  post(event, INFO_ORRA_EVENT_DESCRIPTION_UPDATE, "Taken");  // refused too
  EXPECT_TRUE(event->description().isNull());
  post(event, INFO_ORRA_EVENT_TITLE_UPDATE, "New");
  EXPECT_EQ(event->title(), "New");
  EXPECT_EQ(cli(QString("SELECT title FROM orra_event WHERE pk = %1").arg(event->pk())), "New");
  // Only the accepted rename posts a tree update, and that update carries the new title.
  ASSERT_EQ(tree.seen.size(), 1);
  EXPECT_EQ(tree.seen[0].userInfo.value(kTheTextKey).toString(), "New");

  post(clip, INFO_ORRA_MEDIA_TITLE_UPDATE, "Renamed clip");
  EXPECT_EQ(cli(QString("SELECT title FROM orra_media WHERE pk = %1").arg(clip->pk())), "Renamed clip");
  EXPECT_EQ(tree.seen.size(), 3);  // the title and the media list

  // A date edit in an event re-sorts the event and takes its new range.
  SourceListSelection::setProvider([] { return SourceListSelection::Node{"Event", QVariant()}; });
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  Recorder selected(KestraniImageBrowserSelectedNotification);
  post(clip, INFO_ORRA_MEDIA_DATE_UPDATE, "3/7/09");
  // Text that does not parse as a date changes nothing; only the first post raises the selection
  // notification.
  post(clip, INFO_ORRA_MEDIA_DATE_UPDATE, "not a date");
  // The global provider and locale are restored so later tests do not inherit them.
  SourceListSelection::setProvider(nullptr);
  QLocale::setDefault(QLocale::system());
  EXPECT_EQ(cli(QString("SELECT date_filesystem FROM orra_media WHERE pk = %1").arg(clip->pk())),
            "2009-03-07 00:00:00.0000");
  EXPECT_EQ(selected.seen.size(), 1);
  // The clip is the event's only media, so the new date becomes the start of the event's range.
  EXPECT_EQ(event->dateFrom(), QDateTime(QDate(2009, 3, 7), QTime(0, 0)));
}
