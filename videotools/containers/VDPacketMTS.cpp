// Transport packets come from a bounded pool of freed blocks, cached per thread, except under AddressSanitizer.
#include "videotools/containers/VDPacketMTS.h"

#include <mutex>
#include <new>

// Recycled blocks would hide a use after free from AddressSanitizer: its builds use the heap.
#if defined(__SANITIZE_ADDRESS__)
#define KESTRANI_PACKET_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRANI_PACKET_POOL 0
#endif
#endif
#ifndef KESTRANI_PACKET_POOL
#define KESTRANI_PACKET_POOL 1
#endif

namespace {

// Freed packet blocks, kept up to a bound; blocks beyond it go back to the heap.
// A threaded run makes packets on one thread and frees them on another, and a
// fast stream's reader may run thousands of packets ahead of a slow one: the
// shared store is large enough for that, and each thread keeps a small cache
// in front of it so that the lock is taken once per kMove blocks.
struct FreeBlocks {
  static constexpr int kKeep = 16384;
  std::mutex lock;
  void* blocks[kKeep];
  int count = 0;
};

FreeBlocks& freeBlocks() {
  static FreeBlocks* pool = new FreeBlocks();  // never destroyed: packets may outlive statics
  return *pool;
}

struct ThreadBlocks {
  static constexpr int kCache = 256;
  static constexpr int kMove = 128;
  void* blocks[kCache];
  int count = 0;
  ~ThreadBlocks();
};

// Trivially destroyed, so it can still be read after the thread's cache is gone.
thread_local bool cacheGone = false;
thread_local ThreadBlocks cache;

ThreadBlocks::~ThreadBlocks() {
  cacheGone = true;
  FreeBlocks& pool = freeBlocks();
  std::lock_guard<std::mutex> guard(pool.lock);
  while (count > 0) {
    void* block = blocks[--count];
    if (pool.count < FreeBlocks::kKeep) {
      pool.blocks[pool.count++] = block;
    } else {
      ::operator delete(block);
    }
  }
}

}  // namespace

void* VDPacketMTS::operator new(size_t size) {
  if (KESTRANI_PACKET_POOL && size == sizeof(VDPacketMTS) && !cacheGone) {
    ThreadBlocks& mine = cache;
    if (mine.count == 0) {
      FreeBlocks& pool = freeBlocks();
      std::lock_guard<std::mutex> guard(pool.lock);
      const int moved = pool.count < ThreadBlocks::kMove ? pool.count : ThreadBlocks::kMove;
      pool.count -= moved;
      for (int i = 0; i < moved; ++i) mine.blocks[i] = pool.blocks[pool.count + i];
      mine.count = moved;
    }
    if (mine.count > 0) return mine.blocks[--mine.count];
  }
  return ::operator new(size);
}

void VDPacketMTS::operator delete(void* block, size_t size) {
  if (!block) return;
  if (KESTRANI_PACKET_POOL && size == sizeof(VDPacketMTS) && !cacheGone) {
    ThreadBlocks& mine = cache;
    if (mine.count == ThreadBlocks::kCache) {
      FreeBlocks& pool = freeBlocks();
      std::lock_guard<std::mutex> guard(pool.lock);
      mine.count -= ThreadBlocks::kMove;
      for (int i = 0; i < ThreadBlocks::kMove; ++i) {
        void* spare = mine.blocks[mine.count + i];
        if (pool.count < FreeBlocks::kKeep) {
          pool.blocks[pool.count++] = spare;
        } else {
          ::operator delete(spare);
        }
      }
    }
    mine.blocks[mine.count++] = block;
    return;
  }
  ::operator delete(block);
}
