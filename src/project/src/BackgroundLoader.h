#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cocoa/MainThread.h"

// Runs work off the main thread and hands its result to the main thread,
// to a receiver that may be gone by then. The owner's destruction joins the
// threads it started, so none outlives it. Work never waits for the main
// thread (it may hold the store lock).
class BackgroundLoader {
 public:
  BackgroundLoader() = default;
  ~BackgroundLoader();
  BackgroundLoader(const BackgroundLoader&) = delete;
  BackgroundLoader& operator=(const BackgroundLoader&) = delete;

  // work runs on a new thread; deliver(result) runs later on receiver's thread.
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

  // Waits for every thread started so far (tests; destruction).
  void joinAll();

 private:
  void start(std::function<void()> body);

  std::mutex lock_;
  std::vector<std::thread> threads_;
};
