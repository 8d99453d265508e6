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
// A 1080-line picture's samples are 3.1 MB: rounded to huge pages they would hold 4 MB.
size_t rounded(size_t bytes) { return (bytes + kPage - 1) & ~(kPage - 1); }

struct Kept {
  void* p;
  size_t size;
  Kind kind;
};

struct KeptBuffers {
  std::mutex lock;
  std::vector<Kept> buffers;
  size_t bytes = 0;
};

// Never destroyed: a decoder thread still running at process exit may release its pictures
// after static destructors have run.
KeptBuffers& keptBuffers() {
  static KeptBuffers* const kept = new KeptBuffers;
  return *kept;
}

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

void* allocate(size_t bytes, Kind kind, bool* fresh, size_t* granted) {
  *fresh = true;
  if (granted) *granted = 0;
  if (bytes == 0) return nullptr;
  const size_t size = rounded(bytes);
  std::vector<Kept> dropped;
  KeptBuffers& kept = keptBuffers();
  {
    std::lock_guard<std::mutex> lock(kept.lock);
    // The same size, else the smallest that fits; the last kept first, as it is warmest.
    size_t best = kept.buffers.size();
    for (size_t i = kept.buffers.size(); i-- > 0;) {
      const Kept& k = kept.buffers[i];
      if (k.kind != kind || k.size < size || (granted ? k.size > 2 * size : k.size != size)) continue;
      if (best == kept.buffers.size() || k.size < kept.buffers[best].size) best = i;
      if (k.size == size) break;
    }
    if (best < kept.buffers.size()) {
      const Kept k = kept.buffers[best];
      kept.bytes -= k.size;
      kept.buffers.erase(kept.buffers.begin() + std::ptrdiff_t(best));
      *fresh = false;
      if (granted) *granted = k.size;
      return k.p;
    }
    // Pictures of another size: what is kept is not for them, and holding it beside their own
    // buffers would raise the peak.
    dropped.swap(kept.buffers);
    kept.bytes = 0;
  }
  for (const Kept& k : dropped) munmap(k.p, k.size);
  void* p = map(bytes);
  if (p && granted) *granted = size;
  return p;
}

void release(void* p, size_t bytes, Kind kind) {
  if (!p) return;
  const size_t size = rounded(bytes);
  KeptBuffers& kept = keptBuffers();
  {
    std::lock_guard<std::mutex> lock(kept.lock);
    if (kept.bytes + size <= kKeptBytes) {
      kept.buffers.push_back({p, size, kind});
      kept.bytes += size;
      return;
    }
  }
  munmap(p, size);
}

}  // namespace picturememory
