#pragma once

#include <QString>

// Opens files with their default application and shows them in the file
// manager. The installed launcher is not owned; without one, the desktop's
// own (xdg-open, started with an argument list) is used.
class MediaLauncher {
 public:
  virtual ~MediaLauncher() = default;
  virtual bool openFile(const QString& path) = 0;
  virtual bool revealFile(const QString& path) = 0;

  static void install(MediaLauncher* launcher);
  static MediaLauncher& installed();
};
