// A gathering and its import run as background jobs, with typed progress, results and filmstrip requests.
#include "src/project/src/ImportRun.h"

#include "platform/cocoa/MainThread.h"
#include "src/project/src/ImportManager.h"
#include "src/project/src/MediaManager.h"

// Built only behind a shared_ptr, because gather and import call shared_from_this, which needs an
// existing owning shared_ptr.
std::shared_ptr<ImportRun> ImportRun::create(BackgroundLoader& loader, QObject* receiver, Callbacks callbacks) {
  return std::shared_ptr<ImportRun>(new ImportRun(loader, receiver, std::move(callbacks)));
}

ImportRun::ImportRun(BackgroundLoader& loader, QObject* receiver, Callbacks callbacks)
    : loader_(loader), receiver_(receiver), callbacks_(std::move(callbacks)) {}

// When receiver_ yields no object, the call is dropped instead of being posted, so callbacks never
// reach a receiver that is gone.
void ImportRun::deliver(std::function<void()> call) {
  QObject* target = receiver_.data();
  if (target) MainThread::postTo(target, std::move(call));
}

void ImportRun::gather(GatherRequest request) {
  auto self = shared_from_this();
  gatherRunning_ = true;
  if (callbacks_.gatherProgress) {
    // Cancellation is checked twice: here on the worker, to skip posting, and again on the main
    // thread, because a cancel can arrive between the post and its delivery.
    request.progress = [self](const ImportProgress& step) {
      if (self->gatherCancelled_) return;
      self->deliver([self, step] {
        if (!self->gatherCancelled_) self->callbacks_.gatherProgress(step);
      });
    };
  }
  loader_.run<GatherResult>(
      receiver_.data(),
      [self, request] {
        GatherResult result = MediaManager::sharedMediaManager().determineMediaForImport(request);
        self->gatherRunning_ = false;
        return result;
      },
      [self](GatherResult result) {
        // A cancelled gathering's result is discarded, so gatherResult_ keeps what an earlier
        // gathering left and gathered is not called.
        if (self->gatherCancelled_) return;
        self->gatherResult_ = std::move(result);
        if (self->callbacks_.gathered) self->callbacks_.gathered(self->gatherResult_);
      });
}

void ImportRun::import(ImportRequest request) {
  auto self = shared_from_this();
  importStarted_ = true;
  importRunning_ = true;
  // A request with no left-out list of its own takes the last gathering's, so the import's result
  // lists those files again beside its own failures.
  if (request.notImported.isEmpty()) request.notImported = gatherResult_.notImported;
  if (callbacks_.importProgress) {
    request.progress = [self](const ImportProgress& step) {
      self->deliver([self, step] { self->callbacks_.importProgress(step); });
    };
  }
  loader_.run<ImportOutcome>(
      receiver_.data(),
      [self, request] {
        ImportOutcome outcome = ImportManager().importFiles(request);
        self->importRunning_ = false;
        return outcome;
      },
      [self](ImportOutcome outcome) {
        if (self->callbacks_.imported) self->callbacks_.imported(outcome);
        // A refused import asks for no filmstrips; otherwise each non-null event's id, taken as an
        // int, is requested once.
        if (outcome.refused || !self->callbacks_.requestFilmstrip) return;
        for (const auto& event : outcome.events)
          if (event) self->callbacks_.requestFilmstrip(event->orraEventId().toInt());
      });
}
