#include "platform/cocoa/Bundle.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>

namespace {

std::mutex gLock;
QString gResources;

}  // namespace

QString Bundle::infoValue(const QString& key) {
  if (key == "CFBundleName") return QStringLiteral("Kestrani");
  if (key == "CFBundleShortVersionString") return QStringLiteral("1.0");
  if (key == "CFBundleVersion") return QStringLiteral("1");
  return QString();
}

QString Bundle::executablePath() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

QString Bundle::resourcesDirectory() {
  std::lock_guard guard(gLock);
  if (!gResources.isEmpty()) return gResources;
  return QFileInfo(executablePath()).absolutePath() + QStringLiteral("/resources");
}

void Bundle::setResourcesDirectory(const QString& folder) {
  std::lock_guard guard(gLock);
  gResources = folder;
}

QString Bundle::pathForResource(const QString& name) {
  if (name.isEmpty() || name.contains('/') || name == "." || name == "..") return QString();
  QString path = resourcesDirectory() + '/' + name;
  return QFileInfo(path).isFile() ? path : QString();
}
