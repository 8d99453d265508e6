#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// The application's one pool of worker threads, behind BackgroundLoader.
// A job may wait for another job (a loader's work may join another loader),
// so the pool never lets a job queue behind busy threads: when no thread is
// idle it starts one more, up to kMaxThreads. Threads above kKeptThreads end
// after kIdleMs without work. Jobs start in the order they came.
class WorkerPool {
 public:
  static constexpr int kKeptThreads = 4;
  static constexpr int kMaxThreads = 64;
  static constexpr int kIdleMs = 10000;

  // The process's pool. It lives as long as the process: its threads are
  // detached, and what runs at exit ends with the process, as a thread of
  // its own would. Owners wait for their own jobs (BackgroundLoader).
  static WorkerPool& shared();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job);
  // The processors the machine has, at least one: a bound for work that
  // spreads itself over several jobs.
  static int processorCount();
  // Threads alive now (tests).
  int threadCount() const;

 private:
  WorkerPool() = default;
  ~WorkerPool() = default;
  void work();

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  int threads_ = 0;
  int idle_ = 0;
};
