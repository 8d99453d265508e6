#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <memory>

#include "src/project/src/OrraMedia.h"
#include "src/project/src/SourceListSelection.h"

class VDLogger;

// Finds the media a device or a set of folders offers for import: one
// unsaved OrraMedia per supported file, with its stream information and a
// poster in the scratch folder, leaving out files already in the library.
// A process-wide singleton; gatherings run on worker threads of the caller.
class MediaManager {
 public:
  using MediaList = QList<std::shared_ptr<OrraMedia>>;

  static constexpr const char* kFinishedGatherNotification = "FinishedMediaGatherForImportNotification";
  static constexpr const char* kNoMediaNotification = "NoMediaAvailableForImportNotification";
  static constexpr const char* kImportProgressNotification = "ImportProgressNotification";

  static MediaManager& sharedMediaManager();

  // request: "mediaList" (paths), "forBatchMode" (bool), "mediaDevice"
  // (std::shared_ptr<OrraDevice>, optional), "batchIndex" (optional).
  // Posts "FinishedMediaGatherForImportNotification" with the candidates
  // sorted by file date, or "NoMediaAvailableForImportNotification".
  void determineMediaForImport(const QVariantMap& request);

  MediaList addMediaWithPath(const QString& path, bool recursive, bool batchMode);
  void determineTotalFileCount(const QString& folder);
  bool canAddMedia(const std::shared_ptr<OrraMedia>& media);
  // Null for hidden, unsupported or already imported files.
  std::shared_ptr<OrraMedia> initMediaFile(const QString& path, VDLogger* logger);

  // ---- Operations on media of the library (the ones the user acts on).
  // Opens each online media with its default application; offline ones are
  // skipped.
  void openSelectedURLs(const MediaList& media);
  // The full path of each media, in order; empty when one is offline.
  QStringList selectedURLs(const MediaList& media);
  // Shows the last media in the file manager; error panel 65 when one of
  // them is offline.
  void revealInFinder(const MediaList& media);
  // Makes each media in turn the poster of the selected event or project
  // (found by key) and saves it: the last one stays the poster.
  void setAsPoster(const MediaList& media, const SourceListSelection::Node& node);
  // After the user confirmed the count: under an event, removes the media
  // from it (deleting their files when the event holds copies) and from
  // every project; under a project, from that project only. Answers whether
  // anything was done.
  bool deleteMedia(const MediaList& media, const SourceListSelection::Node& node);

  int thumbnailCounter() const { return thumbnailCounter_.load(); }
  int hiddenCounter() const { return hiddenCounter_.load(); }

 private:
  MediaManager();
  void postProgress(const char* key, int value);
  // Stops a gathering whose device has left.
  bool deviceGone() const;

  // Each gathered file takes its own number, also with two gatherings at once.
  std::atomic<int> thumbnailCounter_{0};
  std::atomic<int> processedCounter_{0};
  std::atomic<int> hiddenCounter_{0};
  // The folder of the device being gathered, per thread.
  static thread_local QString gatherRoot_;
};
