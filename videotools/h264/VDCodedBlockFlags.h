#pragma once

#include <cstdint>

#include "videotools/h264/ResidualIndex.h"

// coded_block_flag values of the current and previous macroblock rows, for
// CABAC context selection. Per macroblock two 64-bit masks, "decoded" and the
// flag, one bit per block: ctxBlockCat 0 at bit 0, 1 and 2 by luma4x4BlkIdx
// from bits 1 and 17, 3 by iCbCr from bit 33, 4 by iCbCr and chroma4x4BlkIdx
// from bit 35, 5 by luma8x8BlkIdx from bit 43. Context selection reads them
// for every block, so the look-ups are inline.
class VDCodedBlockFlags {
 public:
  VDCodedBlockFlags() = default;
  ~VDCodedBlockFlags();
  VDCodedBlockFlags(const VDCodedBlockFlags&) = delete;
  VDCodedBlockFlags& operator=(const VDCodedBlockFlags&) = delete;

  void init(int widthInMbs);
  void set(bool flag, int mbAddr, const ResidualIndex& r) {
    const int bit = bitOf(r);
    if (bit < 0) return;
    Masks* m = slot(mbAddr);
    if (!m && !(m = moveTo(mbAddr))) return;
    m->decoded |= uint64_t(1) << bit;
    m->flag |= uint64_t(flag) << bit;
  }
  // The flags of a macroblock's blocks, by the bits above; 0 outside the two rows.
  uint64_t flags(int mbAddr) const {
    const Masks* m = slot(mbAddr);
    return m ? m->flag : 0;
  }
  // Sets a flag by its bit, through the masks of entry(); at most one call per macroblock
  // to entry(), which may move the rows on.
  struct Masks {
    uint64_t decoded, flag;
  };
  Masks* entry(int mbAddr) {
    Masks* m = slot(mbAddr);
    return m ? m : moveTo(mbAddr);
  }
  // 1 for ctxBlockCat 5; 0 outside the two rows; -1 when never decoded; else the flag.
  int get(int mbAddr, const ResidualIndex& r) const {
    if (r.ctxBlockCat == 5) return 1;
    const int bit = bitOf(r);
    const Masks* m = slot(mbAddr);
    if (!m || bit < 0) return 0;
    if (!((m->decoded >> bit) & 1)) return -1;
    return int((m->flag >> bit) & 1);
  }

 private:
  static int bitOf(const ResidualIndex& r) {
    const unsigned i = unsigned(r.index), s = unsigned(r.subIndex);
    switch (r.ctxBlockCat) {
      case 0: return i == 0 && s == 0 ? 0 : -1;
      case 1: return i < 16 && s == 0 ? 1 + int(i) : -1;
      case 2: return i < 16 && s == 0 ? 17 + int(i) : -1;
      case 3: return i < 2 && s == 0 ? 33 + int(i) : -1;
      case 4: return i < 2 && s < 4 ? 35 + 4 * int(i) + int(s) : -1;
      case 5: return i < 4 && s == 0 ? 43 + int(i) : -1;
      default: return -1;
    }
  }
  // Callers stay within the two rows almost always, so the division that
  // finds a macroblock's row is only done when the rows move on.
  Masks* slot(int mbAddr) const {
    const unsigned offset = unsigned(mbAddr - baseRow * width);
    if (width <= 0 || mbAddr < 0 || offset >= unsigned(2 * width)) return nullptr;
    return offset < unsigned(width) ? rows[0] + offset : rows[1] + (offset - unsigned(width));
  }
  // Null for an address outside every picture.
  Masks* moveTo(int mbAddr);

  int width = 0;
  int baseRow = 0;
  Masks* rows[2] = {nullptr, nullptr};
};
