#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "videotools/containers/QTIPacket.h"

// The bounded hand-over between the import thread and its consumer: the
// producer waits while the queue is full, the consumer while it is empty;
// closing releases both.
class QTIPacketQueue {
 public:
  static constexpr int kPollMs = 50;

  QTIPacketQueue() = default;
  virtual ~QTIPacketQueue();
  QTIPacketQueue(const QTIPacketQueue&) = delete;
  QTIPacketQueue& operator=(const QTIPacketQueue&) = delete;

  // Queues the packet (the queue takes it) and waits until fewer than the
  // limit are queued or the queue is closed. A closed queue deletes it.
  void push(QTIPacket* packet);
  // The first packet (the caller takes it); null once empty and closed.
  QTIPacket* pop();
  void close();
  bool isClosed();
  int count();
  // The most packets ever queued at once.
  int highWater();

 private:
  std::deque<QTIPacket*> packets;
  int32_t limit = 5;
  bool closed = false;
  int32_t maxQueued = 0;
  std::mutex mutex;
  std::condition_variable changed;
};
