#pragma once

#include <cstddef>

// Large picture buffers (samples, macroblock records) straight from the system, aligned to
// and advised for huge pages: a new 1080-line picture is some 14 MB, and faulting it in
// 4 KB pages costs far more than decoding it. New memory comes zeroed. Sizes are rounded to
// small pages only: the tail past the last whole huge page stays in small pages, so a buffer
// holds no more memory than it uses.
//
// Released buffers are kept, up to a bound, for the next allocation of the same kind and
// size: a decoder made per clip or per thumbnail would otherwise have the system fault in
// and zero every picture again. A kept buffer comes back as it was left.
namespace picturememory {

enum class Kind { samples, records, levels };

// Null when the system refuses. *fresh tells whether the memory is new (zeroed) or a kept
// buffer of this kind holding what its last user left. *granted (when given) is the usable
// size, at least bytes: a kept buffer up to twice as large serves a smaller picture (a field
// after a frame).
void* allocate(size_t bytes, Kind kind, bool* fresh, size_t* granted = nullptr);
// bytes as granted by allocate (or as asked), kind as given; null is ignored.
void release(void* p, size_t bytes, Kind kind);

}  // namespace picturememory
