// Tells media files apart by the extension of their name.
#include "src/project/src/files/FileKinds.h"

#include <QFileInfo>
#include <initializer_list>

namespace {

// Lower-cases the whole name and then takes the text after its last dot, so "Clip.MTS" gives "mts"
// and "a.tar.gz" gives "gz"; a name with no dot gives an empty extension.
QString lowerExtension(const QString& fileName) { return QFileInfo(fileName.toLower()).suffix(); }

bool extensionIn(const QString& fileName, std::initializer_list<const char*> extensions) {
  QString ext = lowerExtension(fileName);
  // An empty extension never matches, so a name without a dot is no kind at all.
  if (ext.isEmpty()) return false;
  for (const char* e : extensions) {
    if (ext == QLatin1String(e)) return true;
  }
  return false;
}

}  // namespace

bool FileKinds::isAVCHD(const QString& fileName) { return extensionIn(fileName, {"mts", "m2ts"}); }

bool FileKinds::isQuicktime(const QString& fileName) {
  return extensionIn(fileName, {"mov", "mp4", "m4v", "mpg", "dv", "wmv", "avi"});
}

bool FileKinds::isPicture(const QString& fileName) { return extensionIn(fileName, {"jpg", "gif", "png", "tiff"}); }

bool FileKinds::isAudio(const QString& fileName) { return extensionIn(fileName, {"mp3", "m4a"}); }

// The four lists share no extension, so at most one test can match; anything unmatched is Unknown.
FileKinds::Kind FileKinds::kindOf(const QString& fileName) {
  if (isAVCHD(fileName)) return Kind::AvchdMovie;
  if (isQuicktime(fileName)) return Kind::Movie;
  if (isPicture(fileName)) return Kind::Picture;
  if (isAudio(fileName)) return Kind::Audio;
  return Kind::Unknown;
}

// Unknown leaves the switch and falls through to "UNKNOWN", as any other value would.
QString FileKinds::overlayType(Kind kind) {
  switch (kind) {
    case Kind::AvchdMovie:
      return QStringLiteral("AVCHD_MOVIE");
    case Kind::Movie:
      return QStringLiteral("MOVIE");
    case Kind::Picture:
      return QStringLiteral("PICTURE");
    case Kind::Audio:
      return QStringLiteral("AUDIO");
    case Kind::Unknown:
      break;
  }
  return QStringLiteral("UNKNOWN");
}

// Folds both movie kinds into one answer, so "a.m2ts" gives "MOVIE" here but "AVCHD_MOVIE" from
// overlayType.
QString FileKinds::fileType(const QString& fileName) {
  const Kind kind = kindOf(fileName);
  return isMovie(kind) ? QStringLiteral("MOVIE") : overlayType(kind);
}

// A dotted extension is refused, so "tar.gz" is unsupported, while "MTS" becomes "x.MTS" and is
// supported because the name is lower-cased before it is classified.
bool FileKinds::isKestraniSupported(const QString& extension) {
  // Classify a made-up name that carries the extension.
  return !extension.isEmpty() && !extension.contains('.') && fileType("x." + extension) != "UNKNOWN";
}

// Knows more extensions than kindOf: "tod", "mod" and "mpeg" get a container name here even though
// kindOf gives them Unknown.
QString FileKinds::containerName(const QString& fileName) {
  QString ext = lowerExtension(fileName);
  if (ext == "mts" || ext == "m2ts") return QStringLiteral("AVCHD");
  if (ext == "mov" || ext == "m4v") return QStringLiteral("Quicktime");
  if (ext == "mp4") return QStringLiteral("MPEG-4");
  if (ext == "wmv") return QStringLiteral("Windows Media");
  if (ext == "tod" || ext == "mod" || ext == "avi" || ext == "dv") return ext.toUpper();
  if (ext == "mpg" || ext == "mpeg") return QStringLiteral("MPEG");
  return QString();
}
