#pragma once

#include <functional>

class QObject;

// Calls on the application's main thread (the thread of the QCoreApplication).
// Without an application object there is no main loop, and both calls run the
// function at once on the calling thread.
class MainThread {
 public:
  static bool isMainThread();
  // Queues the call and returns at once.
  static void post(std::function<void()> call);
  // Queues the call for the receiver's thread; it is dropped when the receiver
  // is destroyed first. Every cross-thread hand-over into Qt's event queue goes
  // through here, so sanitizer reports about that queue can name one frame.
  static void postTo(QObject* receiver, std::function<void()> call);
  // Runs the call on the main thread and waits for it; on the main thread it
  // runs at once.
  static void invokeAndWait(std::function<void()> call);
};
