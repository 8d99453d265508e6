// The compact per-macroblock state that deblocking strengths read, and the two rows of it a walk keeps.
#include "videotools/h264/DeblockState.h"

#include <cstdlib>

#include "videotools/h264/VDMacroBlock.h"
#include "videotools/h264/VDPicture.h"

namespace {

// Whether any of n levels (a multiple of four) is non-zero.
inline bool anyLevel(const int16_t* v, int n) {
  uint64_t acc = 0;
  for (int i = 0; i < n; i += 4) {
    uint64_t word;
    std::memcpy(&word, v + i, sizeof(word));
    acc |= word;
  }
  return acc != 0;
}

// Raster bit (4 * y + x) of each 4x4 block in decoding order.
constexpr uint16_t kRasterBit[16] = {1u << 0,  1u << 1,  1u << 4,  1u << 5,  1u << 2,  1u << 3,  1u << 6,  1u << 7,
                                     1u << 8,  1u << 9,  1u << 12, 1u << 13, 1u << 10, 1u << 11, 1u << 14, 1u << 15};
// The four raster bits of each 8x8 block.
constexpr uint16_t kQuadrantBits[4] = {0x0033, 0x00cc, 0x3300, 0xcc00};

uint16_t nonZeroMask(const VDMacroBlock& m) {
  if (m.skipped || m.predClass == MB_CLASS_SKIPPED) return 0;
  uint16_t mask = 0;
  for (int q8 = 0; q8 < 4; ++q8) {
    if (!((m.coded_block_pattern >> q8) & 1)) continue;
    if (m.transform_size_8x8_flag) {
      if (anyLevel(m.levels + 64 * q8, 64)) mask |= kQuadrantBits[q8];
      continue;
    }
    for (int blk = 4 * q8; blk < 4 * q8 + 4; ++blk)
      if (anyLevel(m.levels + 16 * blk, 16)) mask |= kRasterBit[blk];
  }
  return mask;
}

inline bool far(const int16_t* a, const int16_t* b, int limitY) {
  return std::abs(a[0] - b[0]) >= 4 || std::abs(a[1] - b[1]) >= limitY;
}

}  // namespace

void DeblockMbState::fill(const VDMacroBlock& m) {
  intra = VDMacroBlock::intraClass(m.predClass);
  nonZero = 0;
  uniform = false;
  if (intra) return;
  nonZero = nonZeroMask(m);
  auto motionOf = [&m](int part, int sub) {
    Motion r{};
    for (int list = 0; list < 2; ++list) {
      if (!m.predFlag(list, part)) continue;
      r.ref[r.count] = m.refPicId(list, part);
      const int16_t* mv = m.mv(list, part, sub);
      r.mv[r.count][0] = mv[0];
      r.mv[r.count][1] = mv[1];
      ++r.count;
    }
    return r;
  };
  // Partition and sub-partition of each 4x4 block, from the shapes read once.
  const int n = m.NumMbPart();
  uniform = n == 1;
  if (uniform) {
    const Motion r = motionOf(0, 0);
    for (Motion& b : motion) b = r;
    return;
  }
  const int w = m.MbPartWidth();
  for (int q8 = 0; q8 < 4; ++q8) {
    const int x8 = q8 & 1, y8 = q8 >> 1;
    const int part = n == 2 ? (w == 16 ? y8 : x8) : q8;
    int subW = 4, subH = 4;  // direct blocks of B_Skip and B_Direct_16x16
    if (n == 4) {
      subW = m.SubMbPartWidth(part);
      subH = m.SubMbPartHeight(part);
    } else if (n == 2) {
      subW = subH = 8;
    }
    for (int y = 0; y < 8; y += 4)
      for (int x = 0; x < 8; x += 4)
        motion[4 * (2 * y8 + y / 4) + 2 * x8 + x / 4] = motionOf(part, (8 / subW) * (y / subH) + x / subW);
  }
}

bool DeblockMbState::motionDiffers(const Motion& p, const Motion& q, int limitY) {
  if (p.count != q.count) return true;
  if (p.count == 0) return false;
  if (p.count == 1) return p.ref[0] != q.ref[0] || far(p.mv[0], q.mv[0], limitY);
  const bool same = (p.ref[0] == q.ref[0] && p.ref[1] == q.ref[1]);
  const bool crossed = (p.ref[0] == q.ref[1] && p.ref[1] == q.ref[0]);
  if (!same && !crossed) return true;
  if (p.ref[0] != p.ref[1]) {
    if (same) return far(p.mv[0], q.mv[0], limitY) || far(p.mv[1], q.mv[1], limitY);
    return far(p.mv[0], q.mv[1], limitY) || far(p.mv[1], q.mv[0], limitY);
  }
  // Both vectors of both sides point into one picture: either pairing may match.
  return (far(p.mv[0], q.mv[0], limitY) || far(p.mv[1], q.mv[1], limitY)) &&
         (far(p.mv[0], q.mv[1], limitY) || far(p.mv[1], q.mv[0], limitY));
}

void DeblockMbState::strengths(const DeblockMbState& q, const DeblockMbState* left, const DeblockMbState* top,
                               bool transform8x8, bool field, int8_t bS[2][4][4], uint8_t anyEdge[2]) {
  const DeblockMbState* across[2] = {left, top};
  // The blocks along each edge: a column (vertical edges) or a row of blocks.
  static constexpr uint16_t edgeBlocks[2][4] = {{0x1111, 0x2222, 0x4444, 0x8888}, {0x000f, 0x00f0, 0x0f00, 0xf000}};
  const int limitY = field ? 2 : 4;
  for (int dir = 0; dir < 2; ++dir) {
    anyEdge[dir] = 0;
    for (int e = 0; e < 4; ++e) {
      const bool on = e == 0 ? across[dir] != nullptr : !(transform8x8 && (e & 1));
      if (!on) {
        for (int s = 0; s < 4; ++s) bS[dir][e][s] = 0;
        continue;
      }
      const DeblockMbState& p = e > 0 ? q : *across[dir];
      if (q.intra || p.intra) {  // the strength depends on the edge alone
        const int8_t strength = e == 0 && (!field || dir == 0) ? 4 : 3;
        for (int s = 0; s < 4; ++s) bS[dir][e][s] = strength;
        anyEdge[dir] |= uint8_t(1u << e);
        continue;
      }
      const int pe = (e + 3) & 3;
      if (q.uniform && p.uniform && sameMotion(p.motion[0], q.motion[0])) {  // only coefficients count
        for (int s = 0; s < 4; ++s) {
          const int qi = dir == 0 ? 4 * s + e : 4 * e + s;
          const int pi = dir == 0 ? 4 * s + pe : 4 * pe + s;
          bS[dir][e][s] = static_cast<int8_t>((((q.nonZero >> qi) | (p.nonZero >> pi)) & 1) * 2);
        }
        if ((q.nonZero & edgeBlocks[dir][e]) || (p.nonZero & edgeBlocks[dir][pe])) anyEdge[dir] |= uint8_t(1u << e);
        continue;
      }
      for (int s = 0; s < 4; ++s) {
        // Block q in this macroblock at the edge, block p across it (raster 4x4 indices).
        const int qi = dir == 0 ? 4 * s + e : 4 * e + s;
        const int pi = dir == 0 ? 4 * s + pe : 4 * pe + s;
        int strength;
        if (((q.nonZero >> qi) | (p.nonZero >> pi)) & 1) strength = 2;
        else if (sameMotion(p.motion[pi], q.motion[qi])) strength = 0;
        else strength = motionDiffers(p.motion[pi], q.motion[qi], limitY) ? 1 : 0;
        bS[dir][e][s] = static_cast<int8_t>(strength);
        if (strength) anyEdge[dir] |= uint8_t(1u << e);
      }
    }
  }
}

const DeblockMbState& DeblockStateCache::current(const VDPicture* picture, const VDMacroBlock& mb) {
  const int addr = mb.mbAddr;
  if (picture != walkPicture || addr != walkLast + 1 || picture->PicWidthInMbs != width) {
    walkPicture = picture;
    walkStart = addr;
    width = picture->PicWidthInMbs;
    if (rows.size() != size_t(2 * width)) rows.resize(size_t(2 * width));
  }
  walkLast = addr;
  DeblockMbState& s = slotOf(addr);
  s.fill(mb);
  return s;
}

const DeblockMbState& DeblockStateCache::neighbour(const VDPicture* picture, const VDMacroBlock& mb, int slot) {
  const int addr = mb.mbAddr;
  // The walk holds the row above from the current column on, and the current row up to it.
  if (picture == walkPicture && addr >= walkStart && addr < walkLast && addr >= walkLast - width)
    return slotOf(addr);
  scratch[slot].fill(mb);
  return scratch[slot];
}
