#pragma once

#include <QImage>
#include <QString>

// The posters gathering and import need, until the library's own poster
// service takes this over: movies through the toolkit's thumbnail task,
// pictures through Qt's reader, fitted into 270 x 152.
namespace posterimages {

constexpr int kWidth = 270;
constexpr int kHeight = 152;

// kind "AVCHD_MOVIE" or "MOVIE" (unless plain): the toolkit's poster written
// at dest; otherwise the file read as a picture and fitted. With save the
// image is written at dest as a JPEG of quality 90. A null image when the
// file gives none.
QImage generate(const QString& dest, const QString& file, bool save, const QString& kind, bool plain = false);

}  // namespace posterimages
