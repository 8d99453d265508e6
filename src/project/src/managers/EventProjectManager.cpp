// Titles, library folders and poster items of events and projects; their creation and the moves of media between them.
#include "src/project/src/managers/EventProjectManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

#include "platform/foundation/SystemLog.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/records/OrraThumbnail.h"

namespace {

// Tries title, then title_2, title_3 and so on, each built from the original title. It answers the
// first one exists rejects. Example: with "Trip" and "Trip_2" taken, it answers "Trip_3".
QString uniqueTitle(const QString& title, bool (*exists)(const QString&)) {
  QString candidate = title;
  for (int n = 2; exists(candidate); ++n) candidate = title + '_' + QString::number(n);
  return candidate;
}

// Answers null for an absent or null id. Any other value, including the -1 createEvent stores, is
// looked up by key, and findByPK's answer is passed on.
std::shared_ptr<OrraThumbnail> posterOf(const QVariant& posterThumbnailId) {
  if (!posterThumbnailId.isValid() || posterThumbnailId.isNull()) return nullptr;
  return OrraThumbnail::findByPK(posterThumbnailId.toInt());
}

using Outcome = EventProjectManager::Outcome;

// Only outcome is set; the other fields keep their defaults.
EventProjectManager::Created notCreated(Outcome outcome) {
  EventProjectManager::Created created;
  created.outcome = outcome;
  return created;
}

// A transaction never creates a table: a rollback would take it away while
// the store still counts it as made.
void checkTables() {
  // OrraMedia is included because moves save media records too.
  StoredRecord::tableCheck(OrraEvent::staticClass());
  StoredRecord::tableCheck(OrraProject::staticClass());
  StoredRecord::tableCheck(OrraMedia::staticClass());
}

// Keys with no stored media are dropped without notice, so the list can be shorter than keys, and
// the move touches only what was found.
OrraEvent::MediaList mediaOf(const QList<int>& keys) {
  OrraEvent::MediaList media;
  for (int key : keys) {
    if (auto m = OrraMedia::findByPK(key)) media.append(m);
  }
  return media;
}

// The fields a move changes in memory, put back when its transaction fails:
// records stay in memory as the one instance of their row.
struct EventFields {
  // Copies the fields when constructed, which the callers do before their transaction, so restore
  // puts back the values from before the change.
  explicit EventFields(const std::shared_ptr<OrraEvent>& e)
      : event(e), medialist(e->medialist()), dateFrom(e->dateFrom()), dateTo(e->dateTo()),
        poster(e->posterThumbnailId()) {}
  void restore() const {
    event->setMedialist(medialist);
    event->setDateFrom(dateFrom);
    event->setDateTo(dateTo);
    event->setPosterThumbnailId(poster);
  }
  std::shared_ptr<OrraEvent> event;
  // Kept optional, so an event that had no media list gets none back.
  std::optional<OrraEvent::MediaList> medialist;
  QDateTime dateFrom, dateTo;
  QVariant poster;
};

}  // namespace

QString EventProjectManager::determineNewEventTitle(const QString& title) {
  return uniqueTitle(title, &OrraEvent::doesEventTitleExist);
}

QString EventProjectManager::determineNewProjectTitle(const QString& title) {
  return uniqueTitle(title, &OrraProject::doesProjectTitleExist);
}

// The first path comes from the event's key. When it exists, "_02" is appended. When that exists
// too, the path is answered without creating anything. mkpath's result is not checked.
QString EventProjectManager::createEventArea(OrraEvent& event) {
  QString path = LibraryPaths::addLibraryBaseArea(QString(), event.orraEventId());
  systemLog("Creating Event area <%s> \n", qPrintable(path));
  if (QFileInfo::exists(path)) {
    path += "_02";
    systemLog(" Event area <%s> already exists. Trying ... \n", qPrintable(path));
    if (QFileInfo::exists(path)) return path;
  }
  QDir().mkpath(path);
  return path;
}

// reserve(10) only sets a starting capacity. An event without a media list shows 0 media.
QList<std::shared_ptr<OrraMediaPoster>> EventProjectManager::buildSummaryEventMedia() {
  QList<std::shared_ptr<OrraMediaPoster>> items;
  items.reserve(10);
  for (const auto& event : OrraEvent::allObjects()) {
    auto poster = std::make_shared<OrraMediaPoster>();
    poster->setTitle(event->title());
    poster->forId = event->orraEventId();
    poster->forEvent = true;
    poster->dateTo = event->dateTo();
    poster->dateFrom = event->dateFrom();
    poster->numberMedia = event->medialist() ? static_cast<int>(event->medialist()->size()) : 0;
    poster->setOrraThumbnail(posterOf(event->posterThumbnailId()));
    items.push_back(std::move(poster));
  }
  return items;
}

QList<std::shared_ptr<OrraMediaPoster>> EventProjectManager::buildSummaryProjectMedia() {
  QList<std::shared_ptr<OrraMediaPoster>> items;
  items.reserve(10);
  for (const auto& project : OrraProject::allObjects()) {
    auto poster = std::make_shared<OrraMediaPoster>();
    poster->setTitle(project->title());
    poster->forId = project->orraProjectId();
    poster->dateFrom = project->dateCreated();
    poster->numberMedia = project->medialist() ? static_cast<int>(project->medialist()->size()) : 0;
    poster->forEvent = false;
    // Unlike event posters, setOrraThumbnail is called only when a thumbnail is found, so
    // otherwise the poster keeps its own default.
    if (auto thumbnail = posterOf(project->posterThumbnailId())) poster->setOrraThumbnail(thumbnail);
    items.push_back(std::move(poster));
  }
  return items;
}

EventProjectManager::Created EventProjectManager::createEvent(const QString& title) {
  // The title test and the save under one lock: two creations never share a title.
  std::lock_guard hold(StoredRecord::storeLock());
  // This test and the save run under the lock taken above.
  if (OrraEvent::doesEventTitleExist(title)) return notCreated(Outcome::TitleTaken);
  checkTables();
  auto event = OrraEvent::create();
  event->setTitle(title);
  event->setDescription(title);
  event->setDateFrom(QDateTime::currentDateTime());
  event->setDateCreated(QDateTime::currentDateTime());
  event->setDateTo(QDateTime::currentDateTime());
  event->setInternal(true);
  event->setMedialist(OrraEvent::MediaList());
  // A new event starts with an empty media list and poster id -1. Its three dates are all the
  // creation time.
  event->setPosterThumbnailId(-1);
  QString folder;
  bool madeFolder = false;
  bool saved = StoredRecord::inTransaction([&] {
    // The first save gives the event the key its folder is named after. The second save runs after
    // the folder exists, inside the same transaction.
    if (!event->save()) return false;
    const QString first = LibraryPaths::addLibraryBaseArea(QString(), event->orraEventId());
    // True unless both the plain and the _02 paths exist, which is the one case where
    // createEventArea makes no directory. Only a folder made here is removed on rollback.
    madeFolder = !QFileInfo::exists(first) || !QFileInfo::exists(first + "_02");
    folder = createEventArea(*event);
    return event->save();
  });
  if (!saved) {
    // The folder named by a key the event no longer has; empty, being new.
    if (madeFolder && !folder.isEmpty()) QDir().rmdir(folder);
    return notCreated(Outcome::NotSaved);
  }
  // location is the event's folder path.
  return {Outcome::Done, folder, event->orraEventId(), event->isOnline(), event->dateFrom()};
}

EventProjectManager::Created EventProjectManager::createProject(const QString& title) {
  std::lock_guard hold(StoredRecord::storeLock());
  if (OrraProject::doesProjectTitleExist(title)) return notCreated(Outcome::TitleTaken);
  checkTables();
  auto project = OrraProject::create();
  project->setTitle(title);
  project->setDescription(title);
  project->setDateCreated(QDateTime::currentDateTime());
  if (!StoredRecord::inTransaction([&] { return project->save(); })) return notCreated(Outcome::NotSaved);
  QVariant id = project->orraProjectId();
  // A project has no folder; its key as text stands in location, so key 12 gives "12".
  return {Outcome::Done, QString::number(id.toLongLong()), id, false, project->dateCreated()};
}

namespace {

template <class Record>
Outcome renameRecord(const std::shared_ptr<Record>& record, const QString& title) {
  if (!record) return Outcome::NotFound;
  const QString before = record->title();
  record->setTitle(title);
  if (StoredRecord::inTransaction([&] { return record->save(); })) return Outcome::Done;
  record->setTitle(before);
  return Outcome::NotSaved;
}

}  // namespace

EventProjectManager::Outcome EventProjectManager::renameEvent(int key, const QString& title) {
  std::lock_guard hold(StoredRecord::storeLock());
  // The lookup does not exclude the record being renamed, so renaming an event to its own current
  // title also answers TitleTaken.
  if (OrraEvent::findByEventTitle(title)) return Outcome::TitleTaken;
  checkTables();
  return renameRecord(OrraEvent::findByPK(key), title);
}

EventProjectManager::Outcome EventProjectManager::renameProject(int key, const QString& title) {
  std::lock_guard hold(StoredRecord::storeLock());
  if (OrraProject::findByProjectTitle(title)) return Outcome::TitleTaken;
  checkTables();
  return renameRecord(OrraProject::findByPK(key), title);
}

EventProjectManager::Outcome EventProjectManager::moveMediaToEvent(int sourceEventKey, int targetEventKey,
                                                                 const QList<int>& mediaKeys) {
  // Media and events are looked up before any lock. Tables are checked before any transaction
  // begins.
  OrraEvent::MediaList media = mediaOf(mediaKeys);
  auto from = OrraEvent::findByPK(sourceEventKey);
  auto to = OrraEvent::findByPK(targetEventKey);
  if (!from || !to) return Outcome::NotFound;
  checkTables();
  systemLog(" Performing move of %d items from <%s> event to <%s> event \n", int(media.size()),
            qPrintable(from->title()), qPrintable(to->title()));
  for (const auto& m : media) {
    const QString toFolder = to->baseLocation();
    const QString fromFolder = from->baseLocation();
    QString src, dst;
    if (!toFolder.isNull() && toFolder != fromFolder) {
      // Only the file-name part of the media's fileName is used, joined to each event's folder.
      // Example: "/x/IMG_1.jpg" moves from <from>/IMG_1.jpg to <to>/IMG_1.jpg.
      const QString name = QFileInfo(m->fileName()).fileName();
      src = fromFolder + '/' + name;
      dst = toFolder + '/' + name;
      systemLog("srcFileName <%s>  destFileName <%s>\n", qPrintable(src), qPrintable(dst));
      // Outside the store lock: between file systems a rename copies. It
      // never replaces an existing file.
      if (!QFile::rename(src, dst)) return Outcome::FileNotMoved;
    } else {
      systemLog("NOT MOVING  srcFileName <%s>  destFileName <%s>\n", qPrintable(fromFolder), qPrintable(toFolder));
    }
    bool saved;
    {
      std::lock_guard hold(StoredRecord::storeLock());
      const QVariant eventId = m->eventId();
      // Snapshots of both events, taken before the transaction, are what restore puts back in
      // memory if it fails.
      const EventFields fromBefore(from), toBefore(to);
      // Both events are saved with each media: one left empty is not saved
      // by its refresh.
      saved = StoredRecord::inTransaction([&] {
        // The media's event key changes first, so its saved row points at the target.
        m->setEventId(to->orraEventId());
        return m->save() && from->removeMediaItem(m, false) && to->addMediaItem(m, true) && from->save() &&
               to->save();
      });
      if (!saved) {
        m->setEventId(eventId);
        fromBefore.restore();
        toBefore.restore();
      }
    }
    if (!saved) {
      // The file moves back only if it was moved above. A failed move back is logged, and the
      // outcome stays NotSaved.
      if (!dst.isEmpty() && !QFile::rename(dst, src)) {
        systemLog("Cannot move <%s> back to <%s>\n", qPrintable(dst), qPrintable(src));
      }
      return Outcome::NotSaved;
    }
    systemLog(" moveSuccess\n");
  }
  return Outcome::Done;
}

// The source is only looked up to refuse a missing one and to log its title. The media come from
// mediaKeys and are not removed from the source.
EventProjectManager::Outcome EventProjectManager::addMediaToProject(bool fromEvent, int sourceKey,
                                                                  int targetProjectKey, const QList<int>& mediaKeys) {
  OrraEvent::MediaList media = mediaOf(mediaKeys);
  auto project = OrraProject::findByPK(targetProjectKey);
  if (fromEvent) {
    auto from = OrraEvent::findByPK(sourceKey);
    if (!from || !project) {
      systemLog(" dropSuccess = FALSE\n");
      return Outcome::NotFound;
    }
    systemLog(" Performing dragndrop of %d items from <%s> event to <%s> project \n", int(media.size()),
              qPrintable(from->title()), qPrintable(project->title()));
  } else {
    auto from = OrraProject::findByPK(sourceKey);
    if (!from || !project) return Outcome::NotFound;
    systemLog(" Performing dragndrop of %d items from <%s> project to <%s> project \n", int(media.size()),
              qPrintable(from->title()), qPrintable(project->title()));
  }
  checkTables();
  // The tables are checked before the lock is taken and before the transaction begins.
  std::lock_guard hold(StoredRecord::storeLock());
  const auto medialist = project->medialist();
  const QVariant poster = project->posterThumbnailId();
  if (!StoredRecord::inTransaction([&] { return project->addMedia(media) && project->save(); })) {
    // On failure, the media list and poster id taken above are put back, so the in-memory project
    // matches its row.
    project->setMedialist(medialist);
    project->setPosterThumbnailId(poster);
    return Outcome::NotSaved;
  }
  return Outcome::Done;
}
