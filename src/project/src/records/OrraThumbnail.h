#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <memory>

#include "src/project/src/store/StoredRecord.h"

// The poster image of a media item: its file (relative to the thumbnail
// folder once imported) and size. The window layer loads the image itself
// from thumbnailPath().
class OrraThumbnail : public StoredRecord, public RecordFinders<OrraThumbnail> {
 public:
  static std::shared_ptr<OrraThumbnail> create() { return std::make_shared<OrraThumbnail>(); }
  static const RecordClass& staticClass();
  const RecordClass& recordClass() const override { return staticClass(); }
  using RecordFinders<OrraThumbnail>::findByCriteria;
  using RecordFinders<OrraThumbnail>::findFirstByCriteria;
  using RecordFinders<OrraThumbnail>::findByPK;
  using RecordFinders<OrraThumbnail>::countByCriteria;
  using RecordFinders<OrraThumbnail>::findBy;

  QDateTime timestamp() const { return field(timestamp_); }
  void setTimestamp(const QDateTime& v) { setField(timestamp_, v); }
  QVariant resolutionX() const { return field(resolutionX_); }
  void setResolutionX(const QVariant& v) { setField(resolutionX_, v); }
  QVariant resolutionY() const { return field(resolutionY_); }
  void setResolutionY(const QVariant& v) { setField(resolutionY_, v); }
  QString thumbnailLocation() const { return field(thumbnailLocation_); }
  void setThumbnailLocation(const QString& v) { setField(thumbnailLocation_, v); }

  // The image file: the thumbnail folder followed by thumbnailLocation.
  QString thumbnailPath() const;
  // The cached pk, made again from pk when missing or -1.
  QVariant thumbnailId();
  void setThumbnailId(const QVariant& id) { setField(thumbnailId_, id); }
  // Removes the folder that holds the image file; answers NO.
  bool deleteIt();
  QString toString() const;

 private:
  QDateTime timestamp_;
  QVariant resolutionY_;
  QVariant resolutionX_;
  QString thumbnailLocation_;
  QVariant thumbnailId_;
};
