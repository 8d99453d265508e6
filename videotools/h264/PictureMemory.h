#pragma once

#include <cstddef>

// Large picture buffers (samples, macroblock records) straight from the system, aligned to
// and advised for huge pages: a new 1080-line picture is some 23 MB, and faulting it in
// 4 KB pages costs far more than decoding it. The memory comes zeroed.
namespace picturememory {

// Null when the system refuses.
void* allocate(size_t bytes);
// bytes as given to allocate; null is ignored.
void release(void* p, size_t bytes);

}  // namespace picturememory
