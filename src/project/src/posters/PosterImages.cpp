// Makes the posters of media items: previews of their files, with the movie overlay.
#include "src/project/src/posters/PosterImages.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QTemporaryDir>

#include "platform/cocoa/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/files/FileKinds.h"
#include "src/project/src/base/NumberStuff.h"
#include "src/project/src/records/OrraMedia.h"
#include "taskmanager/mac/OrraTaskMgr/OrraTaskObj.h"

namespace {

constexpr int kTaskFinished = 4;
constexpr int kBandHeight = 20;

// This is true for QGuiApplication and its subclasses such as QApplication. It is false for a
// plain QCoreApplication or no application at all; then drawPosterOverlay leaves out its texts,
// since fonts need the GUI application.
bool canDrawText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// The posters' texts look the same on every machine: drawn with the DejaVu
// Sans file we carry (or Debian's copy), never with whatever the machine's
// font configuration would pick for a family name.
QString posterFontFamily() {
  // The static's initializer runs once even with several threads. So the font is added to the
  // database once, and every later call answers the stored family, which is empty when neither
  // file gave one.
  static const QString family = [] {
    const QString paths[] = {Bundle::pathForResource(QStringLiteral("DejaVuSans.ttf")),
                             QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")};
    for (const QString& path : paths) {
      if (path.isEmpty() || !QFileInfo(path).isFile()) continue;
      const int id = QFontDatabase::addApplicationFont(path);
      const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
      if (!families.isEmpty()) return families.first();
      systemLog("Poster font <%s> could not be loaded\n", qPrintable(path));
    }
    systemLog("Poster font DejaVuSans.ttf missing: poster texts use the system's sans-serif font\n");
    return QString();
  }();
  return family;
}

QFont posterFont() {
  const QString family = posterFontFamily();
  // With no loaded file the family is asked for by name, and the sans-serif hint lets font
  // matching substitute. The size is in pixels, so it does not follow the screen's resolution.
  QFont font(family.isEmpty() ? QStringLiteral("DejaVu Sans") : family);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(12);
  font.setUnderline(false);
  // Outlines as designed, grey antialiasing: the machine's hinting and
  // sub-pixel settings would move the glyphs.
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
  return font;
}

QImage loadBundleImage(const char* name) {
  QString path = Bundle::pathForResource(QString::fromLatin1(name));
  return path.isEmpty() ? QImage() : QImage(path);
}

// The image as a JPEG of quality 90; empty for a null image.
QByteArray encodeJpeg(const QImage& image) {
  QByteArray bytes;
  if (image.isNull()) return bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(90);
  // JPEG holds no alpha channel, so the image is made opaque first. A failed write clears the
  // buffer, giving callers the same empty result as a null image.
  if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) bytes.clear();
  return bytes;
}

// Writes the bytes under a temporary name, then renames them to path; false
// (and no file) when that fails.
bool writeFile(const QByteArray& bytes, const QString& path) {
  // Empty bytes count as failure; this is how an encoding failure in encodeJpeg ends up as false.
  if (bytes.isEmpty() || path.isEmpty()) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // A short write discards the temporary file, leaving any earlier file at path as it was.
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

bool writeJpeg(const QImage& image, const QString& path) { return writeFile(encodeJpeg(image), path); }

// The toolkit's picture of a movie: its thumbnail task at the size, through a
// temporary JPEG.
QImage moviePreview(const QString& path, QSize size) {
  QTemporaryDir dir;
  if (!dir.isValid()) return QImage();
  QString jpeg = dir.filePath("preview.jpg");
  auto task = OrraTaskObj::initBlocking();
  if (task->generateThumbnail(path, jpeg, size.width(), size.height()) != kTaskFinished) return QImage();
  // The directory and the JPEG in it are deleted when dir goes out of scope, so the picture is
  // read into memory here, before returning.
  return QImage(jpeg);
}

}  // namespace

QImage PosterImages::mediaMovieImage() {
  // This is built once, on first use. A 100 x 50 icon becomes 25 x 12.5, centred vertically in a
  // transparent 25 x 15 image.
  static const QImage icon = imageByScalingProportionallyToSize(loadBundleImage("videoclip_icon.tiff"), QSize(25, 15));
  return icon;
}

QImage PosterImages::noThumbnailImage() {
  static const QImage image = loadBundleImage("filmstripOffline.jpg");
  return image;
}

QImage PosterImages::imageByScalingProportionallyToSize(const QImage& image, QSize target) {
  if (image.isNull() || target.isEmpty()) return QImage();
  double w = image.width(), h = image.height();
  double tw = target.width(), th = target.height();
  QRectF rect(0, 0, tw, th);
  // When the sizes already match, rect stays the whole target and the image is drawn without
  // scaling.
  if (image.size() != target) {
    double wf = tw / w, hf = th / h;
    // The smaller factor wins. For 100 x 50 into 25 x 15, wf 0.25 < hf 0.3 gives rect (0, 1.25,
    // 25, 12.5). For 50 x 100 into 25 x 15, hf 0.15 gives rect (8.75, 0, 7.5, 15).
    if (hf > wf) {
      rect = QRectF(0, (th - h * wf) * 0.5, w * wf, h * wf);
    } else {
      rect = QRectF(wf > hf ? (tw - w * hf) * 0.5 : 0, 0, w * hf, h * hf);
    }
  }
  QImage out(target, QImage::Format_ARGB32_Premultiplied);
  // The margins left around rect stay transparent.
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect, image);
  return out;
}

QImage PosterImages::imageWithPreviewOfFileAtPath(const QString& path, QSize size, bool asIcon) {
  (void)asIcon;  // our renderers draw the content either way
  // A directory or an empty size also gives null.
  if (path.isEmpty() || !QFileInfo(path).isFile() || size.isEmpty()) return QImage();
  QImage image;
  if (FileKinds::isPicture(path)) {
    QImageReader reader(path);
    // The file's orientation tag is applied, so rotated photos come out upright.
    reader.setAutoTransform(true);
    QSize full = reader.size();
    // The picture is fitted while it is read: 4000 x 3000 into 270 x 152 reads as 202 x 152.
    // Smaller pictures are scaled up. An unknown size reads at full size.
    if (full.isValid()) reader.setScaledSize(full.scaled(size, Qt::KeepAspectRatio));
    image = reader.read();
  } else if (FileKinds::isQuicktime(path) || FileKinds::isAVCHD(path)) {
    image = moviePreview(path, size);
  }
  if (image.isNull()) {
    // The file's icon, at the requested size.
    QImage icon = noThumbnailImage();
    // Files that are neither pictures nor movies, and failed decodes, get the placeholder
    // stretched to exactly the size. The result is null only if the bundle lacks the placeholder.
    return icon.isNull() ? QImage() : icon.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

QImage PosterImages::drawPosterOverlay(const QImage& picture, qint64 lengthMs, bool hd) {
  if (picture.isNull()) return QImage();
  // The painting happens on a converted copy, so the caller's picture is unchanged.
  QImage poster = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int w = poster.width(), h = poster.height();
  QPainter painter(&poster);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // The band along the bottom edge.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 128));
  painter.drawRoundedRect(QRectF(0, h - kBandHeight, w, kBandHeight), 1, 5);
  QImage icon = mediaMovieImage();
  // The icon's bottom edge sits on the picture's bottom edge, at the left.
  if (!icon.isNull()) painter.drawImage(QPointF(0, h - icon.height()), icon);
  if (!canDrawText()) {
    systemLog("Poster text left out: no GUI application for fonts\n");
    return poster;
  }
  const QFont font = posterFont();
  painter.setFont(font);
  painter.setPen(Qt::white);
  // Texts stand on the bottom edge: their lowest line is the descent.
  const double baseline = h - QFontMetricsF(font).descent();
  // The length starts 40 pixels from the right edge, for example at x = 230 on a 270-wide poster.
  painter.drawText(QPointF(w - 40, baseline), NumberStuff::stringForTime(lengthMs));
  // HD starts 5 pixels right of the icon: x = 30 with the 25-wide icon, and also 30 when the icon
  // is missing.
  if (hd) painter.drawText(QPointF((icon.isNull() ? 25 : icon.width()) + 5, baseline), QStringLiteral("HD"));
  return poster;
}

QImage PosterImages::generateThumbnail(const QString& dest, const QString& file, const OrraMedia* media, bool save,
                                    const QString& overlayType, bool useDefault) {
  const QSize defaultSize(kPosterWidth, kPosterHeight);
  QImage image;
  bool movie = overlayType == QLatin1String("MOVIE") || overlayType == QLatin1String("AVCHD_MOVIE");
  // Only MOVIE and AVCHD_MOVIE get the overlay, and with useDefault they are drawn plain like any
  // other file.
  if (useDefault || !movie) {
    image = imageWithPreviewOfFileAtPath(file, defaultSize, false);
  } else {
    qint64 length = media ? media->duration().toLongLong() : 0;
    QVariant x = media ? media->resolutionX() : QVariant();
    // Without media the length is 0 and the poster is not HD. A resolutionX of 1920 gives HD; 1024
    // or a null value does not.
    bool hd = x.isValid() && !x.isNull() && x.toInt() >= 1280;

    QImage picture;
    if (overlayType == QLatin1String("AVCHD_MOVIE")) {
      auto task = OrraTaskObj::initBlocking();
      // The task writes its picture at dest, which is then read back. A failure or an empty dest
      // is logged, and the generic preview below is tried. With save, dest is later overwritten by
      // the poster with its overlay.
      if (!dest.isEmpty() && task->generateThumbnail(file, dest, kPosterWidth, kPosterHeight) == kTaskFinished) {
        picture = QImage(dest);
      } else {
        systemLog("Unable to generate thumbnail for <%s>. Trying QuickLook!! \n", qPrintable(file));
      }
    }
    if (picture.isNull()) {
      // The media's own thumbnail size is used, or 270 x 152 when there is no media or that size
      // is empty.
      QSize size = media ? QSize(media->determineThumbnailWidth(), media->determineThumbnailHeight()) : QSize();
      picture = imageWithPreviewOfFileAtPath(file, size.isEmpty() ? defaultSize : size, false);
    }
    image = drawPosterOverlay(picture, length, hd);
  }
  // A null image encodes to nothing, so saving it fails and is logged; the image is returned
  // either way.
  if (save && !writeJpeg(image, dest)) systemLog("Unable to write the poster <%s>\n", qPrintable(dest));
  return image;
}

PosterImages::Encoded PosterImages::encodePlainPoster(const QString& file) {
  const QImage image = imageWithPreviewOfFileAtPath(file, QSize(kPosterWidth, kPosterHeight), false);
  return {encodeJpeg(image), image.size()};
}

bool PosterImages::writePoster(const QByteArray& jpeg, const QString& dest) { return writeFile(jpeg, dest); }

QString PosterImages::saveImageForDevice(const QString& folder, const QString& fileName, const QImage& image) {
  QString path = folder + '/' + fileName;
  // The path is answered even when the write fails; the failure shows only in the log.
  if (!writeJpeg(image, path)) systemLog("Unable to write the device image <%s>\n", qPrintable(path));
  return path;
}
