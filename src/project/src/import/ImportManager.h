#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "src/project/src/import/ImportFileResult.h"
#include "src/project/src/import/ImportOutcome.h"
#include "src/project/src/import/ImportProgress.h"
#include "src/project/src/import/ImportRequest.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"

class ImportJournal;
class PosterQueue;

// Turns gathered candidates into library content: new events split by the
// user's preference, files copied into each event's folder (or left where
// they are), posters moved into the thumbnail cache, records saved, progress
// and the result posted. One manager per import, run on a thread of its own.
//
// A copied file is bound to its event and saved only once its copy is
// complete and verified; a file that could not be copied leaves no file and
// no record and is named in "FailedImportNotification" ("failedFiles", with
// a reason each in "failureReasons"), and in the outcome's per-file
// results. An import that saved nothing of an
// event leaves no event; what an interrupted one left is cleaned by
// ImportJournal at the next start or import.
class ImportManager {
 public:
  using MediaList = QList<std::shared_ptr<OrraMedia>>;

  using Reason = ImportFileResult::Reason;

  // Imports the request's media and answers how it went; its broadcasts
  // (ImportBroadcast) are posted beside it, on this thread, for whoever listens.
  ImportOutcome importFiles(const ImportRequest& request);

  // Saves the media in one transaction, so that a card of many small files
  // costs one commit rather than one a file; when any save fails, that
  // transaction leaves nothing and each is saved on its own, so the others
  // still count. Answers which were saved.
  static std::vector<bool> saveEach(const MediaList& media);

  // The bytes the import needs on the library's file system: the files and
  // their posters.
  static std::uint64_t bytesNeeded(const MediaList& media);
  static int processedCount() { return processedCounter_.load(); }

 private:
  ImportOutcome doImportFile(const MediaList& media, const QString& eventName, bool batchMode, bool copyContent,
                             bool inDeviceImportMode);
  std::shared_ptr<OrraEvent> createEventInDB(const std::shared_ptr<OrraEvent>& event, const MediaList& media);
  // Copies each file into the event's folder; answers the media whose copy
  // succeeded (their fileName now the copy's name) and lists the others'
  // names in failed. The posters of pictures are queued on posters as their
  // copies are done.
  MediaList copyTheFiles(const MediaList& media, const std::shared_ptr<OrraEvent>& event, QStringList* failed,
                         PosterQueue* posters = nullptr);
  // Saves each media (bound to the event when given) and puts its poster
  // into the thumbnail cache.
  MediaList updateMediaFiles(const MediaList& media, const std::shared_ptr<OrraEvent>& event = nullptr,
                             PosterQueue* posters = nullptr);
  // copiesAhead: copies written and still being checked, counted as copied.
  void postProgress(ImportProgress progress, int copiesAhead = 0);
  // Saves a new event under a key whose library folder does not exist yet,
  // and marks that folder with a journal of the names to be copied into it.
  bool saveNewEvent(const std::shared_ptr<OrraEvent>& event, const QStringList& names,
                    std::unique_ptr<ImportJournal>* journal);
  void fail(const QString& name, Reason reason);
  // Media left in place: each must still be the regular file gathered, and
  // its size is taken from the open file.
  MediaList checkInPlace(const MediaList& media);
  // Takes an event that ended with no media out of the library again.
  void removeEmptyEvent(const std::shared_ptr<OrraEvent>& event);

  // The files not imported, the gathering's left-out ones first.
  QList<ImportFileResult> failed_;
  QList<ImportFileResult> imported_;
  // Left out by the gathering, handed on by the request.
  QList<ImportFileResult> notImported_;
  std::function<void(const ImportProgress&)> progress_;
  bool batchMode_ = false;
  std::optional<int> batchIndex_;
  bool copyContent_ = false;
  int copiedCount_ = 0;
  int savedCount_ = 0;
  static std::atomic<int> processedCounter_;
};
