// The shell's open panel and its checks for writable folders and file removal.
#include "src/project/src/window/shared/FileUtilities.h"

#include <unistd.h>

#include <QFileDialog>
#include <QFileInfo>

#include "platform/foundation/SystemLog.h"

// Directory mode is used only when folders but not files may be chosen. Any other mix picks
// existing files, one or several as allowsMultiple says. Staying on top keeps the panel above the
// application's windows. Cancelling or closing the panel answers none.
std::optional<QStringList> runOpenPanel(bool canChooseDirectories, bool canChooseFiles, bool allowsMultiple) {
  QFileDialog panel;
  panel.setWindowFlag(Qt::WindowStaysOnTopHint);
  if (canChooseDirectories && !canChooseFiles) {
    panel.setFileMode(QFileDialog::Directory);
  } else {
    panel.setFileMode(allowsMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  if (panel.exec() != QDialog::Accepted) return std::nullopt;
  return panel.selectedFiles();
}

bool isWritableDirectory(const QString& path) {
  QFileInfo info(path);
  // Existence and kind are checked before permission, so the log tells a missing or non-folder
  // path apart from a read-only one.
  if (!info.exists() || !info.isDir()) {
    systemLog("%s is not a directory or does not exist.\n", qPrintable(path));
    return false;
  }
  if (access(QFile::encodeName(path).constData(), W_OK) != 0) {
    systemLog("cannot write to %s, choose a new location.\n", qPrintable(path));
    return false;
  }
  return true;
}

bool deleteFileIfExists(const QString& path) {
  QFileInfo info(path);
  // A dangling symbolic link reports that it does not exist but is still a link, so it is removed
  // rather than treated as absent.
  if (!info.exists() && !info.isSymLink()) return true;
  systemLog("%s exists, deleting.\n", qPrintable(path));
  // Removing a name needs write access to its folder.
  if (access(QFile::encodeName(info.absolutePath()).constData(), W_OK) != 0) {
    systemLog("%s could not be deleted.  exiting.\n", qPrintable(path));
    return false;
  }
  // The folder check can pass and removal still fail; that case is logged and answered false as
  // well.
  if (!QFile::remove(path)) {
    systemLog("%s removal failed.  exiting.\n", qPrintable(path));
    return false;
  }
  return true;
}
