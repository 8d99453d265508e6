// Transport packets come from a pool of freed blocks, cached per thread, except under AddressSanitizer.
#include "videotools/containers/VDPacketMTS.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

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

// Freed packet blocks. A threaded run makes packets on one thread and frees
// them on another, and a fast stream's reader may run tens of thousands of
// packets ahead of a slow one; handing those blocks back to the heap and
// taking them again costs more than the demultiplexing. So the store keeps
// every block while packets flow and is cut back to kKeep when a demultiplexer
// ends. Each thread keeps a small cache in front of it so that the lock is
// taken once per kMove blocks.
struct FreeBlocks {
  static constexpr size_t kKeep = 4096;
  std::mutex lock;
  std::vector<void*> blocks;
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
  pool.blocks.insert(pool.blocks.end(), blocks, blocks + count);
  count = 0;
}

}  // namespace

void* VDPacketMTS::operator new(size_t size) {
  if (KESTRANI_PACKET_POOL && size == sizeof(VDPacketMTS) && !cacheGone) {
    ThreadBlocks& mine = cache;
    if (mine.count == 0) {
      FreeBlocks& pool = freeBlocks();
      std::lock_guard<std::mutex> guard(pool.lock);
      const size_t moved = std::min(pool.blocks.size(), static_cast<size_t>(ThreadBlocks::kMove));
      std::copy(pool.blocks.end() - static_cast<std::ptrdiff_t>(moved), pool.blocks.end(), mine.blocks);
      pool.blocks.resize(pool.blocks.size() - moved);
      mine.count = static_cast<int>(moved);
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
      pool.blocks.insert(pool.blocks.end(), mine.blocks + mine.count, mine.blocks + mine.count + ThreadBlocks::kMove);
    }
    mine.blocks[mine.count++] = block;
    return;
  }
  ::operator delete(block);
}

void VDPacketMTS::releaseSpareBlocks() {
  if (!KESTRANI_PACKET_POOL) return;
  std::vector<void*> spare;
  {
    FreeBlocks& pool = freeBlocks();
    std::lock_guard<std::mutex> guard(pool.lock);
    if (pool.blocks.size() <= FreeBlocks::kKeep) return;
    spare.assign(pool.blocks.begin() + FreeBlocks::kKeep, pool.blocks.end());
    pool.blocks.resize(FreeBlocks::kKeep);
    pool.blocks.shrink_to_fit();
  }
  for (void* block : spare) ::operator delete(block);
}
