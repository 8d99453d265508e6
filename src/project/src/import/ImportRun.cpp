// A gathering and its import run as background jobs, with typed progress, results and filmstrip requests.
#include "src/project/src/import/ImportRun.h"

#include "platform/cocoa/MainThread.h"
#include "src/project/src/import/ImportManager.h"
#include "src/project/src/import/MediaManager.h"

// The loader is captured by reference, so it must outlive every job this run starts.
std::shared_ptr<ImportRun> ImportRun::create(BackgroundLoader& loader, QObject* receiver, Callbacks callbacks) {
  return create([&loader](std::function<void()> job) { loader.run(std::move(job)); }, receiver, std::move(callbacks));
}

std::shared_ptr<ImportRun> ImportRun::create(Runner runner, QObject* receiver, Callbacks callbacks) {
  // Always held by a shared_ptr, which gather and import need in order to call shared_from_this.
  return std::shared_ptr<ImportRun>(new ImportRun(std::move(runner), receiver, std::move(callbacks)));
}

ImportRun::ImportRun(Runner runner, QObject* receiver, Callbacks callbacks)
    : runner_(std::move(runner)), receiver_(receiver), callbacks_(std::move(callbacks)) {}

void ImportRun::deliver(std::function<void()> call) {
  // When the receiver is gone (data() is null), the call is dropped and never posted.
  QObject* target = receiver_.data();
  if (target) MainThread::postTo(target, std::move(call));
}

void ImportRun::gather(GatherRequest request) {
  // Each job and delivered call holds self, so the run stays alive until the last one has
  // finished.
  auto self = shared_from_this();
  gatherRunning_ = true;
  if (callbacks_.gatherProgress) {
    request.progress = [self](const ImportProgress& step) {
      // Cancellation is checked twice: on the worker before posting, and again on the main thread,
      // since a cancel may arrive while the call is queued.
      if (self->gatherCancelled_) return;
      self->deliver([self, step] {
        if (!self->gatherCancelled_) self->callbacks_.gatherProgress(step);
      });
    };
  }
  runner_([self, request] {
    GatherResult result = MediaManager::sharedMediaManager().determineMediaForImport(request);
    // Cleared on the worker thread before the result is delivered.
    self->gatherRunning_ = false;
    self->deliver([self, result = std::move(result)]() mutable {
      if (self->gatherCancelled_) return;
      // Kept so that a later import can reuse the gathering's left-out files.
      self->gatherResult_ = std::move(result);
      if (self->callbacks_.gathered) self->callbacks_.gathered(self->gatherResult_);
    });
  });
}

void ImportRun::import(ImportRequest request) {
  auto self = shared_from_this();
  importStarted_ = true;
  importRunning_ = true;
  // Falls back to the stored gathering's left-out files only when the request brings none.
  if (request.notImported.isEmpty()) request.notImported = gatherResult_.notImported;
  if (callbacks_.importProgress) {
    request.progress = [self](const ImportProgress& step) {
      // Unlike gather progress, import steps are never checked for cancellation.
      self->deliver([self, step] { self->callbacks_.importProgress(step); });
    };
  }
  runner_([self, request] {
    ImportOutcome outcome = ImportManager().importFiles(request);
    self->importRunning_ = false;
    self->deliver([self, outcome = std::move(outcome)] {
      if (self->callbacks_.imported) self->callbacks_.imported(outcome);
      // No filmstrip is requested for a refused import; otherwise one is requested for each
      // non-null event, by its id as an int.
      if (outcome.refused || !self->callbacks_.requestFilmstrip) return;
      for (const auto& event : outcome.events)
        if (event) self->callbacks_.requestFilmstrip(event->orraEventId().toInt());
    });
  });
}
