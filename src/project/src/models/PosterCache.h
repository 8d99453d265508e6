#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "src/project/src/base/BackgroundLoader.h"

// The poster images the thumbnail browser draws, decoded and scaled to the
// cell by at most two background jobs at a time and kept in a cache bounded by a
// count of images. A file that is missing or unreadable gets the offline
// image, once: it is cached like any other, so a repaint never asks for it
// again. Main thread, except the decoder, which runs in the jobs.
class PosterCache : public QObject {
  Q_OBJECT
 public:
  using Decoder = std::function<QImage(const QString& path)>;

  explicit PosterCache(int maxImages = 600, QObject* parent = nullptr);
  ~PosterCache() override;

  // The image fitting the box (never larger than the file's own picture;
  // an invalid box keeps the picture's size) when it is cached; otherwise a
  // null image, and the decode is queued (posterReady follows). An empty
  // path is the offline image at once.
  QImage poster(const QString& path, QSize box = QSize());
  bool contains(const QString& path, QSize box = QSize()) const { return cache_.contains(key(path, box)); }
  // Queued decodes that have not started are dropped (the contents changed).
  void cancelPending();
  void clear();
  int size() const { return cache_.count(); }
  int maxImages() const { return cache_.maxCost(); }
  // Decodes asked for so far (tests).
  int decodeCount() const { return decodes_; }
  // Waits for the decodes under way and lets their results arrive (tests, benches).
  void waitForDecodes();

  // Reads the file; the default reads through Qt's image reader.
  void setDecoder(Decoder decoder);
  static QImage readPoster(const QString& path);
  static QImage offlineImage();
  // The picture made to fit the box without growing, in the format drawn fastest.
  static QImage fitted(const QImage& image, QSize box);

 Q_SIGNALS:
  void posterReady(const QString& path);

 private:
  struct Job {
    QString path;
    QSize box;
    quint64 generation;
  };
  static QString key(const QString& path, QSize box);
  // Decodes queued jobs until none is left.
  void drain();
  void deliver(const Job& job, const QImage& image);

  QCache<QString, QImage> cache_;
  QSet<QString> pending_;
  quint64 generation_ = 0;
  int decodes_ = 0;
  // Shared with the background jobs: the decoder, the decodes not started,
  // how many are being decoded and how many jobs drain the queue.
  std::mutex queueLock_;
  std::condition_variable idle_;
  Decoder decoder_;
  std::deque<Job> queue_;
  int busy_ = 0;
  int drainers_ = 0;
  bool stopping_ = false;
  // Last, so that its jobs end before the state they use goes.
  BackgroundLoader loader_;
};
