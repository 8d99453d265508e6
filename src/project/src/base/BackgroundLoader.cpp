// Work of the application run on the shared worker pool, its results handed back to the receiver's thread.
#include "src/project/src/base/BackgroundLoader.h"

#include "src/project/src/base/WorkerPool.h"

BackgroundLoader::BackgroundLoader() : jobs_(std::make_shared<Jobs>()) {}

BackgroundLoader::~BackgroundLoader() { joinAll(); }

void BackgroundLoader::start(std::function<void()> body) {
  {
    std::lock_guard guard(jobs_->lock);
    ++jobs_->outstanding;
  }
  WorkerPool::shared().submit([jobs = jobs_, body = std::move(body)]() mutable {
    body();
    // What the work holds is released before its owner may go on.
    body = nullptr;
    std::lock_guard guard(jobs->lock);
    if (--jobs->outstanding == 0) jobs->done.notify_all();
  });
}

void BackgroundLoader::joinAll() {
  std::unique_lock guard(jobs_->lock);
  jobs_->done.wait(guard, [this] { return jobs_->outstanding == 0; });
}
