#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <memory>
#include <optional>

#include "platform/cocoa/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/base/ModelNotifications.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/store/StoredRecord.h"

// What events and projects share: an ordered media list whose first media
// gives the poster, and a title and description that an update notification
// changes in the store. Record supplies medialist(), the poster id, title,
// description and save().
template <class Record>
class MediaListRecord {
 public:
  using MediaList = QList<std::shared_ptr<OrraMedia>>;

  // A media without a poster leaves the record's as it is.
  void setAsPoster(const std::shared_ptr<OrraMedia>& media) {
    QVariant id = posterIdOf(media);
    if (id.isValid()) record().setPosterThumbnailId(id);
  }
  int numberOfMovieItems() const { return countOfType(1); }
  int numberOfImageItems() const { return countOfType(2); }
  int numberOfAudioItems() const { return countOfType(3); }
  int numberofMedia() const {
    std::optional<MediaList> list = record().medialist();
    return list ? static_cast<int>(list->size()) : 0;
  }

 protected:
  // The update notification's action types for this record, and the log
  // line of a renaming announced to the source list.
  struct TextActions {
    int title;
    int description;
    const char* announced;
  };

  static QVariant posterIdOf(const std::shared_ptr<OrraMedia>& media) {
    std::shared_ptr<OrraThumbnail> thumbnail = media ? media->orraThumbnail() : nullptr;
    return thumbnail ? thumbnail->thumbnailId() : QVariant();
  }

  // Unsaved media all have pk -1 and count as the same media.
  static bool listHas(const MediaList& list, int pk) {
    return std::any_of(list.begin(), list.end(), [pk](const auto& m) { return m && m->pk() == pk; });
  }

  // An empty list takes the poster away; a first media without one keeps it.
  void followFirstPoster(const MediaList& list) {
    if (list.isEmpty()) {
      record().setPosterThumbnailId(QVariant());
      return;
    }
    setAsPoster(list.first());
  }

  // Gives the stored record the new title or description and, once saved,
  // this one too; a renaming is announced with the notification's object.
  void storeText(const std::shared_ptr<Record>& stored, const std::shared_ptr<StoredRecord>& object, int type,
                 const QString& text, const TextActions& actions) {
    const QString oldTitle = stored->title(), oldDescription = stored->description();
    bool titleChanged = false;
    if (type == actions.title && stored->title() != text) {
      stored->setTitle(text);
      titleChanged = true;
    }
    if (type == actions.description && stored->description() != text) stored->setDescription(text);
    if (!stored->save()) {
      // Not stored (the store has told the user): nothing changes, nothing is announced.
      stored->setTitle(oldTitle);
      stored->setDescription(oldDescription);
      return;
    }
    if (titleChanged) {
      systemLog("%s", actions.announced);
      NotificationCenter::defaultCenter().post(
          OrraTreeBrowserUpdateNotification, QVariant(),
          {{kTheOrraObjectKey, QVariant::fromValue(object)}, {kTheTextKey, text}, {kActionTypeKey, type}});
    }
    if (type == actions.title) record().setTitle(text);
    if (type == actions.description) record().setDescription(text);
  }

 private:
  int countOfType(int type) const {
    std::optional<MediaList> list = record().medialist();
    if (!list) return 0;
    return static_cast<int>(std::count_if(list->begin(), list->end(),
                                          [type](const auto& m) { return m && m->mediaType().toInt() == type; }));
  }

  Record& record() { return static_cast<Record&>(*this); }
  const Record& record() const { return static_cast<const Record&>(*this); }
};
