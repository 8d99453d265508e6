#pragma once

#include <QCache>
#include <QImage>
#include <QString>

// Decoded filmstrip frames shared by every filmstrip view, bounded in bytes:
// the least recently drawn frames go first and are decoded again when a view
// needs them. Keys carry the file's modification time, so a regenerated
// filmstrip is never shown from old pictures. Main thread only.
class FilmstripFrameCache {
 public:
  static FilmstripFrameCache& shared();

  explicit FilmstripFrameCache(qint64 maxBytes);
  // Null when the frame is not held.
  QImage find(const QString& cacheKey);
  void insert(const QString& cacheKey, const QImage& image);
  void clear() { images_.clear(); }
  qint64 maxBytes() const { return qint64(images_.maxCost()) * 1024; }
  int count() const { return images_.count(); }

 private:
  QCache<QString, QImage> images_;
};
