#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

#include "src/project/src/base/BackgroundLoader.h"
#include "src/project/src/import/GatherRequest.h"
#include "src/project/src/import/GatherResult.h"
#include "src/project/src/import/ImportOutcome.h"
#include "src/project/src/import/ImportProgress.h"
#include "src/project/src/import/ImportRequest.h"

// One import, of the window or a batch: a gathering of candidates, then (when the user
// asks) their import, each as a job of the owner's (a BackgroundLoader's, or a runner's). Progress
// and results come back as typed calls on the receiver's thread; a gathering
// that was cancelled delivers nothing more, and nothing reaches a receiver
// that is gone. The broadcasts of the gathering and the import are posted
// beside them, for whoever listens.
//
// Main thread only (the receiver's), apart from the jobs. Owned by a
// shared_ptr: each job holds the run until it has delivered.
class ImportRun : public std::enable_shared_from_this<ImportRun> {
 public:
  struct Callbacks {
    std::function<void(const ImportProgress&)> gatherProgress;
    std::function<void(const GatherResult&)> gathered;
    std::function<void(const ImportProgress&)> importProgress;
    // Also for a refused import (no room).
    std::function<void(const ImportOutcome&)> imported;
    // After imported, once per new event (its key): its filmstrips are made.
    std::function<void(int eventKey)> requestFilmstrip;
  };

  // Runs a job off the receiver's thread; whoever it belongs to waits for its jobs.
  using Runner = std::function<void(std::function<void()>)>;

  // loader runs the jobs and outlives the run's jobs (its owner joins them).
  static std::shared_ptr<ImportRun> create(BackgroundLoader& loader, QObject* receiver, Callbacks callbacks);
  static std::shared_ptr<ImportRun> create(Runner runner, QObject* receiver, Callbacks callbacks);

  // Gathers what the request names; gathered() follows.
  void gather(GatherRequest request);
  // Imports the request's media; what this run's gathering left out is
  // listed with the import's failures unless the request names its own.
  // imported() follows.
  void import(ImportRequest request);
  // Drops what the gathering has still to deliver; an import goes on.
  void cancelGather() { gatherCancelled_ = true; }

  bool gatherCancelled() const { return gatherCancelled_; }
  // A job started and its work not ended yet.
  bool gathering() const { return gatherRunning_; }
  bool importing() const { return importRunning_; }
  bool importStarted() const { return importStarted_; }
  // The last gathering's result, once delivered.
  const GatherResult& gatherResult() const { return gatherResult_; }

 private:
  ImportRun(Runner runner, QObject* receiver, Callbacks callbacks);
  // Hands a call to the receiver's thread.
  void deliver(std::function<void()> call);

  Runner runner_;
  QPointer<QObject> receiver_;
  Callbacks callbacks_;
  GatherResult gatherResult_;
  std::atomic<bool> gatherCancelled_{false};
  std::atomic<bool> gatherRunning_{false};
  std::atomic<bool> importRunning_{false};
  bool importStarted_ = false;
};
