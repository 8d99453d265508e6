#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "src/project/src/posters/PosterImages.h"

// Draws the plain posters of pictures and sound files as jobs of the shared
// WorkerPool, as many at once as the machine has processors: an import
// decodes the photos it has copied while it copies the next ones, and
// decodes them side by side.
class PosterQueue {
 public:
  // What a poster is drawn for: the JPEG to write, or only its size.
  enum class Output { Jpeg, SizeOnly };
  explicit PosterQueue(Output output = Output::Jpeg) : output_(output) {}
  // Drops what is still queued and waits for the posters being drawn.
  ~PosterQueue();
  PosterQueue(const PosterQueue&) = delete;
  PosterQueue& operator=(const PosterQueue&) = delete;

  // Queues the poster of file under key; a key already queued keeps its file.
  void add(const void* key, const QString& file);
  // Whether a poster is queued under key and not yet taken.
  bool queued(const void* key);
  // The poster queued under key, once it is drawn (see
  // PosterImages::encodePlainPoster; SizeOnly leaves the JPEG empty); empty
  // when nothing was queued under it.
  PosterImages::Encoded take(const void* key);

 private:
  // One job's loop: draws queued posters until none is left.
  void drain();

  const Output output_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<const void*, QString>> queue_;
  // Every key queued and not yet taken; a value once its poster is drawn.
  std::map<const void*, std::optional<PosterImages::Encoded>> posters_;
  // Jobs of the pool drawing for this queue, and those among them without work in hand.
  int jobs_ = 0;
  int idle_ = 0;
  bool stopping_ = false;
};
