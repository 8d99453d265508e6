#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class OrraEvent;

// A few services for copying, sizes, devices and totals. The library's
// layout is LibraryPaths, file kinds FileKinds, alerts Alerts, posters
// PosterImages, search MediaSearch, times as text NumberStuff. Keeps no
// state; callable from any thread.
class Utilities {
 public:
  // "Project", "Event" or "Device" for a source-list node.
  static QString nodeType(bool isProjectNode, bool isEventNode);
  struct SummaryInfo {
    int totalMediaItems = 0;
    std::uint64_t totalSizeForEvents = 0;
  };
  // The totals of the status line: media and their bytes over the events
  // (each event reloads its media first).
  static SummaryInfo summaryDatabaseInfo(const QList<std::shared_ptr<OrraEvent>>& events);
  // True when two of the devices share a volume name.
  static bool duplicateDevices(const QStringList& volumeNames);
  // Copies without overwriting; when that fails, deletes what stands at the
  // destination and copies once more.
  static bool forceCopy(const QString& source, const QString& destination);
  // The sum of the sizes of every file below the folder (a leading "~" is
  // the home folder).
  static std::uint64_t calculateDirectorySize(const QString& folder);
};
