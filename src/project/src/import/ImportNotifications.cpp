// The broadcasts of gatherings and imports, built from their typed results.
#include "src/project/src/import/ImportNotifications.h"

#include "platform/cocoa/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/import/GatherResult.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/import/ImportOutcome.h"
#include "src/project/src/import/ImportProgress.h"

namespace {

// Copies into the map it was given, so the caller's map is left as it was; the sender is an empty
// QVariant, and the batch index is added only when the import has one.
void post(const QString& name, QVariantMap info, const std::optional<int>& batchIndex) {
  // A batch import waits for its own answers, also with another batch under way.
  if (batchIndex) info.insert(kBatchIndexKey, *batchIndex);
  NotificationCenter::defaultCenter().post(name, QVariant(), info);
}

void list(QVariantMap* info, const QString& namesKey, const QString& reasonsKey, const QList<ImportFileResult>& files) {
  // An empty list adds no keys at all, so listeners find the names and reason keys only when some
  // file is listed; both come from the same list of results.
  if (files.isEmpty()) return;
  info->insert(namesKey, ImportFileResult::names(files));
  info->insert(reasonsKey, ImportFileResult::reasonKeys(files));
}

}  // namespace

namespace ImportBroadcast {

void progress(const ImportProgress& step) {
  NotificationCenter::defaultCenter().post(ImportProgressNotification, QVariant(), step.userInfo());
}

void gathered(const GatherResult& result) {
  QVariantMap info{{kBatchModeKey, result.batchMode}};
  // Left-out files go on both gathering notifications, including the one that reports no media.
  list(&info, kNotImportedFilesKey, kNotImportedReasonsKey, result.notImported);
  if (result.media.isEmpty()) {
    post(NoMediaAvailableForImportNotification, info, result.batchIndex);
    return;
  }
  info.insert(kMediaListKey, QVariant::fromValue(result.media));
  info.insert(kTotalHiddenFileCountKey, result.hiddenCount);
  if (result.device) info.insert(kMediaDeviceKey, QVariant::fromValue(result.device));
  post(FinishedMediaGatherForImportNotification, info, result.batchIndex);
}

void imported(const ImportOutcome& outcome) {
  const QVariantMap batch{{kBatchModeKey, outcome.batchMode}};
  // A refused import posts only its batch mode (and index), with no file lists and no finished
  // notification.
  if (outcome.refused) {
    post(FailedImportNotification, batch, outcome.batchIndex);
    return;
  }
  QVariantMap failed = batch;
  list(&failed, kFailedFilesKey, kFailureReasonsKey, outcome.failures());
  // The map always holds the batch mode key, so a size above one means list added the failed
  // files; with no failures the size stays one and nothing is posted.
  if (failed.size() > 1) post(FailedImportNotification, failed, outcome.batchIndex);
  systemLog(" Sending FinishedImportingNotification notification\n");
  QVariantMap finished = batch;
  finished.insert(kOrraEventsKey, QVariant::fromValue(outcome.events));
  post(KestraniFinishedImportingNotification, finished, outcome.batchIndex);
  // Posted without a batch index, and it always reports zero items.
  if (!outcome.batchMode)
    NotificationCenter::defaultCenter().post(KestraniImageBrowserSelectedNotification, QVariant(),
                                             {{kNumberOfItemsInBrowserKey, 0}});
}

}  // namespace ImportBroadcast
