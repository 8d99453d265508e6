#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <memory>

#include "src/project/src/OrraEvent.h"
#include "src/project/src/OrraMedia.h"

class ImportJournal;

// Turns gathered candidates into library content: new events split by the
// user's preference, files copied into each event's folder (or left where
// they are), posters moved into the thumbnail cache, records saved, progress
// and the result posted. One manager per import, run on a thread of its own.
//
// A copied file is bound to its event and saved only once its copy is
// complete and verified; a file that could not be copied leaves no file and
// no record and is named in "FailedImportNotification" ("failedFiles", with
// a reason each in "failureReasons"). An import that saved nothing of an
// event leaves no event; what an interrupted one left is cleaned by
// ImportJournal at the next start or import.
class ImportManager {
 public:
  using MediaList = QList<std::shared_ptr<OrraMedia>>;

  static constexpr const char* kFailedImportNotification = "FailedImportNotification";
  static constexpr const char* kFinishedImportingNotification = "KestraniFinishedImportingNotification";
  static constexpr const char* kBrowserSelectedNotification = "KestraniImageBrowserSelectedNotification";
  static constexpr const char* kImportProgressNotification = "ImportProgressNotification";

  // Why a file was not imported: text keys, listed in "failureReasons"
  // beside the names of "failedFiles" (and by a gathering beside
  // "notImportedFiles", which an import request may hand on).
  static constexpr const char* kReasonDiskFull = "reasonDiskFull";
  static constexpr const char* kReasonCardRemoved = "reasonCardRemoved";
  static constexpr const char* kReasonUnreadable = "reasonUnreadable";
  static constexpr const char* kReasonNotRegularFile = "reasonNotRegularFile";
  static constexpr const char* kReasonLinkSkipped = "reasonLinkSkipped";
  static constexpr const char* kReasonNameTooLong = "reasonNameTooLong";
  static constexpr const char* kReasonNameUnreadable = "reasonNameUnreadable";
  static constexpr const char* kReasonChanged = "reasonChangedWhileCopied";
  static constexpr const char* kReasonNotWritten = "reasonNotWritten";
  static constexpr const char* kReasonNotSaved = "reasonNotSaved";

  // request: "selectedMediaItems" (MediaList), "copyContent", "eventName",
  // "batchMode" (optional), "inDeviceImportMode", "batchIndex" (optional: a
  // batch import's number, then carried by every notification of this import,
  // with this import's "copiedCount" and "savedCount" in its progress),
  // "notImportedFiles" and "notImportedReasons" (optional: what the
  // gathering left out, listed again with this import's failures).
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
  // Saves a new event under a key whose library folder does not exist yet,
  // and marks that folder with a journal of the names to be copied into it.
  bool saveNewEvent(const std::shared_ptr<OrraEvent>& event, const QStringList& names,
                    std::unique_ptr<ImportJournal>* journal);
  void fail(const QString& name, const char* reason);
  // Media left in place: each must still be the regular file gathered, and
  // its size is taken from the open file.
  MediaList checkInPlace(const MediaList& media);
  // Takes an event that ended with no media out of the library again.
  void removeEmptyEvent(const std::shared_ptr<OrraEvent>& event);

  QVariantMap withBatch(QVariantMap info) const;

  QStringList failedFiles_;
  QStringList failureReasons_;  // a reason key per failed file
  // Left out by the gathering, handed on by the request.
  QStringList notImportedFiles_;
  QStringList notImportedReasons_;
  bool batchMode_ = false;
  QVariant batchIndex_;
  bool copyContent_ = false;
  int copiedCount_ = 0;
  int savedCount_ = 0;
  static std::atomic<int> processedCounter_;
};
