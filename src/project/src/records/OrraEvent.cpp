// Events: media of one import, their date range, poster and folder.
#include "src/project/src/records/OrraEvent.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "platform/foundation/SystemLog.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/base/ModelNotifications.h"
#include "src/project/src/base/OrraObjectActionType.h"
#include "src/project/src/store/RecordFields.h"

// The observer captures only a weak pointer, so a notification arriving after the event is gone
// does nothing. The token is kept so the destructor can unsubscribe.
std::shared_ptr<OrraEvent> OrraEvent::create() {
  auto event = std::make_shared<OrraEvent>();
  std::weak_ptr<OrraEvent> weak = event;
  event->observer_ = NotificationCenter::defaultCenter().addObserver(
      OrraObjectUpdateNotification, [weak](const Notification& n) {
        if (auto e = weak.lock()) e->updateObject(n);
      });
  return event;
}

// Unsubscribing here stops the center from calling into an event that is being destroyed.
OrraEvent::~OrraEvent() {
  if (observer_) NotificationCenter::defaultCenter().removeObserver(observer_);
}

// Built once on first call. The factory goes through create(), so events loaded from the store
// also observe updates, and each entry ties a column name to a member.
const RecordClass& OrraEvent::staticClass() {
  // Declared in the column order of libraries already in use.
  static const RecordClass cls(QStringLiteral("OrraEvent"), &StoredRecord::staticClass(), [] { return create(); },
                               {
                                   RecordFields::field("externalBaseLocation", &OrraEvent::externalBaseLocation_),
                                   RecordFields::field("internal", &OrraEvent::internal_),
                                   RecordFields::field("title", &OrraEvent::title_),
                                   RecordFields::field("posterThumbnailId", &OrraEvent::posterThumbnailId_),
                                   RecordFields::field("description", &OrraEvent::description_),
                                   RecordFields::field("dateTo", &OrraEvent::dateTo_),
                                   RecordFields::field("dateFrom", &OrraEvent::dateFrom_),
                                   RecordFields::field("dateCreated", &OrraEvent::dateCreated_),
                                   RecordFields::field("medialist", &OrraEvent::medialist_),
                               });
  return cls;
}

// An id that is unset or -1 is replaced by pk() and cached under the field lock; a cached -1 is
// read again on the next call, so the id follows pk() until pk() returns something else.
QVariant OrraEvent::orraEventId() {
  std::lock_guard guard(fieldLock());
  if (!orraEventId_.isValid() || orraEventId_.toInt() == -1) orraEventId_ = QVariant(qint64(pk()));
  return orraEventId_;
}

// An absent list is treated as empty, which clears the poster; otherwise the first media's poster
// is used when it has one.
void OrraEvent::redoPoster() { followFirstPoster(medialist().value_or(MediaList())); }

// A null media is a no-op that reports success. The first media added to an empty list sets the
// poster even when it has no thumbnail, which stores an invalid id. With updateEvent true the
// result is refreshEvent's save result.
bool OrraEvent::addMediaItem(const std::shared_ptr<OrraMedia>& media, bool updateEvent) {
  if (!media) return true;
  {
    std::optional<MediaList> list = medialist();
    if (!list) list = MediaList();
    // Matching is by pk, so a second unsaved media is dropped as a duplicate of the first.
    if (!listHas(*list, media->pk())) {
      list->append(media);
      if (list->size() == 1) setPosterThumbnailId(posterIdOf(media));
    }
    setMedialist(list);
  }
  return !updateEvent || refreshEvent(self());
}

// A bulk add that skips nulls and pks already listed, including pks repeated within media itself,
// because each append is seen by the later checks. It leaves the poster, dates and store untouched
// and always returns true.
bool OrraEvent::addMedia(const MediaList& media) {
  systemLog(" %s: %s\n", "OrraEvent", "addMedia:");
  std::optional<MediaList> list = medialist();
  if (!list) list = MediaList();
  for (const auto& m : media) {
    if (m && !listHas(*list, m->pk())) list->append(m);
  }
  setMedialist(list);
  return true;
}

// Returns true without saving when event is null or its list is absent or empty. The sort is
// stable, so media with equal file dates keep their insertion order. Example: file dates 3, 1, 2
// give the list 1, 2, 3, with dateFrom 1 and dateTo 3.
bool OrraEvent::refreshEvent(const std::shared_ptr<OrraEvent>& event) {
  if (!event) return true;
  std::optional<MediaList> list = event->medialist();
  if (!list || list->isEmpty()) return true;
  std::stable_sort(list->begin(), list->end(), [](const auto& a, const auto& b) {
    return a->dateFilesystem() < b->dateFilesystem();
  });
  event->setMedialist(list);
  setDateFrom(list->first()->dateFilesystem());
  setDateTo(list->last()->dateFilesystem());
  redoPoster();
  bool saved = save();
  setMedialist(list);
  // The sorted list is announced whether or not the save succeeded.
  NotificationCenter::defaultCenter().post(
      OrraTreeBrowserUpdateNotification, QVariant(),
      {{kMediaListKey, QVariant::fromValue(*list)}, {kActionTypeKey, INFO_ORRA_MEDIA_LIST_UPDATE}});
  return saved;
}

// Removes every entry whose pk matches media's pk and can first delete each match's thumbnail data
// and stored row. When nothing matches, the list is left as it is and no refresh or save happens.
bool OrraEvent::removeMediaItem(const std::shared_ptr<OrraMedia>& media, bool doDelete) {
  if (!media) return true;
  std::optional<MediaList> list = medialist();
  if (!list) return true;
  MediaList matched;
  for (const auto& m : *list) {
    if (m && m->pk() == media->pk()) matched.append(m);
  }
  bool ok = true;
  if (doDelete) {
    for (const auto& m : matched) {
      // The call comes before && ok, so an earlier failure never short-circuits a later deletion;
      // ok only records that some step failed.
      ok = m->deleteMedia() && ok;
      ok = m->deleteObject() && ok;
    }
  }
  if (!matched.isEmpty()) {
    list->removeIf([&](const auto& m) { return m && m->pk() == media->pk(); });
    setMedialist(list);
    ok = refreshEvent(self()) && ok;
  }
  return ok;
}

// Drops listed media whose pk appears in media, but keeps null entries. The poster, dates and
// store are not touched, and it always returns true.
bool OrraEvent::removeMedia(const MediaList& media) {
  std::optional<MediaList> list = medialist();
  if (!list) return true;
  list->removeIf([&](const auto& m) { return m && listHas(media, m->pk()); });
  setMedialist(list);
  return true;
}

// setOrraEvent also clears each media's cached full path, so the next fullFileName() rebuilds it
// from this event's location.
void OrraEvent::reloadMedia() {
  std::optional<MediaList> list = medialist();
  if (!list) return;
  for (const auto& m : *list) {
    if (m) m->setOrraEvent(self());
  }
}

// Each media's thumbnail data and row are deleted, then the event's record is deleted with
// cascade. A failure does not stop the remaining deletions; the result is true only if all of them
// succeeded.
bool OrraEvent::deleteEvent() {
  std::optional<MediaList> list = medialist();
  bool ok = true;
  if (list) {
    for (const auto& m : *list) {
      if (!m) continue;
      systemLog("DeleteEvent media <%s> \n", qPrintable(m->orraMediaId().toString()));
      ok = m->deleteMedia() && ok;
      ok = m->deleteObject() && ok;
    }
  }
  return deleteObjectCascade(true) && ok;
}

// Removes only the filmstrip folders on disk. The records and thumbnails stay, and a media without
// a folder is skipped.
void OrraEvent::deleteFilmstripMedia() {
  std::optional<MediaList> list = medialist();
  if (!list) return;
  for (const auto& m : *list) {
    if (!m) continue;
    systemLog("deleteFilmstripMedia for orraMediaId <%s> \n", qPrintable(m->orraMediaId().toString()));
    QString folder = LibraryPaths::filmstripAreaForMedia(m->orraMediaId());
    if (QFileInfo(folder).isDir()) QDir(folder).removeRecursively();
  }
}

// A missing or non-numeric fileSize converts to 0, and an absent list gives 0.
quint64 OrraEvent::totalMediaSize() const {
  quint64 total = 0;
  std::optional<MediaList> list = medialist();
  if (list) {
    for (const auto& m : *list) {
      if (m) total += m->fileSize().toULongLong();
    }
  }
  return total;
}

// External events return the stored location each time. An internal event's path lies in the
// library area keyed by pk and is computed once under the field lock, then cached.
QString OrraEvent::baseLocation() {
  if (!isInternal()) return externalBaseLocation();
  std::lock_guard guard(fieldLock());
  if (internalBaseLocation_.isEmpty()) {
    internalBaseLocation_ = LibraryPaths::addLibraryBaseArea(QString(), QVariant(qint64(pk())));
  }
  return internalBaseLocation_;
}

// Online means the base location is non-empty and exists on disk; each check is logged either way.
bool OrraEvent::isOnline() {
  QString location = baseLocation();
  if (!location.isEmpty() && QFileInfo::exists(location)) {
    systemLog("Checking availability for baseLocation <%s> ONLINE\n", qPrintable(location));
    return true;
  }
  systemLog("Checking availability for baseLocation <%s> OFFLINE\n", qPrintable(location));
  return false;
}

// An empty title returns false without a query; the title is bound as parameter ?1 rather than
// pasted into the SQL.
bool OrraEvent::doesEventTitleExist(const QString& title) {
  if (title.isEmpty()) return false;
  return countByCriteria("WHERE title = ?1 COLLATE NOCASE", {title}) > 0;
}

// Returns only the first match when several events share a title.
std::shared_ptr<OrraEvent> OrraEvent::findByEventTitle(const QString& title) {
  if (title.isEmpty()) return nullptr;
  return findFirstByCriteria("WHERE title = ?1", {title});
}

// Every event observes the same notification, so this keeps only OrraEvent objects carrying one of
// the three event action types whose id equals this event's.
bool OrraEvent::isValid(const std::shared_ptr<StoredRecord>& object, int actionType) {
  auto event = std::dynamic_pointer_cast<OrraEvent>(object);
  if (!event) return false;
  if (actionType != INFO_ORRA_EVENT_TITLE_UPDATE && actionType != INFO_ORRA_EVENT_DESCRIPTION_UPDATE &&
      actionType != INFO_ORRA_EVENT_DATE_UPDATE) {
    return false;
  }
  return event->orraEventId().toInt() == orraEventId().toInt();
}

// Date updates re-sort through refreshEvent, and only when this event's list is non-empty. Title
// and description updates need the text and the record stored under the source's id; without
// either they are ignored.
void OrraEvent::updateObject(const Notification& notification) {
  auto object = notification.userInfo.value(kTheOrraObjectKey).value<std::shared_ptr<StoredRecord>>();
  int type = notification.userInfo.value(kActionTypeKey).toInt();
  if (!isValid(object, type)) return;
  auto source = std::static_pointer_cast<OrraEvent>(object);
  if (type == INFO_ORRA_EVENT_DATE_UPDATE) {
    std::optional<MediaList> list = medialist();
    if (list && !list->isEmpty()) {
      systemLog("refreshEvent : INFO_ORRA_EVENT_DATE_UPDATE actionObject %s \n", qPrintable(source->toString()));
      refreshEvent(source);
    }
    return;
  }
  QVariant textValue = notification.userInfo.value(kTheTextKey);
  if (!textValue.isValid()) return;
  QString text = textValue.toString();
  // A title (or description) that names another event is refused.
  if (findByEventTitle(text)) return;
  // The change is written to a copy freshly loaded by id; storeText saves it and then mirrors the
  // text into this object.
  std::shared_ptr<OrraEvent> stored = findByPK(source->orraEventId().toInt());
  if (!stored) return;
  storeText(stored, object, type, text,
            {INFO_ORRA_EVENT_TITLE_UPDATE, INFO_ORRA_EVENT_DESCRIPTION_UPDATE,
             " Sending EVENT OrraTreeBrowserUpdateNotification\n"});
}

// A debug string; dates that are unset print as "(null)". Calling baseLocation() here can fill the
// cached internal path.
QString OrraEvent::toString() {
  auto date = [](const QDateTime& d) { return d.isValid() ? d.toString(Qt::ISODate) : QStringLiteral("(null)"); };
  return QString(" %1: %2 \n").arg("OrraEvent", "toString") +
         QString("pk <%1> orraEventId <%2>  dateCreated <%3> dateFrom <%4> dateTo <%5> ")
             .arg(QString::number(pk()), orraEventId().toString(), date(dateCreated()), date(dateFrom()),
                  date(dateTo())) +
         QString("externalBaseLocation <%1> baseLocation <%2> description <%3> title <%4> posterThumbnailId <%5>")
             .arg(externalBaseLocation(), baseLocation(), description(), title(), posterThumbnailId().toString()) +
         QString("medialist numItems <%1> ").arg(numberofMedia());
}
