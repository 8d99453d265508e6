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
#include "src/project/src/import/GatherRequest.h"
#include "src/project/src/import/GatherResult.h"
#include "src/project/src/import/ImportFileResult.h"
#include "src/project/src/import/ImportProgress.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/base/ServiceOutcome.h"
#include "src/project/src/records/SourceListSelection.h"

class VDLogger;

// Finds the media a device or a set of folders offers for import: one
// unsaved OrraMedia per supported file, with its stream information and a
// poster in the scratch folder, leaving out files already in the library.
// A process-wide singleton; gatherings run on worker threads of the caller.
class MediaManager {
 public:
  using MediaList = QList<std::shared_ptr<OrraMedia>>;

  static MediaManager& sharedMediaManager();

  // Gathers what the request names on this thread and answers the
  // candidates, sorted by file date; also posts its broadcasts
  // (ImportBroadcast), for whoever listens.
  GatherResult determineMediaForImport(const GatherRequest& request);

  // Whether no media of the library came from the same file: the same place
  // on its card (sourcePath), size and modification time. Media saved before
  // the place was kept match by name (their stored name, the name they were
  // copied under, or the last part of the path they were left at).
  bool canAddMedia(const std::shared_ptr<OrraMedia>& media);
  // The candidate of one file, gathered on its own (its source path is the
  // full path); null for hidden, unsupported or already imported files.
  std::shared_ptr<OrraMedia> initMediaFile(const QString& path, VDLogger* logger);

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

  // One gathering's state, made for each call and gone at its end, so two
  // gatherings at once keep theirs apart.
  class Gathering;

  // Each gathered file takes its own number, also with two gatherings at once.
  std::atomic<int> thumbnailCounter_{0};
  // The files hidden in the last folder counted; a batch gathering counts
  // none and answers what an earlier one left.
  std::atomic<int> hiddenCounter_{0};
};
