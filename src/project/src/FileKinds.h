#pragma once

#include <QString>

// The classification of files by the extension of the lower-cased name.
// Keeps no state; callable from any thread.
class FileKinds {
 public:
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
