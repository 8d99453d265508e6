#pragma once

#include <QString>

// The classification of files by the extension of the lower-cased name.
// Keeps no state; callable from any thread.
class FileKinds {
 public:
  // What a file is, told once by its name: movies of the AVCHD family apart
  // from the other movies, whose posters are made differently.
  enum class Kind { Unknown, AvchdMovie, Movie, Picture, Audio };
  static Kind kindOf(const QString& fileName);
  // The poster overlay type of a kind: "AVCHD_MOVIE", "MOVIE", "PICTURE",
  // "AUDIO" or "UNKNOWN".
  static QString overlayType(Kind kind);
  static bool isMovie(Kind kind) { return kind == Kind::AvchdMovie || kind == Kind::Movie; }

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
};
