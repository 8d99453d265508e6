#pragma once

#include <functional>

// Calls on the application's main thread (the thread of the QCoreApplication).
// Without an application object there is no main loop, and both calls run the
// function at once on the calling thread.
class MainThread {
 public:
  static bool isMainThread();
  // Queues the call and returns at once.
  static void post(std::function<void()> call);
  // Runs the call on the main thread and waits for it; on the main thread it
  // runs at once.
  static void invokeAndWait(std::function<void()> call);
};
