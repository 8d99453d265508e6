// Huge-page aligned allocation of picture buffers, with released buffers kept for reuse.
#include "videotools/h264/PictureMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace picturememory {

namespace {
constexpr size_t kHuge = size_t(2) << 20;
constexpr size_t kPage = 4096;
// About ten 1080-line pictures: what a stream decoder holds at once.
constexpr size_t kKeptBytes = size_t(288) << 20;

// Small pictures stay in small pages: a huge page each would be mostly waste.
bool huge(size_t bytes) { return bytes >= kHuge; }
size_t rounded(size_t bytes) {
  const size_t unit = huge(bytes) ? kHuge : kPage;
  return (bytes + unit - 1) & ~(unit - 1);
}

struct Kept {
  void* p;
  size_t size;
  Kind kind;
};

std::mutex keptLock;
std::vector<Kept> kept;
size_t keptBytes = 0;

void* map(size_t bytes) {
  const size_t size = rounded(bytes);
  if (!huge(bytes)) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  // Mapped one huge page longer, then trimmed to an aligned start.
  void* raw = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHuge - 1) & ~uintptr_t(kHuge - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = aligned + size;
  const uintptr_t rawEnd = start + size + kHuge;
  if (rawEnd > end) munmap(reinterpret_cast<void*>(end), rawEnd - end);
  void* p = reinterpret_cast<void*>(aligned);
  // Advice only: without huge pages the buffer still works, in small pages.
  madvise(p, size, MADV_HUGEPAGE);
  return p;
}
}  // namespace

void* allocate(size_t bytes, Kind kind, bool* fresh) {
  *fresh = true;
  if (bytes == 0) return nullptr;
  const size_t size = rounded(bytes);
  std::vector<Kept> dropped;
  {
    std::lock_guard<std::mutex> lock(keptLock);
    for (size_t i = kept.size(); i-- > 0;) {
      if (kept[i].size != size || kept[i].kind != kind) continue;
      void* p = kept[i].p;
      keptBytes -= size;
      kept.erase(kept.begin() + std::ptrdiff_t(i));
      *fresh = false;
      return p;
    }
    // Pictures of another size: what is kept is not for them, and holding it beside their own
    // buffers would raise the peak.
    dropped.swap(kept);
    keptBytes = 0;
  }
  for (const Kept& k : dropped) munmap(k.p, k.size);
  return map(bytes);
}

void release(void* p, size_t bytes, Kind kind) {
  if (!p) return;
  const size_t size = rounded(bytes);
  {
    std::lock_guard<std::mutex> lock(keptLock);
    if (keptBytes + size <= kKeptBytes) {
      kept.push_back({p, size, kind});
      keptBytes += size;
      return;
    }
  }
  munmap(p, size);
}

}  // namespace picturememory
