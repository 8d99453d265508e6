// Reads filmstrip folders and decodes frame JPEGs off the main thread.
#include "src/project/src/filmstrip/FilmstripFrameLoader.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

// The suffix test is case-sensitive, so only names ending exactly in ".tmp" are treated as
// unfinished files.
bool FilmstripFrameLoader::isTemporaryName(const QString& fileName) {
  return fileName.endsWith(QLatin1String(".tmp"));
}

// Every entry counts, including hidden files, system files and subfolders. Only "." and ".." and
// names ending in ".tmp" are left out. An empty path answers 0 without touching the disk.
int FilmstripFrameLoader::countFrameFiles(const QString& folder) {
  QDir dir(folder);
  if (folder.isEmpty() || !dir.exists()) return 0;
  int count = 0;
  for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    if (!isTemporaryName(name)) ++count;
  }
  return count;
}

// The time is truncated to a whole second before it is scaled by fps. For example, i=3,
// stepMs=1500 and fps=30 give t=4500, then 4 s, then key 120.
qulonglong FilmstripFrameLoader::frameKey(int i, int stepMs, double fps) {
  const qint64 t = qint64(i) * stepMs;
  return static_cast<qulonglong>(static_cast<double>(static_cast<qulonglong>(t / 1000.0)) * fps);
}

FilmstripFrameListing FilmstripFrameLoader::listFrames(const QString& folder, const QString& idText, int durationMs,
                                                       double fps) {
  FilmstripFrameListing listing;
  listing.fileCount = countFrameFiles(folder);
  if (listing.fileCount <= 0) return listing;
  // For example, 10000 ms over 4 files gives a 2500 ms step. Frame numbers missing on disk are
  // skipped and leave no key.
  const int step = durationMs / listing.fileCount;
  for (int i = 1; i <= listing.fileCount; ++i) {
    const QFileInfo file(folder + '/' + idText + '_' + QString::number(i) + QStringLiteral(".jpg"));
    if (!file.exists()) continue;
    listing.frames.insert(frameKey(i, step, fps),
                          file.filePath() + '@' + QString::number(file.lastModified().toMSecsSinceEpoch()));
  }
  return listing;
}

QString FilmstripFrameLoader::pathOfCacheKey(const QString& cacheKey) {
  // The split is at the last '@', so an '@' inside the path itself is kept. A key without '@'
  // gives lastIndexOf -1, and left(-1) returns the whole string.
  return cacheKey.left(cacheKey.lastIndexOf('@'));
}

QImage FilmstripFrameLoader::decodeFrame(const QString& path) {
  QImageReader reader(path);
  // A frame is a small JPEG; anything claiming more is not one of ours.
  reader.setAllocationLimit(64);
  QImage image = reader.read();
  if (image.isNull()) return image;
  // Every decoded frame is stored in one pixel format, whatever the JPEG holds.
  return image.convertToFormat(QImage::Format_RGB32);
}

BackgroundLoader& FilmstripFrameLoader::loader() {
  // Never destroyed: a view may still ask while the process tears its statics down.
  static BackgroundLoader* shared = new BackgroundLoader();
  return *shared;
}

std::atomic<int>& FilmstripFrameLoader::inFlight() {
  // run() raises this count before it queues a job. The worker lowers it when its work is done, so
  // a result still waiting to be delivered is no longer counted.
  static std::atomic<int> count{0};
  return count;
}

void FilmstripFrameLoader::waitForLoads() { loader().joinAll(); }
