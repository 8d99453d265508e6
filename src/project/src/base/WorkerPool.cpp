// A shared, growing pool of worker threads that starts jobs in the order they came.
#include "src/project/src/base/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <thread>

WorkerPool& WorkerPool::shared() {
  // Never destroyed: a job still running at exit must not find it gone.
  static WorkerPool* pool = new WorkerPool;
  return *pool;
}

void WorkerPool::submit(std::function<void()> job) {
  bool startThread = false;
  {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(job));
    // Every idle thread takes one queued job; a longer queue gets a new thread.
    startThread = static_cast<int>(queue_.size()) > idle_ && threads_ < kMaxThreads;
    if (startThread) ++threads_;
  }
  wake_.notify_one();
  if (startThread) std::thread([this] { work(); }).detach();
}

int WorkerPool::processorCount() {
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int WorkerPool::threadCount() const {
  std::lock_guard guard(lock_);
  return threads_;
}

void WorkerPool::work() {
  std::unique_lock lock(lock_);
  for (;;) {
    ++idle_;
    const bool woken =
        wake_.wait_for(lock, std::chrono::milliseconds(kIdleMs), [this] { return !queue_.empty(); });
    --idle_;
    if (!woken) {
      if (threads_ > kKeptThreads) {
        --threads_;
        return;
      }
      continue;
    }
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes before the thread counts as idle
    lock.lock();
  }
}
