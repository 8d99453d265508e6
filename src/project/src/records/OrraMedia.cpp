// Media items of the library: clips, pictures and sounds, and their edits.
#include "src/project/src/records/OrraMedia.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/foundation/SystemLog.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/base/ModelNotifications.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/base/OrraObjectActionType.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/store/RecordFields.h"
#include "src/project/src/records/SourceListSelection.h"

namespace {

// A process-wide counter that starts at 0 in each run; being atomic, concurrent imageUID() calls
// get distinct numbers.
std::atomic<qint64> gNextImageUID{0};

// Sample aspect ratios of the H.264 aspect_ratio_idc codes 1 to 16.
constexpr int kSampleAspect[17][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                      {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                      {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};
// The H.264 Extended_SAR code, for which the ratio is carried as explicit width and height instead
// of a table entry.
constexpr int kExtendedSAR = 255;

// A null record becomes an invalid QVariant instead of one holding a null pointer.
QVariant recordVariant(const std::shared_ptr<StoredRecord>& record) {
  return record ? QVariant::fromValue(record) : QVariant();
}

}  // namespace

// Media built here observe update notifications; ones made with the default constructor do not.
std::shared_ptr<OrraMedia> OrraMedia::create() {
  auto media = std::make_shared<OrraMedia>();
  media->observeUpdates(media);
  return media;
}

// Capturing a weak pointer lets a media that has been destroyed ignore notifications, and the
// token is kept for the destructor.
void OrraMedia::observeUpdates(const std::shared_ptr<OrraMedia>& self) {
  std::weak_ptr<OrraMedia> weak = self;
  observer_ = NotificationCenter::defaultCenter().addObserver(OrraObjectUpdateNotification,
                                                              [weak](const Notification& n) {
                                                                if (auto media = weak.lock()) media->updateObject(n);
                                                              });
}

OrraMedia::~OrraMedia() {
  if (observer_) NotificationCenter::defaultCenter().removeObserver(observer_);
}

// The factory goes through create(), so media loaded from the store also observe updates.
const RecordClass& OrraMedia::staticClass() {
  // Declared in the column order of libraries already in use.
  static RecordClass cls(QStringLiteral("OrraMedia"), &StoredRecord::staticClass(), [] { return create(); },
                         {
                             RecordFields::field("eventId", &OrraMedia::eventId_),
                             RecordFields::field("audioType", &OrraMedia::audioType_),
                             RecordFields::field("imageType", &OrraMedia::imageType_),
                             RecordFields::field("resolutionY", &OrraMedia::resolutionY_),
                             RecordFields::field("resolutionX", &OrraMedia::resolutionX_),
                             RecordFields::field("videoCodec", &OrraMedia::videoCodec_),
                             RecordFields::field("thumbnailDensity", &OrraMedia::thumbnailDensity_),
                             RecordFields::field("interlaced", &OrraMedia::interlaced_),
                             RecordFields::field("fps", &OrraMedia::fps_),
                             RecordFields::field("duration", &OrraMedia::duration_),
                             RecordFields::field("audioCodec", &OrraMedia::audioCodec_),
                             RecordFields::field("title", &OrraMedia::title_),
                             RecordFields::field("orraThumbnail", &OrraMedia::orraThumbnail_),
                             RecordFields::field("mediaType", &OrraMedia::mediaType_),
                             RecordFields::field("fileSize", &OrraMedia::fileSize_),
                             RecordFields::field("fileName", &OrraMedia::fileName_),
                             RecordFields::field("description", &OrraMedia::description_),
                             RecordFields::field("dateMetaData", &OrraMedia::dateMetaData_),
                             RecordFields::field("dateFilesystem", &OrraMedia::dateFilesystem_),
                             RecordFields::field("dateAdded", &OrraMedia::dateAdded_),
                             // Added later: older libraries get the column when first opened.
                             RecordFields::field("sourcePath", &OrraMedia::sourcePath_),
                         });
  // A static initializer runs the lambda once, on the first call only, and C++ makes that
  // initialization thread-safe.
  static const bool configured = [] {
    // Media are saved by the code that gathers and imports them, never as
    // part of an event's or project's list.
    cls.setSavedWithOwner(false);
    return true;
  }();
  (void)configured;
  return cls;
}

// A new event id invalidates the cached full path, which fullFileName() then rebuilds through
// reload().
void OrraMedia::setEventId(const QVariant& v) {
  std::lock_guard guard(fieldLock());
  eventId_ = v;
  fullFileName_.clear();
}

// The event is held weakly, so the media does not keep it alive; the cached path is cleared
// because it depends on the event's location.
void OrraMedia::setOrraEvent(const std::shared_ptr<OrraEvent>& event) {
  std::lock_guard guard(fieldLock());
  orraEvent_ = event;
  fullFileName_.clear();
}

// An id that is unset or -1 is refreshed from pk() and cached, so it follows pk() while that is
// -1.
QVariant OrraMedia::orraMediaId() {
  std::lock_guard guard(fieldLock());
  if (!orraMediaId_.isValid() || orraMediaId_.toInt() == -1) orraMediaId_ = QVariant(qint64(pk()));
  return orraMediaId_;
}

// Uses the cached event while it is alive, otherwise looks it up by eventId() and caches the
// result, even a null one. The lock is released during the store lookup, and an invalid id returns
// null without touching the cache.
std::shared_ptr<OrraEvent> OrraMedia::orraEvent() {
  std::shared_ptr<OrraEvent> event;
  {
    std::lock_guard guard(fieldLock());
    event = orraEvent_.lock();
  }
  if (event) return event;
  QVariant id = eventId();
  if (!id.isValid()) return nullptr;
  event = OrraEvent::findByPK(id.toInt());
  std::lock_guard guard(fieldLock());
  orraEvent_ = event;
  return event;
}

// Keeps the cached event unless it is gone or its id differs from eventId(); otherwise it loads
// the event by eventId(). Internal events give a path in the library area keyed by the event id,
// and external ones give base location plus '/' plus fileName, e.g. "/media/clips" and "a.mov"
// give "/media/clips/a.mov". With no event nothing is cached.
void OrraMedia::reload() {
  std::shared_ptr<OrraEvent> event;
  {
    std::lock_guard guard(fieldLock());
    event = orraEvent_.lock();
  }
  QVariant id = eventId();
  if (!event || (id.isValid() && event->orraEventId().toInt() != id.toInt())) {
    event = id.isValid() ? OrraEvent::findByPK(id.toInt()) : nullptr;
  }
  if (!event) return;
  QString path = event->isInternal() ? LibraryPaths::addLibraryBaseArea(fileName(), id)
                                     : event->baseLocation() + '/' + fileName();
  std::lock_guard guard(fieldLock());
  orraEvent_ = event;
  fullFileName_ = path;
}

// Built lazily. When no event can be found the path stays empty, and every later call tries
// reload() again.
QString OrraMedia::fullFileName() {
  QString path = field(fullFileName_);
  if (path.isEmpty()) {
    reload();
    path = field(fullFileName_);
  }
  return path;
}

bool OrraMedia::isOnline() {
  QString path = fullFileName();
  if (!path.isEmpty() && QFileInfo::exists(path)) return true;
  // For a media still at pk -1, fileName() itself is tested as a path.
  if (pk() == -1 && !fileName().isEmpty()) return QFileInfo::exists(fileName());
  return false;
}

// A null info is ignored. Otherwise the struct is copied bytewise into storage that is allocated
// on the first call and reused afterwards.
void OrraMedia::setVideoInfo(const VDVideoInfo* info) {
  if (!info) return;
  std::lock_guard guard(fieldLock());
  if (!videoInfo_) videoInfo_ = std::make_unique<VDVideoInfo>();
  std::memcpy(videoInfo_.get(), info, sizeof(VDVideoInfo));
}

// Never returns null: without stored info it returns a zeroed static object.
const VDVideoInfo* OrraMedia::getVideoInfo() const {
  static const VDVideoInfo empty{};
  std::lock_guard guard(fieldLock());
  return videoInfo_ ? videoInfo_.get() : &empty;
}

// Gives midnight of the file date's local day, so a 14:30 time becomes 00:00 of that same day; an
// invalid date stays invalid.
QDateTime OrraMedia::simpleDateFilesystem() const {
  QDateTime date = dateFilesystem();
  if (!date.isValid()) return date;
  return QDateTime(date.toLocalTime().date(), QTime(0, 0));
}

// Caps the width at 270, e.g. 1920 gives 270 and 180 stays 180.
int OrraMedia::determineThumbnailWidth() const {
  int x = resolutionX().toInt();
  return x > 269 ? 270 : x;
}

// Gives the thumbnail height for the displayed aspect. Heights of 1080 and above, missing sizes,
// reserved codes, or a ratio outside 0.25 to 4 all give 152. Example: 720x576 with code 2 (12:11)
// gives ratio 8640/6336, about 1.364, so the height is 270 / 1.364 = 198.
int OrraMedia::determineThumbnailHeight() const {
  int y = resolutionY().toInt();
  if (y >= 1080) return 152;
  int x = resolutionX().toInt();
  // The sample aspect ratio as a fraction: from the record's fields, or from
  // the table of codes when only the code is set.
  double sarW = 1, sarH = 1;
  {
    std::lock_guard guard(fieldLock());
    static const VDVideoInfo empty{};
    // Only the first codec entry is examined.
    const VDCodecInfo& video = (videoInfo_ ? *videoInfo_ : empty).codecs[0];
    // Explicit width and height win over the code, and code 0 or 255 with no explicit values
    // leaves the ratio at 1:1.
    if (video.aspect_ratio_width != 0 && video.aspect_ratio_height != 0) {
      sarW = video.aspect_ratio_width;
      sarH = video.aspect_ratio_height;
    } else if (video.aspect_ratio_idc >= 1 && video.aspect_ratio_idc <= 16) {
      sarW = kSampleAspect[video.aspect_ratio_idc][0];
      sarH = kSampleAspect[video.aspect_ratio_idc][1];
    } else if (video.aspect_ratio_idc != 0 && video.aspect_ratio_idc != kExtendedSAR) {
      return 152;  // a reserved code
    }
  }
  if (x <= 0 || y <= 0 || sarW <= 0 || sarH <= 0) return 152;
  double ratio = (static_cast<double>(x) * sarW) / (static_cast<double>(y) * sarH);
  if (!std::isfinite(ratio) || ratio < 0.25 || ratio > 4.0) return 152;
  // The cast truncates toward zero.
  return static_cast<int>(determineThumbnailWidth() / ratio);
}

// Assigned once per media and then kept; the counter restarts in each run, so the same media can
// get a different UID after a relaunch.
QString OrraMedia::imageUID() {
  std::lock_guard guard(fieldLock());
  if (mainImageUID_.isEmpty()) mainImageUID_ = QString::number(gNextImageUID++);
  return mainImageUID_;
}

// Only a null title becomes "Untitled"; an empty but non-null title is returned as it is.
QString OrraMedia::imageTitle() const {
  QString t = title();
  return t.isNull() ? QStringLiteral("Untitled") : t;
}

// Computed once from fileSize_ and cached, so a later size change does not show. Above 1048576 KB
// the size prints in GB with two decimals, above 1024 KB in MB with one, and otherwise in whole
// KB. Example: 5242880 bytes is 5120 KB, which prints "5.0 MB".
QString OrraMedia::imageSubtitle() {
  std::lock_guard guard(fieldLock());
  if (subtitle_.isEmpty()) {
    float k = static_cast<float>(fileSize_.toDouble()) / 1024.0f;
    char text[64];
    if (k > 1048576.0f) {
      std::snprintf(text, sizeof(text), "%.2f GB", static_cast<double>(k / 1048576.0f));
    } else if (k > 1024.0f) {
      std::snprintf(text, sizeof(text), "%.1f MB", static_cast<double>(k / 1024.0f));
    } else {
      std::snprintf(text, sizeof(text), "%.0f KB", static_cast<double>(k));
    }
    subtitle_ = QString::fromLatin1(text);
  }
  return subtitle_;
}

// Without a thumbnail nothing happens: the result is true, the filmstrip folder stays and no
// notification is posted. The result reflects only the deletion of the thumbnail's row, not the
// folder removal.
bool OrraMedia::deleteMedia() {
  std::shared_ptr<OrraThumbnail> thumbnail = orraThumbnail();
  if (!thumbnail) return true;
  thumbnail->deleteIt();
  bool deleted = thumbnail->deleteObject();
  QString folder = LibraryPaths::filmstripAreaForMedia(orraMediaId());
  if (!folder.isEmpty()) {
    bool removed = QDir(folder).removeRecursively();
    systemLog("Deleting filmstrip <%s> ... Success ? %s \n", qPrintable(folder), removed ? "YES" : "NO");
  }
  NotificationCenter::defaultCenter().post(OrraMediaChangedNotification);
  return deleted;
}

// Every media observes the same notification, so this keeps only OrraMedia objects carrying a
// media action type whose id equals this media's.
bool OrraMedia::isValid(const std::shared_ptr<StoredRecord>& object, int actionType) {
  auto media = std::dynamic_pointer_cast<OrraMedia>(object);
  if (!media) return false;
  if (actionType != INFO_ORRA_MEDIA_TITLE_UPDATE && actionType != INFO_ORRA_MEDIA_DATE_UPDATE &&
      actionType != INFO_ORRA_MEDIA_DESCRIPTION_UPDATE) {
    return false;
  }
  return media->orraMediaId().toInt() == orraMediaId().toInt();
}

// The edit goes to a copy loaded by id. A title or description changes only when the text differs,
// and a date is parsed from the locale's short format. A date change posts event notifications in
// the Event view and tree notifications in the Project view, while a title change always posts
// tree notifications. A description change posts only the final media-changed notification.
void OrraMedia::updateObject(const Notification& notification) {
  auto object = notification.userInfo.value(kTheOrraObjectKey).value<std::shared_ptr<StoredRecord>>();
  int type = notification.userInfo.value(kActionTypeKey).toInt();
  if (!isValid(object, type)) return;
  auto source = std::static_pointer_cast<OrraMedia>(object);
  QVariant textValue = notification.userInfo.value(kTheTextKey);
  std::shared_ptr<OrraMedia> stored = findByPK(source->orraMediaId().toInt());
  if (!textValue.isValid() || !stored) return;
  QString text = textValue.toString();
  // The selection is read up front because it decides which views are notified after the save.
  SourceListSelection::Node node = SourceListSelection::current();
  const QString oldTitle = stored->title(), oldDescription = stored->description();
  const QDateTime oldDate = stored->dateFilesystem();

  bool tree = false, event = false;
  if (type == INFO_ORRA_MEDIA_TITLE_UPDATE && stored->title() != text) {
    stored->setTitle(text);
    tree = true;
  } else if (type == INFO_ORRA_MEDIA_DESCRIPTION_UPDATE && stored->description() != text) {
    stored->setDescription(text);
  } else if (type == INFO_ORRA_MEDIA_DATE_UPDATE) {
    QLocale locale;
    QDate day = locale.toDate(text, QLocale::ShortFormat);
    // A two-digit year reads as 19yy; dates of clips are recent.
    if (day.isValid() && day.year() < 1950 && !locale.dateFormat(QLocale::ShortFormat).contains("yyyy")) {
      day = day.addYears(100);
    }
    // A text that is no date leaves the stored date alone.
    if (!day.isValid()) return;
    // The time of day is dropped, and the date is stored at midnight.
    stored->setDateFilesystem(QDateTime(day, QTime(0, 0)));
    if (node.kind == "Event") event = true;
    if (node.kind == "Project") tree = true;
  }
  if (!stored->save()) {
    // Not stored (the store has told the user): nothing changes, nothing is announced.
    stored->setTitle(oldTitle);
    stored->setDescription(oldDescription);
    stored->setDateFilesystem(oldDate);
    return;
  }
  // Title and description are mirrored into this object, but a new date is not.
  if (type == INFO_ORRA_MEDIA_TITLE_UPDATE) setTitle(text);
  if (type == INFO_ORRA_MEDIA_DESCRIPTION_UPDATE) setDescription(text);
  systemLog("eventNotify %s treeNotify %s \n", event ? "Y" : "N", tree ? "Y" : "N");

  NotificationCenter& center = NotificationCenter::defaultCenter();
  if (event) {
    // The owner is looked up by this media's eventId(). If none is found the notification carries
    // an invalid object, which OrraEvent::isValid rejects.
    std::shared_ptr<OrraEvent> owner = OrraEvent::findByPK(eventId().toInt());
    center.post(OrraObjectUpdateNotification, QVariant(),
                {{kTheOrraObjectKey, recordVariant(owner)}, {kActionTypeKey, INFO_ORRA_EVENT_DATE_UPDATE}});
    center.post(KestraniImageBrowserSelectedNotification);
  }
  if (tree) {
    // The first notification carries the new text; the second asks for a list update and, when a
    // project is selected, carries that project's current media list.
    QVariantMap first{{kTheOrraObjectKey, recordVariant(object)}, {kTheTextKey, text}, {kActionTypeKey, type}};
    center.post(OrraTreeBrowserUpdateNotification, QVariant(), first);
    QVariantMap second{{kTheOrraObjectKey, recordVariant(object)},
                       {kTheTextKey, text},
                       {kActionTypeKey, INFO_ORRA_MEDIA_LIST_UPDATE}};
    if (node.kind == "Project" && node.orraId.isValid()) {
      if (auto project = OrraProject::findByPK(node.orraId.toInt())) {
        second.insert(kMediaListKey, QVariant::fromValue(project->medialist().value_or(QList<std::shared_ptr<OrraMedia>>())));
      }
    }
    center.post(OrraTreeBrowserUpdateNotification, QVariant(), second);
  }
  center.post(OrraMediaChangedNotification);
}

// A debug string; the placeholders %1 and %4 appear twice, so description and mediaType each print
// twice.
QString OrraMedia::toString() {
  QString mediaId = orraMediaId().toString();
  auto date = [](const QDateTime& d) { return d.isValid() ? d.toString(Qt::ISODate) : QStringLiteral("(null)"); };
  return QString(" %1: %2 \n ").arg("OrraMedia", "toString") +
         QString("pk %1 orraMediaId <%2>\n dateAdded <%3>\n dateMetaData <%4> dateFilesystem <%5>\n ")
             .arg(QString::number(pk()), mediaId, date(dateAdded()), date(dateMetaData()), date(dateFilesystem())) +
         QString("description <%1>\n fileName <%2>\n fileSize <%3>\n mediaType <%4> title <%5>\n description <%1>\n "
                 "mediaType <%4> \n")
             .arg(description(), fileName(), fileSize().toString(), mediaType().toString(), title()) +
         QString("audioCodec <%1>\n duration <%2>\n fps <%3> interlaced <%4>\n thumbnailDensity <%5>\n videoCodec <%6> ")
             .arg(audioCodec(), duration().toString(), fps().toString(), interlaced().toString(),
                  thumbnailDensity().toString(), videoCodec());
}
