#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <functional>

// The poster images the thumbnail browser draws, decoded on a small pool of
// worker threads and kept in a cache bounded by a count of images. A file
// that is missing or unreadable gets the offline image, once: it is cached
// like any other, so a repaint never asks for it again. Main thread, except
// the decoder, which runs on the pool.
class PosterCache : public QObject {
  Q_OBJECT
 public:
  using Decoder = std::function<QImage(const QString& path)>;

  explicit PosterCache(int maxImages = 600, QObject* parent = nullptr);
  ~PosterCache() override;

  // The image when it is cached; otherwise a null image, and the decode is
  // queued (posterReady follows). An empty path is the offline image at once.
  QImage poster(const QString& path);
  bool contains(const QString& path) const { return cache_.contains(path); }
  // Queued decodes that have not started are dropped (the contents changed).
  void cancelPending();
  // Forgets one image, so the next ask reads the file again.
  void forget(const QString& path);
  void clear();
  int size() const { return cache_.count(); }
  int maxImages() const { return cache_.maxCost(); }
  // Decodes started so far (tests).
  int decodeCount() const { return decodes_; }
  // Waits for the decodes under way and lets their results arrive (tests, benches).
  void waitForDecodes();

  // Reads the file; the default reads through Qt's image reader.
  void setDecoder(Decoder decoder) { decoder_ = std::move(decoder); }
  static QImage readPoster(const QString& path);
  static QImage offlineImage();

 Q_SIGNALS:
  void posterReady(const QString& path);

 private:
  void deliver(const QString& path, const QImage& image, quint64 generation);

  QCache<QString, QImage> cache_;
  QSet<QString> pending_;
  QThreadPool pool_;
  Decoder decoder_;
  quint64 generation_ = 0;
  int decodes_ = 0;
};
