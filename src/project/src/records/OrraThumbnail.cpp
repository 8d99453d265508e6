// A media item's poster: its file below the thumbnail folder and its size.
#include "src/project/src/records/OrraThumbnail.h"

#include <QDir>
#include <QFileInfo>

#include "platform/foundation/SystemLog.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/store/RecordFields.h"

// Maps each column name to its member; thumbnailId_ is not among them, so it lives only in memory.
const RecordClass& OrraThumbnail::staticClass() {
  // Declared in the column order of libraries already in use.
  static const RecordClass cls(QStringLiteral("OrraThumbnail"), &StoredRecord::staticClass(),
                               [] { return create(); },
                               {
                                   RecordFields::field("thumbnailLocation", &OrraThumbnail::thumbnailLocation_),
                                   RecordFields::field("resolutionX", &OrraThumbnail::resolutionX_),
                                   RecordFields::field("resolutionY", &OrraThumbnail::resolutionY_),
                                   RecordFields::field("timestamp", &OrraThumbnail::timestamp_),
                               });
  return cls;
}

QString OrraThumbnail::thumbnailPath() const { return LibraryPaths::addThumbnailBaseArea(thumbnailLocation()); }

QVariant OrraThumbnail::thumbnailId() {
  std::lock_guard guard(fieldLock());
  // Missing or -1 is refilled from pk() under the field lock. toString reads the field directly,
  // so it may show it unset.
  if (!thumbnailId_.isValid() || thumbnailId_.toInt() == -1) thumbnailId_ = QVariant(qint64(pk()));
  return thumbnailId_;
}

bool OrraThumbnail::deleteIt() {
  QString location = thumbnailLocation();
  if (!location.isEmpty()) {
    // For a location of 12/12.jpg this is <base>/Cache/Thumbnails/12; cleaning the path resolves
    // .. parts before the check below.
    QString folder = QDir::cleanPath(QFileInfo(LibraryPaths::addThumbnailBaseArea(location)).absolutePath());
    // Only a folder inside the thumbnail folder is ours to remove.
    QString root = QDir::cleanPath(LibraryPaths::addThumbnailBaseArea(QString()));
    bool removed = false;
    // The folder must lie strictly below the root. A location directly in the root (x.jpg) or one
    // leading out of it (../x/y.jpg) removes nothing and is logged as NO.
    if (folder.startsWith(root + QLatin1Char('/'))) removed = QDir(folder).removeRecursively();
    systemLog("Deleting thumbnail <%s> ... Success ? %s \n", qPrintable(folder), removed ? "YES" : "NO");
  }
  // False whether or not the folder was removed; an empty location touches no files and writes no
  // log line.
  return false;
}

QString OrraThumbnail::toString() const {
  QVariant id = field(thumbnailId_);
  return QString(" %1: %2 \n ").arg("OrraThumbnail", "toString") +
         QString("thumbnailId <%1>\n timestamp <%2>\n resolutionX <%3> resolutionY <%4>\n ")
             .arg(id.toString(), timestamp().toString(Qt::ISODate), resolutionX().toString(), resolutionY().toString()) +
         QString("thumbnailLocation <%1>").arg(thumbnailLocation());
}
