// The compact per-macroblock state that deblocking strengths read, and the two rows of it a walk keeps.
#include "videotools/h264/DeblockState.h"

#include <cstdlib>
#include <cstring>

#include "videotools/h264/VDMacroBlock.h"
#include "videotools/h264/VDPicture.h"

namespace {

// Blocks with non-zero levels, by raster bit (4 * y + x): the record's bits are in decoding
// order, which swaps the middle pairs of the top and bottom halves.
uint16_t nonZeroMask(const VDMacroBlock& m) {
  const unsigned bits = m.codedBlocks & VDMacroBlock::kCodedLuma;
  const unsigned t = ((bits >> 2) ^ bits) & 0x0c0c;
  return uint16_t(bits ^ t ^ (t << 2));
}

// A 4x4 bit matrix (bit 4 * row + column) transposed: swaps within 2x2 blocks, then the blocks.
inline uint16_t transposed(unsigned m) {
  unsigned t = (m ^ (m >> 3)) & 0x0a0a;
  m ^= t ^ (t << 3);
  t = (m ^ (m >> 6)) & 0x00cc;
  m ^= t ^ (t << 6);
  return uint16_t(m);
}

// Bit s of the index set to 1 in byte s.
constexpr uint32_t kRunBytes[16] = {0x00000000, 0x00000001, 0x00000100, 0x00000101, 0x00010000, 0x00010001,
                                    0x00010100, 0x00010101, 0x01000000, 0x01000001, 0x01000100, 0x01000101,
                                    0x01010000, 0x01010001, 0x01010100, 0x01010101};

inline bool far(const int16_t* a, const int16_t* b, int limitY) {
  return std::abs(a[0] - b[0]) >= 4 || std::abs(a[1] - b[1]) >= limitY;
}

}  // namespace

void DeblockMbState::fill(const VDMacroBlock& m, bool field) {
  intra = VDMacroBlock::intraClass(m.predClass);
  nonZero[0] = nonZero[1] = 0;
  uniform = false;
  innerMotion[0] = innerMotion[1] = 0;
  if (intra) return;
  nonZero[1] = nonZeroMask(m);
  nonZero[0] = transposed(nonZero[1]);
  auto readMotion = [&m](int part, int sub) {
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
    motion[0] = readMotion(0, 0);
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
        motion[4 * (2 * y8 + y / 4) + 2 * x8 + x / 4] = readMotion(part, (8 / subW) * (y / subH) + x / subW);
  }
  // Inner edges once per macroblock, for every picture edge that meets them.
  const int limitY = field ? 2 : 4;
  unsigned moved[2] = {0, 0};
  for (int i = 0; i < 16; ++i) {
    if ((i & 3) && !sameMotion(motion[i - 1], motion[i]) && motionDiffers(motion[i - 1], motion[i], limitY))
      moved[0] |= 1u << i;
    if (i >= 4 && !sameMotion(motion[i - 4], motion[i]) && motionDiffers(motion[i - 4], motion[i], limitY))
      moved[1] |= 1u << i;
  }
  innerMotion[0] = transposed(moved[0]);
  innerMotion[1] = uint16_t(moved[1]);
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
  const int limitY = field ? 2 : 4;
  for (int dir = 0; dir < 2; ++dir) {
    anyEdge[dir] = 0;
    for (int e = 0; e < 4; ++e) {
      // The four runs of an edge as the bytes of one word, run s in byte s.
      uint32_t runs = 0;
      const bool on = e == 0 ? across[dir] != nullptr : !(transform8x8 && (e & 1));
      if (on) {
        const DeblockMbState& p = e > 0 ? q : *across[dir];
        if (q.intra || p.intra) {  // the strength depends on the edge alone
          runs = e == 0 && (!field || dir == 0) ? 0x04040404u : 0x03030303u;
        } else {
          const unsigned coded = ((q.nonZero[dir] >> (4 * e)) | (p.nonZero[dir] >> (4 * ((e + 3) & 3)))) & 0xf;
          unsigned moved;
          if (e > 0) {
            moved = (q.innerMotion[dir] >> (4 * e)) & 0xf;
          } else if (q.uniform && p.uniform) {
            moved = !sameMotion(p.motion[0], q.motion[0]) && motionDiffers(p.motion[0], q.motion[0], limitY) ? 0xf : 0;
          } else {
            moved = 0;
            for (int s = 0; s < 4; ++s) {
              if ((coded >> s) & 1) continue;
              // Block q in this macroblock at the edge, block p across it (raster 4x4 indices).
              const int qi = dir == 0 ? 4 * s : s, pi = dir == 0 ? 4 * s + 3 : 12 + s;
              const Motion &mp = p.motionOf(pi), &mq = q.motionOf(qi);
              if (!sameMotion(mp, mq) && motionDiffers(mp, mq, limitY))
                moved |= 1u << s;
            }
          }
          runs = kRunBytes[coded] * 2 + kRunBytes[moved & ~coded & 0xf];
        }
      }
      std::memcpy(bS[dir][e], &runs, 4);
      if (runs) anyEdge[dir] |= uint8_t(1u << e);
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
  s.fill(mb, picture->structure != 0);
  return s;
}

const DeblockMbState& DeblockStateCache::neighbour(const VDPicture* picture, const VDMacroBlock& mb, int slot) {
  const int addr = mb.mbAddr;
  // The walk holds the row above from the current column on, and the current row up to it.
  if (picture == walkPicture && addr >= walkStart && addr < walkLast && addr >= walkLast - width)
    return slotOf(addr);
  scratch[slot].fill(mb, picture->structure != 0);
  return scratch[slot];
}
