// Transport-stream contexts: equal when they name the same PES packet; their blocks recycled per thread.
#include "videotools/core/VDMTSContext.h"

#include <new>

// Recycled blocks would hide a use after free from AddressSanitizer: its builds use the heap.
#if defined(__SANITIZE_ADDRESS__)
#define KESTRANI_CONTEXT_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRANI_CONTEXT_POOL 0
#endif
#endif
#ifndef KESTRANI_CONTEXT_POOL
#define KESTRANI_CONTEXT_POOL 1
#endif

namespace {

// A context is mostly made and freed on one thread within a packet's time;
// a thread that frees more than it makes gives the rest back to the heap.
struct FreeContexts {
  static constexpr int kKeep = 64;
  void* blocks[kKeep];
  int count = 0;
  ~FreeContexts();
};

// Trivially destroyed, so it can still be read after the thread's list is gone.
thread_local bool listGone = false;
thread_local FreeContexts freeContexts;

FreeContexts::~FreeContexts() {
  listGone = true;
  for (int i = 0; i < count; ++i) ::operator delete(blocks[i]);
  count = 0;
}

}  // namespace

bool VDMTSContext::equals(const VDContainerContextData& other) const {
  if (other.getType() != kType) return false;
  return static_cast<const VDMTSContext&>(other).tag == tag;
}

void* VDMTSContext::operator new(size_t size) {
  if (KESTRANI_CONTEXT_POOL && size == sizeof(VDMTSContext) && !listGone) {
    FreeContexts& mine = freeContexts;
    if (mine.count > 0) return mine.blocks[--mine.count];
  }
  return ::operator new(size);
}

void VDMTSContext::operator delete(void* block, size_t size) {
  if (block == nullptr) return;
  if (KESTRANI_CONTEXT_POOL && size == sizeof(VDMTSContext) && !listGone) {
    FreeContexts& mine = freeContexts;
    if (mine.count < FreeContexts::kKeep) {
      mine.blocks[mine.count++] = block;
      return;
    }
  }
  ::operator delete(block);
}
