// The texts, poster file and badges of one thumbnail-browser cell.
#include "src/project/src/models/ImageBrowserItem.h"

#include <QLocale>

#include "src/project/src/files/FileKinds.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/posters/OrraMediaPoster.h"
#include "src/project/src/records/OrraThumbnail.h"

namespace {

QString posterFile(const OrraMedia& media) {
  std::shared_ptr<OrraThumbnail> thumbnail = media.orraThumbnail();
  if (!thumbnail) return QString();
  // Candidates of an import keep their poster in the scratch folder by its
  // full path; stored thumbnails are relative to the thumbnail cache.
  QString location = thumbnail->thumbnailLocation();
  // A picture offered for import gets no poster file until it is imported:
  // the picture itself stands in (the cache scales it while reading).
  if (media.pk() == -1 && media.mediaType().toInt() == 2 && !thumbnail->existsInDB()) return media.fileName();
  if (!thumbnail->existsInDB() && location.startsWith('/')) return location;
  if (location.isEmpty()) return QString();
  return thumbnail->thumbnailPath();
}

}  // namespace

QString ImageBrowserItem::posterSubtitle(const QDateTime& from, const QDateTime& to, bool forEvent, int count) {
  QLocale locale;
  auto shortDate = [&](const QDateTime& d) { return d.isValid() ? locale.toString(d.date(), QLocale::ShortFormat) : QString(); };
  if (forEvent) return QString("%1 - %2    %3").arg(shortDate(from), shortDate(to)).arg(count);
  return QString("%1         %2").arg(shortDate(from)).arg(count);
}

ImageBrowserItem ImageBrowserItem::describe(const std::shared_ptr<OrraMedia>& media, bool checkOnline) {
  ImageBrowserItem item;
  item.media = media;
  item.complete();
  if (checkOnline && media && !item.isPoster()) item.offline = !media->isOnline();
  return item;
}

void ImageBrowserItem::complete() {
  if (!media) return;
  if (auto poster = std::dynamic_pointer_cast<OrraMediaPoster>(media)) {
    if (title.isNull()) title = poster->title();
    if (subtitle.isNull())
      subtitle = posterSubtitle(poster->dateFrom, poster->dateTo, poster->forEvent, poster->numberMedia);
  } else {
    if (title.isNull()) title = media->imageTitle();
    if (subtitle.isNull()) subtitle = media->imageSubtitle();
    movie = FileKinds::isAVCHD(media->fileName()) || FileKinds::isQuicktime(media->fileName());
  }
  if (posterPath.isNull()) posterPath = posterFile(*media);
}

QDateTime ImageBrowserItem::sortDate() const {
  if (!media) return QDateTime();
  if (auto poster = std::dynamic_pointer_cast<OrraMediaPoster>(media)) return poster->dateFrom;
  return media->dateFilesystem();
}

bool ImageBrowserItem::isPoster() const { return std::dynamic_pointer_cast<OrraMediaPoster>(media) != nullptr; }

int ImageBrowserItem::key() const { return media && !isPoster() && media->existsInDB() ? media->pk() : -1; }
