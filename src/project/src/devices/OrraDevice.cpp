// The record of a detected device and the recognition of its clip and picture folders.
#include "src/project/src/devices/OrraDevice.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "platform/foundation/SystemLog.h"

namespace {

// Whole-name match that ignores case and diacritics.
QString folded(const QString& name) {
  // Form D splits an accented letter into its base letter and non-spacing marks, so dropping the
  // marks and upper-casing folds "dcím" to "DCIM".
  QString decomposed = name.normalized(QString::NormalizationForm_D);
  QString out;
  for (QChar c : decomposed)
    if (c.category() != QChar::Mark_NonSpacing) out.append(c);
  return out.toUpper();
}

bool matchesArea(const QString& name) {
  QString f = folded(name);
  // Only whole names match after folding: "DCIM1" or "MY_AVCHD" are not areas.
  return f == "PRIVATE" || f == "AVCHD" || f == "DCIM";
}

const char* yn(bool b) { return b ? "Y" : "N"; }

}  // namespace

QStringList OrraDevice::processAVCHDStructure() {
  QStringList paths;
  paths.reserve(5);
  const QString root = mountableVolumeName();
  QFileInfo rootInfo(root);
  // When the root is empty, missing or not a folder, no flag is touched and the list stays empty,
  // but the flags left by an earlier call are still logged below.
  if (!root.isEmpty() && rootInfo.exists() && rootInfo.isDir()) {
    QStringList entries;
    for (const QString& name : QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                    QDir::Unsorted))
      if (matchesArea(name)) entries << name;
    systemLog("Found Device. Directories: >> <%s> \n", qPrintable(entries.join(", ")));
    QString first;
    for (const QString& entry : entries) {
      if (entry.startsWith("AVCHD") || entry.startsWith("PRIVATE")) {
        const QString area = root + '/' + entry;
        QDir areaDir(area);
        // Links are not followed: a card's tree is walked, never what it points at.
        QDirIterator it(area, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
          // Paths are relative to the area, so a file at AVCHD/BDMV/STREAM/00001.MTS gives the
          // parent "BDMV/STREAM"; an entry directly in the area has no slash and is skipped.
          QString relative = areaDir.relativeFilePath(it.next());
          int slash = relative.lastIndexOf('/');
          if (slash < 0) continue;
          QString parent = relative.left(slash);
          // The parent folder's name need only end in "STREAM".
          if (!parent.endsWith("STREAM")) continue;
          QString candidate = area + '/' + parent;
          // Every file in the first STREAM folder yields the same candidate again; only a
          // different STREAM folder, in this area or a later one, sets the multiple-areas flag,
          // and that folder is not added.
          if (candidate == first) continue;
          if (!first.isEmpty()) {
            setMultipleAVCHDAreas(true);
          } else {
            first = candidate;
            systemLog(" Adding AVCHD PATH <%s> \n", qPrintable(candidate));
            paths << candidate;
            setAVCHDDevice(true);
          }
        }
      } else if (entry == "DCIM") {
        QString path = root + '/' + entry;
        systemLog(" Adding DCIM PATH <%s> \n", qPrintable(path));
        paths << path;
        setCameraDevice(true);
      }
    }
  }
  systemLog("foundAVCHDDevice <%s> foundCameraDevice  <%s>\n", yn(isAVCHDDevice()), yn(isCameraDevice()));
  systemLog("foundMultipleAVCHDAreas <%s> foundMultipleDCIMAreas  <%s>\n", yn(hasMultipleAVCHDAreas()),
            yn(hasMultipleDCIMAreas()));
  // At most two paths come back: the first STREAM folder and DCIM, in the order the unsorted
  // listing gave their areas.
  return paths;
}
