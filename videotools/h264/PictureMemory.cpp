// Huge-page aligned allocation of picture buffers.
#include "videotools/h264/PictureMemory.h"

#include <sys/mman.h>

#include <cstdint>

namespace picturememory {

namespace {
constexpr size_t kHuge = size_t(2) << 20;
constexpr size_t kPage = 4096;
// Small pictures stay in small pages: a huge page each would be mostly waste.
bool huge(size_t bytes) { return bytes >= kHuge; }
size_t rounded(size_t bytes) {
  const size_t unit = huge(bytes) ? kHuge : kPage;
  return (bytes + unit - 1) & ~(unit - 1);
}
}  // namespace

void* allocate(size_t bytes) {
  if (bytes == 0) return nullptr;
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

void release(void* p, size_t bytes) {
  if (p) munmap(p, rounded(bytes));
}

}  // namespace picturememory
