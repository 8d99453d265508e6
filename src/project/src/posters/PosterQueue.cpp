// Posters of pictures and sound files drawn as jobs of the worker pool, taken by key once drawn.
#include "src/project/src/posters/PosterQueue.h"

#include "src/project/src/base/WorkerPool.h"

PosterQueue::~PosterQueue() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  queue_.clear();
  wake_.wait(lock, [&] { return jobs_ == 0; });
}

void PosterQueue::add(const void* key, const QString& file) {
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!posters_.emplace(key, std::nullopt).second) return;
    queue_.emplace_back(key, file);
    // A job starts when the work waits for one, never more than there are processors.
    start = std::size_t(idle_) < queue_.size() && jobs_ < WorkerPool::processorCount();
    if (start) {
      ++jobs_;
      ++idle_;
    }
  }
  if (start) WorkerPool::shared().submit([this] { drain(); });
}

bool PosterQueue::queued(const void* key) {
  std::lock_guard<std::mutex> lock(mutex_);
  return posters_.count(key) != 0;
}

PosterImages::Encoded PosterQueue::take(const void* key) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto found = posters_.find(key);
  if (found == posters_.end()) return {};
  wake_.wait(lock, [&] { return found->second.has_value(); });
  PosterImages::Encoded poster = std::move(*found->second);
  posters_.erase(found);
  return poster;
}

void PosterQueue::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A job counts as idle from its submission until it takes a poster, so
  // posters queued meanwhile do not start more jobs than needed.
  while (!stopping_ && !queue_.empty()) {
    --idle_;
    auto [key, file] = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    PosterImages::Encoded poster;
    if (output_ == Output::Jpeg) {
      poster = PosterImages::encodePlainPoster(file);
    } else {
      const QSize size(PosterImages::kPosterWidth, PosterImages::kPosterHeight);
      poster.size = PosterImages::imageWithPreviewOfFileAtPath(file, size, false).size();
    }
    lock.lock();
    posters_[key] = std::move(poster);
    ++idle_;
    wake_.notify_all();
  }
  --idle_;
  --jobs_;
  // The destructor may go on once this is seen; nothing of the queue is touched after.
  wake_.notify_all();
}
