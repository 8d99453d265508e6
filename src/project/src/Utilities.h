#pragma once

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>

#include "src/project/src/MediaPredicate.h"

class OrraEvent;
class OrraMedia;

// Small services many parts of the library layer share: the library's folder
// layout below the base folder (the user default BaseDirectory, read at each
// call), the classification of files by extension, alerts with a suppression
// flag per alert, the application's own scripts, copying and sizes.
// Everything here keeps no state and may be called from any thread.
class Utilities {
 public:
  // ---- Layout
  // <base>/Cache/Thumbnails followed by the relative path; the folder itself
  // for an empty path.
  static QString addThumbnailBaseArea(const QString& relativePath);
  // The path with every occurrence of <base>/Cache/Thumbnails removed.
  static QString stripThumbnailBaseArea(const QString& path);
  // <base>/Library/<event id>, followed by the name when given.
  static QString addLibraryBaseArea(const QString& name, const QVariant& eventId);
  // <base>/Cache/Filmstrip/<media id>, created with its parents when missing.
  static QString filmstripAreaForMedia(const QVariant& mediaId);
  // folder/<index>/<index>.jpg; folder/<index> is created when missing.
  static QString determineThumbnailName(const QString& folder, const QVariant& index);
  // The name of the folder holding the file; the path itself when it has none.
  static QString extractFolderName(const QString& filePath);
  // "Project", "Event" or "Device" for a source-list node.
  static QString nodeType(bool isProjectNode, bool isEventNode);

  // ---- Classification by the lower-cased file name's extension
  static bool isAVCHD(const QString& fileName);
  static bool isQuicktime(const QString& fileName);
  static bool isPicture(const QString& fileName);
  static bool isAudio(const QString& fileName);
  // "MOVIE", "PICTURE", "AUDIO" or "UNKNOWN".
  static QString fileType(const QString& fileName);
  // Takes the extension itself, not a file name.
  static bool isKestraniSupported(const QString& extension);
  // "AVCHD", "Quicktime", "MPEG-4", ...; a null string when not recognised.
  static QString containerName(const QString& fileName);

  // ---- Alerts (modal, through the installed AlertPresenter; texts are keys
  // of the strings table "InfoPlist").
  // An empty suppress key gives an alert that cannot be suppressed. With a
  // key whose boolean user default is set, nothing is shown. Two button keys:
  // answers true when the second was pressed. No button keys: the platform's
  // button and, with a key, the suppression box, whose use stores true under
  // the key. Any other count answers false.
  static bool showAlert(const QString& suppressKey, const QString& messageKey, const QStringList& buttonKeys);
  // "labelOK"/"labelCancel" with showCancel, else "labelQuit"/"labelDontQuit"
  // with showQuit, else no buttons.
  static bool showAlert(const QString& suppressKey, const QString& messageKey, bool showCancel, bool showQuit);
  static void showAlert(const QString& suppressKey, const QString& messageKey);

  // ---- Other services
  // Runs the application's own script (a bundle resource) with /bin/sh and an
  // argument list in the folder; true when it exists and exits with status 0.
  static bool runScript(const QString& name, const QString& folder, const QStringList& arguments = {});
  struct SummaryInfo {
    int totalMediaItems = 0;
    std::uint64_t totalSizeForEvents = 0;
  };
  // The totals of the status line: media and their bytes over the events
  // (each event reloads its media first).
  static SummaryInfo summaryDatabaseInfo(const QList<std::shared_ptr<OrraEvent>>& events);
  // True when two of the devices share a volume name.
  static bool duplicateDevices(const QStringList& volumeNames);
  // Copies without overwriting; when that fails, deletes what stands at the
  // destination and copies once more.
  static bool forceCopy(const QString& source, const QString& destination);
  // The sum of the sizes of every file below the folder (a leading "~" is
  // the home folder).
  static std::uint64_t calculateDirectorySize(const QString& folder);

  // "mm:ss" of a length in milliseconds (minutes may pass 59).
  static QString stringForTime(qint64 milliseconds);
  // The same for a time value of value / scale seconds.
  static QString stringForQTTime(qint64 value, qint32 scale);

  // ---- Posters: the small JPEG image the browser shows for a media item.
  // Movie posters carry an overlay along the bottom edge (a translucent band,
  // the film icon, the length and "HD" from 1280 pixels wide); the texts
  // need a QGuiApplication and are left out without one. Safe on any thread.
  static constexpr int kPosterWidth = 270;
  static constexpr int kPosterHeight = 152;
  // overlayType "AVCHD_MOVIE": the toolkit's thumbnail task writes the
  // picture at dest; "MOVIE": the preview at the media's thumbnail size;
  // anything else, or useDefault: the plain preview at 270 x 152. With save,
  // the poster replaces dest as a JPEG of quality 90.
  static QImage generateThumbnail(const QString& dest, const QString& file, const OrraMedia* media, bool save,
                                  const QString& overlayType, bool useDefault = false);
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

  // ---- Search (the search field's categories)
  static constexpr int SearchCategoryAll = 3001;
  static constexpr int SearchCategoryText = 3002;
  static constexpr int SearchCategoryDate = 3003;
  // The filter of a category over all media (eventId <= 0) or one event's;
  // none for another category.
  static std::optional<MediaPredicate> buildSearchPredicate(int category, qint64 eventId, const QString& text);
  // A day, or with useAdvanced a range "<date> to <date>" (both days
  // included). A text without a readable date gives a filter matching nothing.
  static MediaPredicate dateSearch(const QString& text, qint64 eventId, bool useAdvanced);
  // A free-form date ("3/04/2009", "2009-04-03", "1st Jan 08", "5 mar") at
  // 12:00 local time, or none.
  static std::optional<QDateTime> splitDateUp(const QString& text);
};
