#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <memory>

#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/records/OrraThumbnail.h"
#include "src/project/src/store/StoredRecord.h"
#include "videotools/core/VDVideoInfo.h"

class OrraEvent;

// One clip, picture or sound file of the library.
class OrraMedia : public StoredRecord, public RecordFinders<OrraMedia> {
 public:
  // A new, unsaved media that observes the edits the windows announce.
  static std::shared_ptr<OrraMedia> create();
  static const RecordClass& staticClass();
  const RecordClass& recordClass() const override { return staticClass(); }
  using RecordFinders<OrraMedia>::findByCriteria;
  using RecordFinders<OrraMedia>::findFirstByCriteria;
  using RecordFinders<OrraMedia>::findByPK;
  using RecordFinders<OrraMedia>::countByCriteria;
  using RecordFinders<OrraMedia>::findBy;
  OrraMedia() = default;
  ~OrraMedia() override;

  QDateTime dateAdded() const { return field(dateAdded_); }
  void setDateAdded(const QDateTime& v) { setField(dateAdded_, v); }
  QDateTime dateFilesystem() const { return field(dateFilesystem_); }
  void setDateFilesystem(const QDateTime& v) { setField(dateFilesystem_, v); }
  QDateTime dateMetaData() const { return field(dateMetaData_); }
  void setDateMetaData(const QDateTime& v) { setField(dateMetaData_, v); }
  QString description() const { return field(description_); }
  void setDescription(const QString& v) { setField(description_, v); }
  QString fileName() const { return field(fileName_); }
  void setFileName(const QString& v) { setField(fileName_, v); }
  QVariant fileSize() const { return field(fileSize_); }
  void setFileSize(const QVariant& v) { setField(fileSize_, v); }
  QVariant mediaType() const { return field(mediaType_); }
  void setMediaType(const QVariant& v) { setField(mediaType_, v); }
  std::shared_ptr<OrraThumbnail> orraThumbnail() const { return field(orraThumbnail_); }
  void setOrraThumbnail(const std::shared_ptr<OrraThumbnail>& v) { setField(orraThumbnail_, v); }
  // Where the file was found, relative to the card or folder it was gathered
  // from: tells apart equal names in different folders of one card.
  QString sourcePath() const { return field(sourcePath_); }
  void setSourcePath(const QString& v) { setField(sourcePath_, v); }
  QString title() const { return field(title_); }
  void setTitle(const QString& v) { setField(title_, v); }
  QVariant eventId() const { return field(eventId_); }
  // Also forgets the cached full path.
  void setEventId(const QVariant& v);
  QString audioCodec() const { return field(audioCodec_); }
  void setAudioCodec(const QString& v) { setField(audioCodec_, v); }
  QVariant duration() const { return field(duration_); }
  void setDuration(const QVariant& v) { setField(duration_, v); }
  QVariant fps() const { return field(fps_); }
  void setFps(const QVariant& v) { setField(fps_, v); }
  QVariant interlaced() const { return field(interlaced_); }
  void setInterlaced(const QVariant& v) { setField(interlaced_, v); }
  QVariant thumbnailDensity() const { return field(thumbnailDensity_); }
  void setThumbnailDensity(const QVariant& v) { setField(thumbnailDensity_, v); }
  QString videoCodec() const { return field(videoCodec_); }
  void setVideoCodec(const QString& v) { setField(videoCodec_, v); }
  QVariant resolutionX() const { return field(resolutionX_); }
  void setResolutionX(const QVariant& v) { setField(resolutionX_, v); }
  QVariant resolutionY() const { return field(resolutionY_); }
  void setResolutionY(const QVariant& v) { setField(resolutionY_, v); }
  QString imageType() const { return field(imageType_); }
  void setImageType(const QString& v) { setField(imageType_, v); }
  QString audioType() const { return field(audioType_); }
  void setAudioType(const QString& v) { setField(audioType_, v); }

  // The cached pk (made again while it is -1).
  QVariant orraMediaId();
  bool isValid(const std::shared_ptr<StoredRecord>& object, int actionType);
  void updateObject(const Notification& notification);
  QString toString();

  // Tells the thumbnail to remove its file and row and removes the
  // filmstrip folder; the media's own row is left for deleteObject. False
  // when the thumbnail's row could not be deleted.
  bool deleteMedia();
  void reload();
  QString fullFileName();
  bool isOnline();
  std::shared_ptr<OrraEvent> orraEvent();
  void setOrraEvent(const std::shared_ptr<OrraEvent>& event);
  void setVideoInfo(const VDVideoInfo* info);
  // The record set last, or an empty record.
  const VDVideoInfo* getVideoInfo() const;
  // dateFilesystem reduced to its local calendar day.
  QDateTime simpleDateFilesystem() const;
  int determineThumbnailWidth() const;
  int determineThumbnailHeight() const;

  // Browser item texts.
  QString imageUID();
  QString imageTitle() const;
  QString imageSubtitle();

 protected:
  void observeUpdates(const std::shared_ptr<OrraMedia>& self);

 private:
  QVariant eventId_;
  QString audioType_;
  QString imageType_;
  QVariant resolutionY_;
  QVariant resolutionX_;
  QString videoCodec_;
  QVariant thumbnailDensity_;
  QVariant interlaced_;
  QVariant fps_;
  QVariant duration_;
  QString audioCodec_;
  QString title_;
  std::shared_ptr<OrraThumbnail> orraThumbnail_;
  QVariant mediaType_;
  QVariant fileSize_;
  QString fileName_;
  QString description_;
  QDateTime dateMetaData_;
  QDateTime dateFilesystem_;
  QDateTime dateAdded_;
  QString sourcePath_;

  // In memory only.
  QVariant orraMediaId_;
  QString fullFileName_;
  // Made when first set: most media loaded from the library never hold one.
  std::unique_ptr<VDVideoInfo> videoInfo_;
  // Weak: the event lists the media, and a strong link back would keep both.
  std::weak_ptr<OrraEvent> orraEvent_;
  QString subtitle_;
  QString mainImageUID_;
  NotificationCenter::Token observer_ = 0;
};
