#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "src/project/src/PosterImages.h"

// Draws the plain posters of pictures and sound files on threads of its own,
// as many as the machine has processors: an import decodes the photos it has
// copied while it copies the next ones, and decodes them side by side.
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
  void run();

  const Output output_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<const void*, QString>> queue_;
  // Every key queued and not yet taken; a value once its poster is drawn.
  std::map<const void*, std::optional<PosterImages::Encoded>> posters_;
  std::vector<std::thread> threads_;
  // Threads waiting for work.
  int idle_ = 0;
  bool stopping_ = false;
};
