#pragma once

#include <QString>

struct GatherResult;
struct ImportOutcome;
struct ImportProgress;

// The broadcasts of gatherings and imports, for whoever listens beside the
// runs' typed results: their names, the keys only they carry, and the one
// place they are built from those results. Posted on the calling thread.
inline const QString ImportProgressNotification = QStringLiteral("ImportProgressNotification");
inline const QString FinishedMediaGatherForImportNotification =
    QStringLiteral("FinishedMediaGatherForImportNotification");
inline const QString NoMediaAvailableForImportNotification = QStringLiteral("NoMediaAvailableForImportNotification");
inline const QString FailedImportNotification = QStringLiteral("FailedImportNotification");
inline const QString KestraniFinishedImportingNotification = QStringLiteral("KestraniFinishedImportingNotification");

// Both gathering notifications list the supported files left out for a
// fault of theirs (links, files that are no regular files, unreadable
// names), with a reason key (ImportFileResult) for each; a failed import
// lists the files it could not import the same way.
inline const QString kNotImportedFilesKey = QStringLiteral("notImportedFiles");
inline const QString kNotImportedReasonsKey = QStringLiteral("notImportedReasons");
inline const QString kFailedFilesKey = QStringLiteral("failedFiles");
inline const QString kFailureReasonsKey = QStringLiteral("failureReasons");

namespace ImportBroadcast {
// "ImportProgressNotification" with the step.
void progress(const ImportProgress& step);
// "FinishedMediaGatherForImportNotification" with the candidates, or
// "NoMediaAvailableForImportNotification" when there are none.
void gathered(const GatherResult& result);
// A refused import: "FailedImportNotification" alone. Otherwise
// "FailedImportNotification" with the files not imported (when there are
// any), "KestraniFinishedImportingNotification" with the new events and,
// outside a batch, "KestraniImageBrowserSelectedNotification".
void imported(const ImportOutcome& outcome);
}  // namespace ImportBroadcast
