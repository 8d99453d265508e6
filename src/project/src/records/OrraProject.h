/*
 * A stored project holding a title, a description, a creation date, a poster thumbnail id and an
 * optional, ordered list of media. create() returns a project that listens for update
 * notifications and, through isValid and updateObject, takes title and description edits aimed at
 * its own id. addMedia and removeMedia read the media list, change the copy and write the whole
 * list back through setMedialist. addMedia sets the poster from the first item added to an empty
 * list. The two static title lookups search all projects and ignore case.
 */
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/records/MediaListRecord.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/store/StoredRecord.h"

// A user's selection of media from any events, in the user's order.
class OrraProject : public StoredRecord, public RecordFinders<OrraProject>, public MediaListRecord<OrraProject> {
 public:
  static std::shared_ptr<OrraProject> create();
  static const RecordClass& staticClass();
  const RecordClass& recordClass() const override { return staticClass(); }
  using RecordFinders<OrraProject>::findByCriteria;
  using RecordFinders<OrraProject>::findFirstByCriteria;
  using RecordFinders<OrraProject>::findByPK;
  using RecordFinders<OrraProject>::countByCriteria;
  using RecordFinders<OrraProject>::findBy;
  OrraProject() = default;
  ~OrraProject() override;

  QDateTime dateCreated() const { return field(dateCreated_); }
  void setDateCreated(const QDateTime& v) { setField(dateCreated_, v); }
  QString description() const { return field(description_); }
  void setDescription(const QString& v) { setField(description_, v); }
  QVariant posterThumbnailId() const { return field(posterThumbnailId_); }
  void setPosterThumbnailId(const QVariant& v) { setField(posterThumbnailId_, v); }
  // Empty when no list was ever set, which is not the same as an empty list; it returns a copy, so
  // changes count only once they go back through setMedialist.
  std::optional<MediaList> medialist() const { return field(medialist_); }
  void setMedialist(const std::optional<MediaList>& v) { setField(medialist_, v); }
  QString title() const { return field(title_); }
  void setTitle(const QString& v) { setField(title_, v); }

  QVariant orraProjectId();
  bool isValid(const std::shared_ptr<StoredRecord>& object, int actionType);
  void updateObject(const Notification& notification);
  QString toString();

  bool addMedia(const MediaList& media);
  bool removeMediaItem(const std::shared_ptr<OrraMedia>& media);
  // NO when nothing matched.
  bool removeMedia(const MediaList& media);
  // Removes the media and saves when anything was removed; false when the
  // save failed.
  bool deleteMediaForProject(const MediaList& media);

  // Case-insensitive, taken literally (no wildcards).
  static bool doesProjectTitleExist(const QString& title);
  static std::shared_ptr<OrraProject> findByProjectTitle(const QString& title);

 private:
  QString title_;
  QVariant posterThumbnailId_;
  QDateTime dateCreated_;
  QString description_;
  std::optional<MediaList> medialist_;

  // Cached copy of pk(), filled by orraProjectId(); it is not among the columns.
  QVariant orraProjectId_;
  // Token of the observer that create() adds; 0 when no observer was added.
  NotificationCenter::Token observer_ = 0;
};
