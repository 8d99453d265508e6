// Transport packets come from a bounded pool of freed blocks, except under AddressSanitizer.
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
struct FreeBlocks {
  static constexpr int kKeep = 4096;
  std::mutex lock;
  void* blocks[kKeep];
  int count = 0;
};

FreeBlocks& freeBlocks() {
  static FreeBlocks* pool = new FreeBlocks();  // never destroyed: packets may outlive statics
  return *pool;
}

}  // namespace

void* VDPacketMTS::operator new(size_t size) {
  if (KESTRANI_PACKET_POOL && size == sizeof(VDPacketMTS)) {
    FreeBlocks& pool = freeBlocks();
    std::lock_guard<std::mutex> guard(pool.lock);
    if (pool.count > 0) return pool.blocks[--pool.count];
  }
  return ::operator new(size);
}

void VDPacketMTS::operator delete(void* block, size_t size) {
  if (!block) return;
  if (KESTRANI_PACKET_POOL && size == sizeof(VDPacketMTS)) {
    FreeBlocks& pool = freeBlocks();
    std::lock_guard<std::mutex> guard(pool.lock);
    if (pool.count < FreeBlocks::kKeep) {
      pool.blocks[pool.count++] = block;
      return;
    }
  }
  ::operator delete(block);
}
