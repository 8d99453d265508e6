// The process-wide bounded cache of decoded filmstrip frames.
#include "src/project/src/filmstrip/FilmstripFrameCache.h"

FilmstripFrameCache& FilmstripFrameCache::shared() {
  // About 400 frames of 270 x 152.
  static FilmstripFrameCache* cache = new FilmstripFrameCache(64 * 1024 * 1024);
  return *cache;
}

// Costs are counted in KiB, so 64 MiB gives a maximum cost of 65536.
FilmstripFrameCache::FilmstripFrameCache(qint64 maxBytes) : images_(qsizetype(maxBytes / 1024)) {}

QImage FilmstripFrameCache::find(const QString& cacheKey) {
  const QImage* image = images_.object(cacheKey);
  return image ? *image : QImage();
}

void FilmstripFrameCache::insert(const QString& cacheKey, const QImage& image) {
  if (image.isNull()) return;
  // The +1 rounds up: a 270 x 152 32-bit frame is 164160 bytes and costs 161, so about 407 such
  // frames fit.
  images_.insert(cacheKey, new QImage(image), qsizetype(image.sizeInBytes() / 1024 + 1));
}
