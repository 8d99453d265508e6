// Projects: user-ordered selections of media from any events.
#include "src/project/src/records/OrraProject.h"

#include "platform/foundation/SystemLog.h"
#include "src/project/src/base/ModelNotifications.h"
#include "src/project/src/base/OrraObjectActionType.h"
#include "src/project/src/store/RecordFields.h"

// The observer captures only a weak pointer, so the notification center never keeps a project
// alive; once the project is gone, later notifications do nothing, and the destructor removes the
// observer.
std::shared_ptr<OrraProject> OrraProject::create() {
  auto project = std::make_shared<OrraProject>();
  std::weak_ptr<OrraProject> weak = project;
  project->observer_ = NotificationCenter::defaultCenter().addObserver(
      OrraObjectUpdateNotification, [weak](const Notification& n) {
        if (auto p = weak.lock()) p->updateObject(n);
      });
  return project;
}

OrraProject::~OrraProject() {
  if (observer_) NotificationCenter::defaultCenter().removeObserver(observer_);
}

// Maps each column name to its member; the factory lambda goes through create(), so projects made
// from it observe updates too.
const RecordClass& OrraProject::staticClass() {
  // Declared in the column order of libraries already in use.
  static const RecordClass cls(QStringLiteral("OrraProject"), &StoredRecord::staticClass(),
                               [] { return create(); },
                               {
                                   RecordFields::field("title", &OrraProject::title_),
                                   RecordFields::field("posterThumbnailId", &OrraProject::posterThumbnailId_),
                                   RecordFields::field("dateCreated", &OrraProject::dateCreated_),
                                   RecordFields::field("description", &OrraProject::description_),
                                   RecordFields::field("medialist", &OrraProject::medialist_),
                               });
  return cls;
}

QVariant OrraProject::orraProjectId() {
  std::lock_guard guard(fieldLock());
  // An id that is missing or still -1 is read again from pk() under the field lock; any other
  // value stays cached.
  if (!orraProjectId_.isValid() || orraProjectId_.toInt() == -1) orraProjectId_ = QVariant(qint64(pk()));
  return orraProjectId_;
}

// Appends in the given order and skips null entries and any pk already listed, including repeats
// within the argument. The poster is set only by the item that brings the size to 1: adding [a, b]
// to an empty project gives a's poster, and adding to a non-empty list leaves the poster alone.
// Always true.
bool OrraProject::addMedia(const MediaList& media) {
  std::optional<MediaList> list = medialist();
  if (!list) list = MediaList();
  for (const auto& m : media) {
    if (!m || listHas(*list, m->pk())) continue;
    list->append(m);
    if (list->size() == 1) setPosterThumbnailId(posterIdOf(m));
  }
  setMedialist(list);
  return true;
}

bool OrraProject::removeMediaItem(const std::shared_ptr<OrraMedia>& media) {
  if (!media) return true;
  removeMedia({media});
  return true;
}

bool OrraProject::removeMedia(const MediaList& media) {
  std::optional<MediaList> list = medialist();
  if (!list) return false;
  qsizetype before = list->size();
  // Matches by pk, so a different object for the same stored media is also removed; null entries
  // stay.
  list->removeIf([&](const auto& m) {
    if (!m || !listHas(media, m->pk())) return false;
    systemLog("Removing media item <%d> from project\n", m->pk());
    return true;
  });
  if (list->size() == before) return false;
  setMedialist(list);
  // Runs only after something was removed, and gets the items that remain.
  followFirstPoster(*list);
  return true;
}

bool OrraProject::deleteMediaForProject(const MediaList& media) {
  // When removeMedia matched nothing, save() is skipped and the result is true.
  return !removeMedia(media) || save();
}

bool OrraProject::doesProjectTitleExist(const QString& title) {
  if (title.isEmpty()) return false;
  return countByCriteria("WHERE title = ?1 COLLATE NOCASE", {title}) > 0;
}

std::shared_ptr<OrraProject> OrraProject::findByProjectTitle(const QString& title) {
  if (title.isEmpty()) return nullptr;
  return findFirstByCriteria("WHERE title = ?1 COLLATE NOCASE", {title});
}

bool OrraProject::isValid(const std::shared_ptr<StoredRecord>& object, int actionType) {
  auto project = std::dynamic_pointer_cast<OrraProject>(object);
  if (!project) return false;
  // Only title and description edits count, and only from a project whose id equals this one's.
  // Every other type or object is refused.
  if (actionType != INFO_ORRA_PROJECT_TITLE_UPDATE && actionType != INFO_ORRA_PROJECT_DESCRIPTION_UPDATE) {
    return false;
  }
  return project->orraProjectId().toInt() == orraProjectId().toInt();
}

void OrraProject::updateObject(const Notification& notification) {
  // Every project's observer receives each notification; isValid lets only the matching project go
  // on.
  auto object = notification.userInfo.value(kTheOrraObjectKey).value<std::shared_ptr<StoredRecord>>();
  int type = notification.userInfo.value(kActionTypeKey).toInt();
  if (!isValid(object, type)) return;
  auto source = std::static_pointer_cast<OrraProject>(object);
  QVariant textValue = notification.userInfo.value(kTheTextKey);
  if (!textValue.isValid()) return;
  QString text = textValue.toString();
  // A text that is already some project's title, ignoring case, is dropped, whether it was meant
  // for the title or for the description.
  if (findByProjectTitle(text)) return;
  // The stored row is fetched by the source's id and passed to storeText along with the source;
  // with no such row, nothing happens.
  std::shared_ptr<OrraProject> stored = findByPK(source->orraProjectId().toInt());
  if (!stored) return;
  storeText(stored, object, type, text,
            {INFO_ORRA_PROJECT_TITLE_UPDATE, INFO_ORRA_PROJECT_DESCRIPTION_UPDATE,
             " Sending PROJECT OrraTreeBrowserUpdateNotification\n"});
}

// A null dateCreated prints as (null). Reading the id through orraProjectId() can fill the cached
// id.
QString OrraProject::toString() {
  return QString(" %1: %2 \n").arg("OrraProject", "toString") +
         QString("orraProjectId <%1>\n description <%2>\n dateCreated <%3> title <%4> posterThumbnailId <%5>\n ")
             .arg(orraProjectId().toString(), description(),
                  dateCreated().isValid() ? dateCreated().toString(Qt::ISODate) : QStringLiteral("(null)"), title(),
                  posterThumbnailId().toString()) +
         QString("medialist numItems <%1>\n ").arg(numberofMedia());
}
