#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/cocoa/AlertPresenter.h"
#include "src/project/src/GatherRequest.h"
#include "src/project/src/GatherResult.h"
#include "src/project/src/ImportFileResult.h"
#include "src/project/src/ImportProgress.h"
#include "src/project/src/OrraMedia.h"
#include "src/project/src/ServiceOutcome.h"
#include "src/project/src/SourceListSelection.h"

class PosterQueue;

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
  // Both gathering notifications list the supported files left out for a
  // fault of theirs (links, files that are no regular files, unreadable
  // names), with a reason key (ImportFileResult) for each.
  static constexpr const char* kNotImportedFilesKey = "notImportedFiles";
  static constexpr const char* kNotImportedReasonsKey = "notImportedReasons";

  static MediaManager& sharedMediaManager();

  // Gathers what the request names on this thread and answers the
  // candidates, sorted by file date; also posts, for whoever listens,
  // "FinishedMediaGatherForImportNotification" with them, or
  // "NoMediaAvailableForImportNotification" when there are none.
  GatherResult determineMediaForImport(const GatherRequest& request);

  MediaList addMediaWithPath(const QString& path, bool recursive, bool batchMode);
  void determineTotalFileCount(const QString& folder);
  // Whether no media of the library came from the same file: the same place
  // on its card (sourcePath), size and modification time. Media saved before
  // the place was kept match by name (their stored name, the name they were
  // copied under, or the last part of the path they were left at).
  bool canAddMedia(const std::shared_ptr<OrraMedia>& media);
  // canAddMedia for the file as it lies on the card.
  bool canAddFile(const QString& path);
  // Null for hidden, unsupported or already imported files. A picture whose
  // poster the gathering queued ahead under key takes its size from there.
  std::shared_ptr<OrraMedia> initMediaFile(const QString& path, VDLogger* logger, const void* key = nullptr);

  // ---- Operations on media of the library (the ones the user acts on).
  // Opens each online media with its default application; offline ones are
  // skipped.
  void openSelectedURLs(const MediaList& media);
  // The full path of each media, in order; empty when one is offline.
  QStringList selectedURLs(const MediaList& media);
  // Shows the last media in the file manager; when one of them is offline
  // it answers error panel 65 for the caller to show on the main thread.
  [[nodiscard]] ServiceOutcome revealInFinder(const MediaList& media);
  // Makes each media in turn the poster of the selected event or project
  // (found by key) and saves it: the last one stays the poster.
  void setAsPoster(const MediaList& media, const SourceListSelection::Node& node);
  // What the user is asked before deleteMedia ("actionDeleteMedia", the
  // count in "actionDeleteMediaCount", OK and Cancel); none when deleteMedia
  // would do nothing. The window asks, on the main thread: OK is button 0.
  static std::optional<AlertRequest> deleteMediaQuestion(const MediaList& media, const SourceListSelection::Node& node);
  // After the user confirmed the count: under an event, removes the media
  // from it (deleting their files when the event holds copies) and from
  // every project; under a project, from that project only. Answers whether
  // anything was done.
  bool deleteMedia(const MediaList& media, const SourceListSelection::Node& node);

  int thumbnailCounter() const { return thumbnailCounter_.load(); }
  int hiddenCounter() const { return hiddenCounter_.load(); }

 private:
  MediaManager();
  void postProgress(const ImportProgress& progress);
  // Stops a gathering whose device has left.
  bool deviceGone() const;

  // Each gathered file takes its own number, also with two gatherings at once.
  std::atomic<int> thumbnailCounter_{0};
  std::atomic<int> processedCounter_{0};
  std::atomic<int> hiddenCounter_{0};
  void notImported(const QString& path, ImportFileResult::Reason reason);
  // Where a gathered file lies relative to the card or folder gathered.
  static QString sourcePathFor(const QString& path);

  // The folder of the device being gathered, per thread.
  static thread_local QString gatherRoot_;
  // The folder source paths are taken relative to, per thread.
  static thread_local QString sourceRoot_;
  // The files the running gathering left out, and why.
  static thread_local QList<ImportFileResult> notImported_;
  // The running gathering's progress callback.
  static thread_local const std::function<void(const ImportProgress&)>* progress_;
  // The poster sizes of the pictures of the folder being gathered, drawn
  // ahead on threads of their own: decoding photos one after another is most
  // of the time a card of them takes to gather.
  static thread_local PosterQueue* lookahead_;
};
