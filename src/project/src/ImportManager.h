#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <memory>

#include "src/project/src/OrraEvent.h"
#include "src/project/src/OrraMedia.h"

// Turns gathered candidates into library content: new events split by the
// user's preference, files copied into each event's folder (or left where
// they are), posters moved into the thumbnail cache, records saved, progress
// and the result posted. One manager per import, run on a thread of its own.
//
// A copied file is bound to its event and saved only once its copy is
// complete and verified; a file that could not be copied leaves no file and
// no record and is named in "FailedImportNotification" ("failedFiles").
class ImportManager {
 public:
  using MediaList = QList<std::shared_ptr<OrraMedia>>;

  static constexpr const char* kFailedImportNotification = "FailedImportNotification";
  static constexpr const char* kFinishedImportingNotification = "KestraniFinishedImportingNotification";
  static constexpr const char* kBrowserSelectedNotification = "KestraniImageBrowserSelectedNotification";
  static constexpr const char* kImportProgressNotification = "ImportProgressNotification";

  // request: "selectedMediaItems" (MediaList), "copyContent", "eventName",
  // "batchMode" (optional), "inDeviceImportMode", "batchIndex" (optional: a
  // batch import's number, then carried by every notification of this import,
  // with this import's "copiedCount" and "savedCount" in its progress).
  void importFiles(const QVariantMap& request);
  void doImportFile(const MediaList& media, const QString& eventName, bool batchMode, bool copyContent,
                    bool inDeviceImportMode);
  std::shared_ptr<OrraEvent> createEventInDB(const std::shared_ptr<OrraEvent>& event, const MediaList& media);
  // Copies each file into the event's folder; answers the media whose copy
  // succeeded (their fileName now the copy's name) and lists the others'
  // names in failed.
  MediaList copyTheFiles(const MediaList& media, const std::shared_ptr<OrraEvent>& event, QStringList* failed);
  // Saves each media (bound to the event when given) and puts its poster
  // into the thumbnail cache.
  MediaList updateMediaFiles(const MediaList& media, const std::shared_ptr<OrraEvent>& event = nullptr);

  // The bytes the import needs on the library's file system: the files and
  // their posters.
  static std::uint64_t bytesNeeded(const MediaList& media);
  static int processedCount() { return processedCounter_.load(); }

 private:
  // copiesAhead: copies written and still being checked, counted as copied.
  void postProgress(const QVariantMap& info, int copiesAhead = 0);
  // Saves a new event under a key whose library folder does not exist yet.
  bool saveNewEvent(const std::shared_ptr<OrraEvent>& event);

  QVariantMap withBatch(QVariantMap info) const;

  QStringList failedFiles_;
  bool batchMode_ = false;
  QVariant batchIndex_;
  bool copyContent_ = false;
  int copiedCount_ = 0;
  int savedCount_ = 0;
  static std::atomic<int> processedCounter_;
};
