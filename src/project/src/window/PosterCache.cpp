// Poster images for the thumbnail browser: decoded off the main thread into a bounded cache.
#include "src/project/src/window/PosterCache.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QRunnable>

#include "platform/cocoa/MainThread.h"
#include "src/project/src/Utilities.h"

namespace {
// Posters are 270 x 152; a larger file (a camera picture standing in) is
// scaled while it is read, so the cache's bound holds in bytes as well.
constexpr int kLargestSide = 540;
}  // namespace

PosterCache::PosterCache(int maxImages, QObject* parent) : QObject(parent), decoder_(&PosterCache::readPoster) {
  cache_.setMaxCost(maxImages);
  pool_.setMaxThreadCount(2);
}

PosterCache::~PosterCache() {
  pool_.clear();
  pool_.waitForDone();
}

QImage PosterCache::readPoster(const QString& path) {
  QImageReader reader(path);
  QSize size = reader.size();
  if (size.isValid() && (size.width() > kLargestSide || size.height() > kLargestSide))
    reader.setScaledSize(size.scaled(kLargestSide, kLargestSide, Qt::KeepAspectRatio));
  return reader.read();
}

QImage PosterCache::offlineImage() { return Utilities::noThumbnailImage(); }

QImage PosterCache::poster(const QString& path) {
  if (path.isEmpty()) return offlineImage();
  if (QImage* image = cache_.object(path)) return *image;
  if (pending_.contains(path)) return QImage();
  pending_.insert(path);
  ++decodes_;
  Decoder decoder = decoder_;
  quint64 generation = generation_;
  pool_.start([this, path, decoder, generation] {
    QImage image = decoder(path);
    MainThread::postTo(this, [this, path, image, generation] { deliver(path, image, generation); });
  });
  return QImage();
}

void PosterCache::deliver(const QString& path, const QImage& image, quint64 generation) {
  // A decode queued before a cancel may still finish: its image is kept all
  // the same, it is the right one for its path.
  if (generation == generation_) pending_.remove(path);
  cache_.insert(path, new QImage(image.isNull() ? offlineImage() : image), 1);
  Q_EMIT posterReady(path);
}

void PosterCache::cancelPending() {
  pool_.clear();
  pending_.clear();
  ++generation_;
}

void PosterCache::forget(const QString& path) { cache_.remove(path); }

void PosterCache::clear() {
  cancelPending();
  cache_.clear();
}

void PosterCache::waitForDecodes() {
  pool_.waitForDone();
  QCoreApplication::processEvents();
}
