// Whether a scratch folder is one start-up may empty.
#include "src/project/src/files/ScratchFolder.h"

#include <QDir>
#include <QFileInfo>

bool ScratchFolder::isOurs(const QString& path) {
  QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return true;
  if (!info.isDir() || info.isSymLink()) return false;
  if (QFileInfo::exists(path + '/' + kMarker)) return true;
  return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
