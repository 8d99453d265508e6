// Copy, size, device and totals services of the library layer.
#include "src/project/src/managers/Utilities.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "platform/foundation/SystemLog.h"
#include "src/project/src/records/OrraEvent.h"

// Project wins when both flags are set; with neither, the node is a device.
QString Utilities::nodeType(bool isProjectNode, bool isEventNode) {
  if (isProjectNode) return QStringLiteral("Project");
  if (isEventNode) return QStringLiteral("Event");
  return QStringLiteral("Device");
}

// Null events are skipped. Each event's media are reloaded before its size is added. An event with
// no media list adds its size but no items.
Utilities::SummaryInfo Utilities::summaryDatabaseInfo(const QList<std::shared_ptr<OrraEvent>>& events) {
  SummaryInfo info;
  for (const auto& event : events) {
    if (!event) continue;
    event->reloadMedia();
    info.totalSizeForEvents += event->totalMediaSize();
    if (auto list = event->medialist()) info.totalMediaItems += static_cast<int>(list->size());
  }
  return info;
}

// Compares every pair exactly and case-sensitively, answering true at the first repeat. An empty
// list or a list of one answers false.
bool Utilities::duplicateDevices(const QStringList& volumeNames) {
  for (qsizetype i = 1; i < volumeNames.size(); ++i) {
    for (qsizetype j = 0; j < i; ++j) {
      if (volumeNames[i] == volumeNames[j]) {
        systemLog(" foundDuplicateDevices = TRUE\n");
        return true;
      }
    }
  }
  return false;
}

// When the first copy fails, the destination is removed and the copy is tried once more, since
// QFile::copy does not overwrite an existing file. A directory at the destination is refused.
bool Utilities::forceCopy(const QString& source, const QString& destination) {
  systemLog("Trying to copy file from %s  to %s.\n", qPrintable(source), qPrintable(destination));
  // Without a source, deleting the destination would only lose it.
  if (!QFileInfo(source).isFile() || !QFileInfo(source).isReadable()) return false;
  if (QFile::copy(source, destination)) return true;
  systemLog("Unable to copy file from %s  to %s, so trying to delete file at destination.\n", qPrintable(source),
            qPrintable(destination));
  QFileInfo target(destination);
  // A dangling symlink counts as something to remove. Nothing at all there means the copy failed
  // for another reason, so there is no retry.
  if (!target.exists() && !target.isSymLink()) return false;
  systemLog("%s exists, deleting.\n", qPrintable(destination));
  if (target.isDir() && !target.isSymLink()) {
    systemLog("%s could not be deleted.  exiting.\n", qPrintable(destination));
    return false;
  }
  if (!QFile::remove(destination)) {
    systemLog("%s removal failed.  exiting.\n", qPrintable(destination));
    return false;
  }
  bool copied = QFile::copy(source, destination);
  systemLog("File exists <%s>. Trying to copy one more time! \n", copied ? "YES" : "NO");
  if (!copied) {
    systemLog("Tried again but was unable to copy file from %s  to %s\n", qPrintable(source),
              qPrintable(destination));
  }
  return copied;
}

std::uint64_t Utilities::calculateDirectorySize(const QString& folder) {
  QString path = folder;
  // A leading "~" becomes the home folder, so "~/Movies" reads <home>/Movies. Files in all
  // subfolders count, hidden and system files included, but not symlinks. A missing folder totals
  // 0.
  if (path == "~" || path.startsWith("~/")) path.replace(0, 1, QDir::homePath());
  std::uint64_t total = 0;
  QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    QFileInfo info = it.fileInfo();
    if (!info.isSymLink()) total += static_cast<std::uint64_t>(info.size());
  }
  systemLog("Total size: %llu\n", static_cast<unsigned long long>(total));
  return total;
}
