// The application bundle's information values, resources and localised strings.
#include "platform/cocoa/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <mutex>

namespace {

// gLock guards both gResources and gTables. resourcesDirectory takes it, and std::mutex is not
// recursive, so localizedString must resolve its path before locking.
std::mutex gLock;
// Empty means unset, and the folder beside the executable is used.
QString gResources;
// Strings tables by their file path, so a changed resources folder reads anew.
QHash<QString, QHash<QString, QString>> gTables;

// A strings table is a few hundred lines; anything far larger is not ours.
constexpr qint64 kMaxTableSize = 4 * 1024 * 1024;

// Answers an empty table for an empty path, an oversized or unopenable file, or text that is not a
// JSON object; values that are not strings are dropped.
QHash<QString, QString> readTable(const QString& path) {
  QHash<QString, QString> table;
  QFile file(path);
  if (path.isEmpty() || file.size() > kMaxTableSize || !file.open(QIODevice::ReadOnly)) return table;
  // At most kMaxTableSize bytes are read, so a file that grew after the size check is cut off
  // rather than read whole.
  QJsonObject object = QJsonDocument::fromJson(file.read(kMaxTableSize)).object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.value().isString()) table.insert(it.key(), it.value().toString());
  }
  return table;
}

}  // namespace

QString Bundle::infoValue(const QString& key) {
  if (key == "CFBundleName") return QStringLiteral("Kestrani");
  if (key == "CFBundleShortVersionString") return QStringLiteral("1.0");
  if (key == "CFBundleVersion") return QStringLiteral("1");
  return QString();
}

// /proc/self/exe links to the running binary; canonicalFilePath resolves the link and answers
// empty if it cannot.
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
  // Rejecting slashes and dot names keeps the result inside the resources folder; for example
  // "../x" answers an empty text.
  if (name.isEmpty() || name.contains('/') || name == "." || name == "..") return QString();
  QString path = resourcesDirectory() + '/' + name;
  return QFileInfo(path).isFile() ? path : QString();
}

QString Bundle::localizedString(const QString& key, const QString& table) {
  QString path = pathForResource(table + QStringLiteral(".json"));
  std::lock_guard guard(gLock);
  auto it = gTables.find(path);
  // A missing table is cached too, as an empty table under the empty path, so later look-ups do
  // not retry the file; value(key, key) then answers the key itself.
  if (it == gTables.end()) it = gTables.insert(path, readTable(path));
  return it->value(key, key);
}
