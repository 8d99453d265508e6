/*
 * Stores an event, a titled and dated list of media with a poster and a base folder that is either
 * inside the library or external. The accessors read and write members through field() and
 * setField(), and staticClass() maps the same members to store columns. The MediaListRecord mixin
 * reads medialist() and sets the poster, title and description through these accessors. An event
 * made by create() observes object update notifications and applies the title, description or date
 * changes aimed at it. Adding or removing media edits the list, and refreshEvent() re-sorts it,
 * recomputes the date range and poster, and saves.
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

// A group of media: one import, one day, one folder.
class OrraEvent : public StoredRecord, public RecordFinders<OrraEvent>, public MediaListRecord<OrraEvent> {
 public:
  // Only events made here observe update notifications; a default-constructed event never
  // registers an observer.
  static std::shared_ptr<OrraEvent> create();
  static const RecordClass& staticClass();
  const RecordClass& recordClass() const override { return staticClass(); }
  using RecordFinders<OrraEvent>::findByCriteria;
  using RecordFinders<OrraEvent>::findFirstByCriteria;
  using RecordFinders<OrraEvent>::findByPK;
  using RecordFinders<OrraEvent>::countByCriteria;
  using RecordFinders<OrraEvent>::findBy;
  OrraEvent() = default;
  ~OrraEvent() override;

  QDateTime dateFrom() const { return field(dateFrom_); }
  void setDateFrom(const QDateTime& v) { setField(dateFrom_, v); }
  QDateTime dateTo() const { return field(dateTo_); }
  void setDateTo(const QDateTime& v) { setField(dateTo_, v); }
  QDateTime dateCreated() const { return field(dateCreated_); }
  void setDateCreated(const QDateTime& v) { setField(dateCreated_, v); }
  QString description() const { return field(description_); }
  void setDescription(const QString& v) { setField(description_, v); }
  QString title() const { return field(title_); }
  void setTitle(const QString& v) { setField(title_, v); }
  // None until a list is set or loaded.
  std::optional<MediaList> medialist() const { return field(medialist_); }
  void setMedialist(const std::optional<MediaList>& v) { setField(medialist_, v); }
  QVariant posterThumbnailId() const { return field(posterThumbnailId_); }
  void setPosterThumbnailId(const QVariant& v) { setField(posterThumbnailId_, v); }
  QVariant internal() const { return field(internal_); }
  void setInternal(const QVariant& v) { setField(internal_, v); }
  QString externalBaseLocation() const { return field(externalBaseLocation_); }
  void setExternalBaseLocation(const QString& v) { setField(externalBaseLocation_, v); }

  QVariant orraEventId();
  bool isValid(const std::shared_ptr<StoredRecord>& object, int actionType);
  void updateObject(const Notification& notification);
  QString toString();

  // Sorts the event's list by file date, takes its date range and poster,
  // saves and announces the list; false when the save failed.
  bool refreshEvent(const std::shared_ptr<OrraEvent>& event);
  // The poster follows the first listed media, and an absent list clears it.
  void redoPoster();
  // With updateEvent false the list changes only in memory and nothing is saved.
  bool addMediaItem(const std::shared_ptr<OrraMedia>& media, bool updateEvent);
  bool addMedia(const MediaList& media);
  // This overload also deletes the thumbnails and rows of the removed media.
  bool removeMediaItem(const std::shared_ptr<OrraMedia>& media) { return removeMediaItem(media, true); }
  bool removeMediaItem(const std::shared_ptr<OrraMedia>& media, bool doDelete);
  bool removeMedia(const MediaList& media);
  void reloadMedia();
  // Deletes the media with their thumbnails, then the event's rows.
  bool deleteEvent();
  void deleteFilmstripMedia();

  quint64 totalMediaSize() const;
  // An unset internal value converts to false, so the event counts as external.
  bool isInternal() const { return internal().toBool(); }
  QString baseLocation();
  bool isOnline();

  // Case-insensitive, taken literally (no wildcards).
  static bool doesEventTitleExist(const QString& title);
  // Exact and case-sensitive.
  static std::shared_ptr<OrraEvent> findByEventTitle(const QString& title);

 private:
  // Works only while the event is owned by a shared_ptr, as create() arranges; on an unowned
  // object shared_from_this throws std::bad_weak_ptr.
  std::shared_ptr<OrraEvent> self() { return std::static_pointer_cast<OrraEvent>(shared_from_this()); }

  // The members from here to medialist_ are the stored columns listed in staticClass(); the ones
  // after them are cached or runtime state that is never saved.
  QString externalBaseLocation_;
  QVariant internal_;
  QString title_;
  QVariant posterThumbnailId_;
  QString description_;
  QDateTime dateTo_;
  QDateTime dateFrom_;
  QDateTime dateCreated_;
  std::optional<MediaList> medialist_;

  QVariant orraEventId_;
  QString internalBaseLocation_;
  // Stays 0 unless create() registers the observer, and the destructor skips removal when it is 0.
  NotificationCenter::Token observer_ = 0;
};
