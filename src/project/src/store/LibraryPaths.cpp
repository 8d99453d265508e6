// Folders of the library below the base folder.
#include "src/project/src/store/LibraryPaths.h"

#include <QDir>
#include <QFileInfo>

#include "platform/cocoa/UserDefaults.h"

namespace {

QString component(const QString& folder, const QString& name) {
  if (name.isEmpty()) return folder;
  // An empty name gives the folder itself, and a leading slash is not doubled: "a" and "/a" both
  // give folder/a.
  return name.startsWith('/') ? folder + name : folder + '/' + name;
}

}  // namespace

// Read from the user defaults on each call; every other path here starts from it.
QString LibraryPaths::baseDirectory() { return UserDefaults::standard().stringForKey("BaseDirectory"); }

QString LibraryPaths::addThumbnailBaseArea(const QString& relativePath) {
  return component(baseDirectory() + "/Cache/Thumbnails", relativePath);
}

QString LibraryPaths::addLibraryBaseArea(const QString& name, const QVariant& eventId) {
  return component(baseDirectory() + "/Library/" + eventId.toString(), name);
}

QString LibraryPaths::filmstripAreaForMedia(const QVariant& mediaId) {
  QString folder = baseDirectory() + "/Cache/Filmstrip/" + mediaId.toString();
  // Creates the folder as a side effect, so when mkpath succeeds the caller gets a folder that
  // exists.
  QDir().mkpath(folder);
  return folder;
}

QString LibraryPaths::databaseFolder() { return baseDirectory() + "/Database"; }

QString LibraryPaths::stripThumbnailBaseArea(const QString& path) {
  if (path.isNull()) return QString();
  QString stripped = path;
  // QString::remove drops every occurrence of the thumbnail folder, not only a leading one; a null
  // path stays null.
  return stripped.remove(addThumbnailBaseArea(QString()));
}

QString LibraryPaths::determineThumbnailName(const QString& folder, const QVariant& index) {
  QString id = index.toString();
  QString area = folder + '/' + id;
  QDir().mkpath(area);
  // For folder F and index 7 this creates F/7 and returns F/7/7.jpg.
  return area + '/' + id + ".jpg";
}

QString LibraryPaths::extractFolderName(const QString& filePath) {
  // The parent folder's name: "/a/b/c.mov" gives "b". A path with no "/", or one directly under
  // the root like "/c.mov", comes back unchanged.
  QString name = QFileInfo(QFileInfo(filePath).path()).fileName();
  if (name.isEmpty() || !filePath.contains('/')) return filePath;
  return name;
}
