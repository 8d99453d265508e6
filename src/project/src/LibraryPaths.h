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
  // <base>/Library/<event id>, followed by the name when given.
  static QString addLibraryBaseArea(const QString& name, const QVariant& eventId);
  // <base>/Cache/Filmstrip/<media id>, created with its parents when missing.
  static QString filmstripAreaForMedia(const QVariant& mediaId);
  // <base>/Database
  static QString databaseFolder();
};
