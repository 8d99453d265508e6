// The bounded, closable queue between the import thread and its consumer.
#include "videotools/containers/QTIPacketQueue.h"

#include <chrono>

// Packets still queued when the queue is destroyed are deleted with it.
QTIPacketQueue::~QTIPacketQueue() {
  for (QTIPacket* packet : packets) delete packet;
}

void QTIPacketQueue::push(QTIPacket* packet) {
  std::unique_lock<std::mutex> lock(mutex);
  if (closed) {
    delete packet;
    return;
  }
  packets.push_back(packet);
  // The packet is counted before the producer waits, so the high-water mark can reach the limit
  // itself.
  if (static_cast<int>(packets.size()) > maxQueued) maxQueued = static_cast<int>(packets.size());
  changed.notify_all();
  // The producer blocks after queueing while 5 or more packets wait. The 50 ms poll means a missed
  // notify only delays it.
  while (static_cast<int>(packets.size()) >= limit && !closed)
    changed.wait_for(lock, std::chrono::milliseconds(kPollMs));
}

QTIPacket* QTIPacketQueue::pop() {
  std::unique_lock<std::mutex> lock(mutex);
  while (packets.empty()) {
    // After close, queued packets are still handed out; null comes only once the queue is empty.
    if (closed) return nullptr;
    changed.wait_for(lock, std::chrono::milliseconds(kPollMs));
  }
  QTIPacket* packet = packets.front();
  packets.pop_front();
  // Wakes a producer that is waiting on a full queue.
  changed.notify_all();
  return packet;
}

void QTIPacketQueue::close() {
  std::lock_guard<std::mutex> lock(mutex);
  closed = true;
  changed.notify_all();
}

bool QTIPacketQueue::isClosed() {
  std::lock_guard<std::mutex> lock(mutex);
  return closed;
}

int QTIPacketQueue::count() {
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<int>(packets.size());
}

int QTIPacketQueue::highWater() {
  std::lock_guard<std::mutex> lock(mutex);
  return maxQueued;
}
