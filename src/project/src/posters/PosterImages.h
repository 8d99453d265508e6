#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class OrraMedia;

// Posters: the small JPEG image the browser shows for a media item. Movie
// posters carry an overlay along the bottom edge (a translucent band, the
// film icon, the length and "HD" from 1280 pixels wide); the texts need a
// QGuiApplication and are left out without one. Safe on any thread.
class PosterImages {
 public:
  static constexpr int kPosterWidth = 270;
  static constexpr int kPosterHeight = 152;
  // overlayType "AVCHD_MOVIE": the toolkit's thumbnail task writes the
  // picture at dest; "MOVIE": the preview at the media's thumbnail size;
  // anything else, or useDefault: the plain preview at 270 x 152. With save,
  // the poster replaces dest as a JPEG of quality 90.
  static QImage generateThumbnail(const QString& dest, const QString& file, const OrraMedia* media, bool save,
                                  const QString& overlayType, bool useDefault = false);
  // The plain preview at 270 x 152 that generateThumbnail makes of a picture
  // or sound file, as the JPEG it would write, and its size; empty (size and
  // bytes) when there is none.
  struct Encoded {
    QByteArray jpeg;
    QSize size;
  };
  static Encoded encodePlainPoster(const QString& file);
  // Writes the JPEG under a temporary name, then renames it to dest; false
  // (and no file) when that fails.
  static bool writePoster(const QByteArray& jpeg, const QString& dest);
  // A picture of the file fitting the size: pictures through Qt's reader,
  // AVCHD and QuickTime movies through the toolkit; otherwise the bundled
  // placeholder at that size. Null for an empty or missing path.
  static QImage imageWithPreviewOfFileAtPath(const QString& path, QSize size, bool asIcon);
  // The image scaled proportionally and centred in a transparent image of
  // the target size; null for a null image.
  static QImage imageByScalingProportionallyToSize(const QImage& image, QSize target);
  // Writes the image as folder/fileName (JPEG, quality 90); answers the path.
  static QString saveImageForDevice(const QString& folder, const QString& fileName, const QImage& image);
  // The overlay drawn over a copy of the picture; null for a null picture.
  static QImage drawPosterOverlay(const QImage& picture, qint64 lengthMs, bool hd);
  // The film icon of the overlay (the bundle's "videoclip_icon.tiff" in
  // 25 x 15) and the offline placeholder ("filmstripOffline.jpg").
  static QImage mediaMovieImage();
  static QImage noThumbnailImage();
};
