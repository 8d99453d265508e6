// Posters for gathered and imported media: the toolkit's thumbnail for movies, Qt's reader for pictures.
#include "src/project/src/PosterImages.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <memory>

#include "taskmanager/mac/OrraTaskMgr/OrraTaskObj.h"

namespace posterimages {

namespace {
constexpr int kTaskFinished = 4;

bool writeJpeg(const QImage& image, const QString& dest) {
  QDir().mkpath(QFileInfo(dest).path());
  const QString temporary = QFileInfo(dest).path() + "/." + QFileInfo(dest).fileName() + ".part";
  QImageWriter writer(temporary, "jpeg");
  writer.setQuality(90);
  if (!writer.write(image)) {
    QFile::remove(temporary);
    return false;
  }
  QFile::remove(dest);
  return QFile::rename(temporary, dest);
}
}  // namespace

QImage generate(const QString& dest, const QString& file, bool save, const QString& kind, bool plain) {
  QImage image;
  const bool movie = kind == "AVCHD_MOVIE" || kind == "MOVIE";
  if (movie) {
    if (!plain) {
      std::unique_ptr<OrraTaskObj> task = OrraTaskObj::initBlocking();
      QDir().mkpath(QFileInfo(dest).path());
      if (task->generateThumbnail(file, dest, kWidth, kHeight) == kTaskFinished) image.load(dest);
      task->taskFinished();
      if (!image.isNull()) return image;  // the task wrote dest already
    }
    // A movie the toolkit cannot picture (or without video) gets a plain poster of the same size.
    image = QImage(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(QColor(40, 40, 40));
    if (save) writeJpeg(image, dest);
    return image;
  }
  QImageReader reader(file);
  QSize size = reader.size();
  if (size.isValid() && !size.isEmpty()) {
    reader.setScaledSize(size.scaled(kWidth, kHeight, Qt::KeepAspectRatio));
    image = reader.read();
  }
  if (!image.isNull() && save) writeJpeg(image, dest);
  return image;
}

}  // namespace posterimages
