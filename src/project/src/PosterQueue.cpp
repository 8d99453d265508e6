// Posters of pictures and sound files drawn on worker threads of their own, taken by key once drawn.
#include "src/project/src/PosterQueue.h"

#include <algorithm>

// Setting stopping_ and clearing queue_ under the lock lets each worker finish only the poster it
// is drawing, then see stopping_ and return, so the joins end once those posters are done.
PosterQueue::~PosterQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void PosterQueue::add(const void* key, const QString& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A key enters posters_ with an empty value as soon as it is queued, which is what queued() and
  // take() look for; a key already present returns here without queueing the new file.
  if (!posters_.emplace(key, std::nullopt).second) return;
  queue_.emplace_back(key, file);
  // A thread starts when the work waits for one, never more than there are processors.
  if (std::size_t(idle_) < queue_.size() && threads_.size() < std::max(1u, std::thread::hardware_concurrency()))
    threads_.emplace_back([this] { run(); });
  wake_.notify_all();
}

bool PosterQueue::queued(const void* key) {
  std::lock_guard<std::mutex> lock(mutex_);
  return posters_.count(key) != 0;
}

PosterImages::Encoded PosterQueue::take(const void* key) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto found = posters_.find(key);
  if (found == posters_.end()) return {};
  // Blocks until a worker fills the value; the iterator stays valid because inserting other keys
  // never moves it and only take erases entries.
  wake_.wait(lock, [&] { return found->second.has_value(); });
  PosterImages::Encoded poster = std::move(*found->second);
  posters_.erase(found);
  return poster;
}

void PosterQueue::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // idle_ counts workers parked in this wait, which add compares with the queue length before
    // starting another thread.
    ++idle_;
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    auto [key, file] = std::move(queue_.front());
    queue_.pop_front();
    // The poster is drawn without the lock so add, take and the other workers can run meanwhile.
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
    wake_.notify_all();
  }
}
