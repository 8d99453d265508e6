#pragma once

#include <QString>
#include <QVariantMap>

#include "src/project/src/import/ImportNotifications.h"
#include "src/project/src/base/ModelNotifications.h"
#include "src/project/src/base/OrraObjectActionType.h"

// The application's vocabulary: notification names, their user-info keys,
// task-dictionary keys, user-defaults keys and the drag type. A notification
// or drag constant holds its own name; a defaults constant is named after its
// key with the suffix Key.

// Notifications (the four the model posts are in ModelNotifications.h, those
// of gatherings and imports in ImportNotifications.h).
inline const QString KestraniDeviceInsertedNotification = QStringLiteral("KestraniDeviceInsertedNotification");
inline const QString KestraniDeviceRemovedNotification = QStringLiteral("KestraniDeviceRemovedNotification");
inline const QString MainSliderChangedNotification = QStringLiteral("MainSliderChangedNotification");
inline const QString TaskActivityNotification = QStringLiteral("TaskActivityNotification");
inline const QString KestraniBGColourChanged = QStringLiteral("KestraniBGColourChanged");
inline const QString GridViewSelectionDidChangeNotification = QStringLiteral("GridViewSelectionDidChangeNotification");

// Notification user-info keys (theOrraObject, actionType, theText and
// mediaList are in ModelNotifications.h).
inline const QString kOrraDevicesKey = QStringLiteral("ORRA_DEVICES");
inline const QString kTotalFileCountKey = QStringLiteral("totalFileCount");
inline const QString kProcessedCountKey = QStringLiteral("processedCount");
inline const QString kBatchModeKey = QStringLiteral("batchMode");
inline const QString kBatchIndexKey = QStringLiteral("batchIndex");
inline const QString kMediaDeviceKey = QStringLiteral("mediaDevice");
inline const QString kTotalHiddenFileCountKey = QStringLiteral("totalHiddenFileCount");
inline const QString kOrraEventsKey = QStringLiteral("orraEvents");
inline const QString kNumberOfItemsInBrowserKey = QStringLiteral("numberOfItemsInBrowser");
inline const QString kSelectionIndexesKey = QStringLiteral("selectionIndexes");
inline const QString kSelectedMediaItemsKey = QStringLiteral("selectedMediaItems");
inline const QString kForPosterDisplayKey = QStringLiteral("forPosterDisplay");
inline const QString kInFilmstripModeKey = QStringLiteral("inFilmstripMode");
inline const QString kMediaItemsKey = QStringLiteral("mediaItems");
inline const QString kMainSliderValueKey = QStringLiteral("mainSliderValue");
inline const QString kColourKey = QStringLiteral("colour");
inline const QString kTaskTypeKey = QStringLiteral("taskType");
inline const QString kTaskUpdateKey = QStringLiteral("taskUpdate");
inline const QString kOrraEventKey = QStringLiteral("orraEvent");
inline const QString kForStartupKey = QStringLiteral("forStartup");
inline const QString kBatchImportIndexKey = QStringLiteral("batchImportIndex");

// Task dictionaries of the task activity window (taskType, orraEvent and
// batchImportIndex as above).
inline const QString kThumbnailDensityKey = QStringLiteral("thumbnailDensity");
inline const QString kStartupTaskKey = QStringLiteral("startupTask");
inline const QString kPathsKey = QStringLiteral("paths");

enum TaskActivityType {
  TaskActivityTypeFilmstrip = 2,  // the task library's filmstrip task type
  TaskActivityTypeBatchImport = 7,
};

enum TaskUpdate {
  TaskUpdateCompleted = 0,
  TaskUpdateRunning = 1,
  TaskUpdateFailed = 2,
};

// Values of OrraImportAutoSplitEvents.
enum OrraImportAutoSplit {
  OrraImportAutoSplitOffKey = 0,
  OrraImportAutoSplitOnePerDayKey = 1,
  OrraImportAutoSplitOnePerDayCameraKey = 2,
  OrraImportAutoSplitBatchModeKey = 4,
};

// User-defaults keys registered at every start.
inline const QString OrraBaseDirectoryKey = QStringLiteral("BaseDirectory");
inline const QString OrraScratchDirectoryKey = QStringLiteral("ScratchDirectory");
inline const QString OrraCheckOnStartupUpdateKey = QStringLiteral("OrraCheckOnStartupUpdate");
inline const QString OrraImportAutoSplitEventsKey = QStringLiteral("OrraImportAutoSplitEvents");
inline const QString OrraImportCopyMediaKey = QStringLiteral("OrraImportCopyMedia");
inline const QString OrraImportHideMediaKey = QStringLiteral("OrraImportHideMedia");
inline const QString OrraUnMountAfterImportKey = QStringLiteral("OrraUnMountAfterImport");
inline const QString OrraThumbnailDensitySliderKey = QStringLiteral("OrraThumbnailDensitySlider");
// The key is spelled "Filsmtrip".
inline const QString OrraShowFilsmtripHUDKey = QStringLiteral("OrraShowFilsmtripHUD");
inline const QString SolvaneExportDirectoryKey = QStringLiteral("SolvaneExportDirectory");
inline const QString SolvaneAudioCompletionAlertKey = QStringLiteral("SolvaneAudioCompletionAlert");
inline const QString SolvanePopupCompletionAlertKey = QStringLiteral("SolvanePopupCompletionAlert");
inline const QString QuintaraExportDirectoryKey = QStringLiteral("QuintaraExportDirectory");
inline const QString AssetsBaseDirectoryKey = QStringLiteral("AssetsBaseDirectory");

// Keys without a constant in the original vocabulary, named here once.
inline const QString kAcceptedEULAVersionKey = QStringLiteral("AcceptedEULAVersion");
inline const QString kOrraPosterZoomValueKey = QStringLiteral("OrraPosterZoomValue");
inline const QString kOrraNonPosterZoomValueKey = QStringLiteral("OrraNonPosterZoomValue");

// Alert-suppression keys: YES means the alert is not shown again.
inline const QString kSolvanePrepDoneAlertSuppress = QStringLiteral("SolvanePrepDoneAlertSuppress");
inline const QString kQuintaraPrepDoneAlertSuppress = QStringLiteral("QuintaraPrepDoneAlertSuppress");
inline const QString kIMovieHDPrepDoneAlertSuppress = QStringLiteral("iMovieHDPrepDoneAlertSuppress");
inline const QString kIMovieHDandSolvanePrepDoneAlertSuppress =
    QStringLiteral("iMovieHDandSolvanePrepDoneAlertSuppress");
inline const QString kEditorPrepDoneAlertSuppress = QStringLiteral("editorPrepDoneAlertSuppress");
inline const QString kEditorAndSolvanePrepDoneAlertSuppress = QStringLiteral("editorAndSolvanePrepDoneAlertSuppress");
inline const QString kFilmstripQuitAlertSuppress = QStringLiteral("filmstripQuitAlertSuppress");
inline const QString kBatchImportQuitAlertSuppress = QStringLiteral("batchImportQuitAlertSuppress");
inline const QString kBatchImportStartAlertSuppress = QStringLiteral("batchImportStartAlertSuppress");

// Drag type of media dragged from the browser or the source list.
inline const QString OrraMediaItemsDropType = QStringLiteral("OrraMediaItemsDropType");

// The fourteen registered defaults; the base and scratch folders are the
// ones the start-up has just decided.
inline QVariantMap registeredDefaults(const QString& baseDirectory, const QString& scratchDirectory) {
  return QVariantMap{
      {OrraBaseDirectoryKey, baseDirectory},
      {OrraScratchDirectoryKey, scratchDirectory},
      {OrraCheckOnStartupUpdateKey, true},
      {OrraImportAutoSplitEventsKey, int(OrraImportAutoSplitOnePerDayCameraKey)},
      {OrraImportCopyMediaKey, false},
      {OrraImportHideMediaKey, true},
      {OrraUnMountAfterImportKey, true},
      {OrraThumbnailDensitySliderKey, 0},
      {OrraShowFilsmtripHUDKey, true},
      {SolvaneExportDirectoryKey, QString()},
      {SolvaneAudioCompletionAlertKey, true},
      {SolvanePopupCompletionAlertKey, true},
      {QuintaraExportDirectoryKey, QString()},
      {AssetsBaseDirectoryKey, QString()},
  };
}
