#pragma once

#include <functional>

// Runs work on the application's main thread, later, in the order posted.
class MainThreadExecutor {
 public:
  virtual ~MainThreadExecutor() = default;
  virtual void post(std::function<void()> work) = 0;
};
