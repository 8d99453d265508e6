#pragma once

#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/cocoa/MainThread.h"

// The one way the application runs work off the main thread: jobs run on
// the shared WorkerPool, and a result goes to the receiver's thread, dropped
// when the receiver is gone by then. Each loader counts its own jobs: its
// destruction (and joinAll) waits for those, never for other owners'. Work
// never waits for the main thread (it may hold the store lock).
class BackgroundLoader {
 public:
  BackgroundLoader();
  ~BackgroundLoader();
  BackgroundLoader(const BackgroundLoader&) = delete;
  BackgroundLoader& operator=(const BackgroundLoader&) = delete;

  // work runs on a worker; deliver(result) runs later on receiver's thread.
  template <class Result>
  void run(QObject* receiver, std::function<Result()> work, std::function<void(Result)> deliver) {
    QPointer<QObject> target(receiver);
    start([target, work = std::move(work), deliver = std::move(deliver)] {
      Result result = work();
      if (!target) return;
      MainThread::postTo(target.data(),
                         [deliver, result = std::move(result)]() mutable { deliver(std::move(result)); });
    });
  }
  // Work that hands over its own results (MainThread::postTo), if any.
  void run(std::function<void()> work) { start(std::move(work)); }

  // Waits for every job started so far (tests; destruction).
  void joinAll();

 private:
  struct Jobs {
    std::mutex lock;
    std::condition_variable done;
    int outstanding = 0;
  };
  void start(std::function<void()> body);

  // Shared with the jobs, so the last one may finish after the loader is gone.
  std::shared_ptr<Jobs> jobs_;
};
