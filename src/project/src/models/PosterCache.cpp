// Poster images for the thumbnail browser: decoded and scaled off the main thread into a bounded cache.
#include "src/project/src/models/PosterCache.h"

#include <QCoreApplication>
#include <QImageReader>

#include "platform/cocoa/MainThread.h"
#include "src/project/src/posters/PosterImages.h"

namespace {
// Posters are 270 x 152; a larger file (a camera picture standing in) is
// scaled while it is read, so the cache's bound holds in bytes as well.
constexpr int kLargestSide = 540;
constexpr int kDrainers = 2;
}  // namespace

PosterCache::PosterCache(int maxImages, QObject* parent) : QObject(parent), decoder_(&PosterCache::readPoster) {
  cache_.setMaxCost(maxImages);
}

PosterCache::~PosterCache() {
  {
    std::lock_guard guard(queueLock_);
    queue_.clear();
    stopping_ = true;
  }
  loader_.joinAll();
}

void PosterCache::setDecoder(Decoder decoder) {
  std::lock_guard guard(queueLock_);
  decoder_ = std::move(decoder);
}

QImage PosterCache::readPoster(const QString& path) {
  QImageReader reader(path);
  QSize size = reader.size();
  if (size.isValid() && (size.width() > kLargestSide || size.height() > kLargestSide))
    reader.setScaledSize(size.scaled(kLargestSide, kLargestSide, Qt::KeepAspectRatio));
  return reader.read();
}

QImage PosterCache::offlineImage() { return PosterImages::noThumbnailImage(); }

QImage PosterCache::fitted(const QImage& image, QSize box) {
  if (image.isNull()) return image;
  QImage out = image;
  if (box.isValid() && (out.width() > box.width() || out.height() > box.height()))
    out = out.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QString PosterCache::key(const QString& path, QSize box) {
  return box.isValid() ? QString("%1@%2x%3").arg(path).arg(box.width()).arg(box.height()) : path;
}

QImage PosterCache::poster(const QString& path, QSize box) {
  if (path.isEmpty()) {
    // Fitted once per size, like any other poster.
    const QString k = key(QStringLiteral("offline:"), box);
    if (QImage* image = cache_.object(k)) return *image;
    QImage offline = fitted(offlineImage(), box);
    cache_.insert(k, new QImage(offline), 1);
    return offline;
  }
  const QString k = key(path, box);
  if (QImage* image = cache_.object(k)) return *image;
  if (pending_.contains(k)) return QImage();
  pending_.insert(k);
  ++decodes_;
  bool startDrainer = false;
  {
    std::lock_guard guard(queueLock_);
    queue_.push_back({path, box, generation_});
    startDrainer = drainers_ < kDrainers;
    if (startDrainer) ++drainers_;
  }
  if (startDrainer) loader_.run([this] { drain(); });
  return QImage();
}

void PosterCache::drain() {
  std::unique_lock lock(queueLock_);
  for (;;) {
    if (stopping_ || queue_.empty()) {
      --drainers_;
      if (busy_ == 0 && queue_.empty()) idle_.notify_all();
      return;
    }
    Job job = queue_.front();
    queue_.pop_front();
    Decoder decoder = decoder_;
    ++busy_;
    lock.unlock();
    QImage image = fitted(decoder(job.path), job.box);
    MainThread::postTo(this, [this, job, image] { deliver(job, image); });
    lock.lock();
    if (--busy_ == 0 && queue_.empty()) idle_.notify_all();
  }
}

void PosterCache::deliver(const Job& job, const QImage& image) {
  const QString k = key(job.path, job.box);
  // A decode from before a cancel is kept all the same: it is the right
  // image for its path.
  if (job.generation == generation_) pending_.remove(k);
  cache_.insert(k, new QImage(image.isNull() ? fitted(offlineImage(), job.box) : image), 1);
  Q_EMIT posterReady(job.path);
}

void PosterCache::cancelPending() {
  {
    std::lock_guard guard(queueLock_);
    queue_.clear();
    pending_.clear();
    ++generation_;
  }
  idle_.notify_all();
}

void PosterCache::clear() {
  cancelPending();
  cache_.clear();
}

void PosterCache::waitForDecodes() {
  {
    std::unique_lock lock(queueLock_);
    idle_.wait(lock, [this] { return busy_ == 0 && queue_.empty(); });
  }
  QCoreApplication::processEvents();
}
