#pragma once

#include <QString>
#include <QVariant>

// The library's folders below the base folder (the user default
// BaseDirectory, read at each call).
class LibraryPaths {
 public:
  static QString baseDirectory();
  // <base>/Cache/Thumbnails, followed by the relative path when given.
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
  // <base>/Database
  static QString databaseFolder();
};
