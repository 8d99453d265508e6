// The compact per-macroblock state that deblocking strengths read, and the two rows of it a walk keeps.
#include "videotools/h264/DeblockState.h"

#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The strengths of a direction's sixteen runs (run s of edge e in byte 4 * e + s): `value` where
// a bit of `high` is set, else 1 where a bit of `low` is.
#ifdef __SSE2__
inline void storeRuns(unsigned high, unsigned low, int value, int8_t runs[4][4]) {
  const __m128i bits = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
  const auto spread = [&bits](unsigned mask) {
    const __m128i v = _mm_set_epi64x(static_cast<int64_t>(0x0101010101010101ull * ((mask >> 8) & 0xff)),
                                     static_cast<int64_t>(0x0101010101010101ull * (mask & 0xff)));
    return _mm_cmpeq_epi8(_mm_and_si128(v, bits), bits);
  };
  const __m128i hi = _mm_and_si128(spread(high), _mm_set1_epi8(static_cast<char>(value)));
  const __m128i lo = _mm_andnot_si128(spread(high), _mm_and_si128(spread(low), _mm_set1_epi8(1)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(runs), _mm_or_si128(hi, lo));
}
#else
inline void storeRuns(unsigned high, unsigned low, int value, int8_t runs[4][4]) {
  for (int i = 0; i < 16; ++i) runs[i / 4][i % 4] = int8_t((high >> i) & 1 ? value : (low >> i) & 1);
}
#endif

inline bool far(const int16_t* a, const int16_t* b, int limitY) {
  return std::abs(a[0] - b[0]) >= 4 || std::abs(a[1] - b[1]) >= limitY;
}

// The motion of one partition as the two words of a Motion, composed in registers: building it
// field by field in memory and reading it back whole stalls on the partial stores.
inline void readMotion(const VDMacroBlock& m, int part, int sub, DeblockMbState::Motion& out) {
  uint64_t w0 = 0, w1 = 0;
  int count = 0;
  for (int list = 0; list < 2; ++list) {
    if (!m.predFlag(list, part)) continue;
    const uint64_t ref = uint16_t(m.refPicId(list, part));
    const int16_t* mv = m.mv(list, part, sub);
    const uint64_t x = uint16_t(mv[0]), y = uint16_t(mv[1]);
    if (count == 0) {
      w0 = ref << 16 | x << 48;
      w1 = y;
    } else {
      w0 |= ref << 32;
      w1 |= x << 16 | y << 32;
    }
    ++count;
  }
  w0 |= uint64_t(count);
  std::memcpy(reinterpret_cast<char*>(&out), &w0, 8);
  std::memcpy(reinterpret_cast<char*>(&out) + 8, &w1, 8);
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
  const int n = m.NumMbPart();
  uniform = n == 1;
  if (uniform) {
    readMotion(m, 0, 0, motion[0]);
    return;
  }
  // Partition and sub-partition of each 4x4 block (raster order) as 4 * part + sub, from the
  // shapes read once; each distinct one is read once.
  uint8_t key[16];
  if (n == 2) {
    const bool wide = m.MbPartWidth() == 16;  // 16x8: parts are the halves top and bottom
    for (int i = 0; i < 16; ++i) key[i] = uint8_t(4 * (wide ? i >> 3 : (i >> 1) & 1));
  } else {
    for (int q8 = 0; q8 < 4; ++q8) {
      int subW = 4, subH = 4;  // direct blocks of B_Skip and B_Direct_16x16
      if (n == 4) {
        subW = m.SubMbPartWidth(q8);
        subH = m.SubMbPartHeight(q8);
      }
      const int x8 = q8 & 1, y8 = q8 >> 1;
      for (int y = 0; y < 8; y += 4)
        for (int x = 0; x < 8; x += 4)
          key[4 * (2 * y8 + y / 4) + 2 * x8 + x / 4] = uint8_t(4 * q8 + (8 / subW) * (y / subH) + x / subW);
    }
  }
  Motion read[16];
  unsigned haveRead = 0;
  bool same = true;
  for (int i = 0; i < 16; ++i) {
    const int k = key[i];
    if (!((haveRead >> k) & 1)) {
      haveRead |= 1u << k;
      readMotion(m, k >> 2, k & 3, read[k]);
      same = same && sameMotion(read[k], read[key[0]]);
    }
    motion[i] = read[k];
  }
  // Every block moving alike (direct blocks mostly do) is one motion, and no inner edge moves.
  if (same) {
    uniform = true;
    return;
  }
  // Inner edges once per macroblock, for every picture edge that meets them.
  const int limitY = field ? 2 : 4;
  unsigned moved[2] = {0, 0};
  for (int i = 0; i < 16; ++i) {
    if ((i & 3) && key[i - 1] != key[i] && !sameMotion(motion[i - 1], motion[i]) &&
        motionDiffers(motion[i - 1], motion[i], limitY))
      moved[0] |= 1u << i;
    if (i >= 4 && key[i - 4] != key[i] && !sameMotion(motion[i - 4], motion[i]) &&
        motionDiffers(motion[i - 4], motion[i], limitY))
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

void DeblockMbState::intraStrengths(bool left, bool top, bool transform8x8, bool field, int8_t bS[2][4][4],
                                    uint8_t anyEdge[2]) {
  const uint8_t inner = transform8x8 ? 0x4 : 0xe;
  std::memset(bS, 3, 2 * 4 * 4);
  if (transform8x8) {
    std::memset(bS[0][1], 0, 4);
    std::memset(bS[0][3], 0, 4);
    std::memset(bS[1][1], 0, 4);
    std::memset(bS[1][3], 0, 4);
  }
  // Macroblock edges: 4, but 3 across the horizontal edges of field macroblocks.
  std::memset(bS[0][0], left ? 4 : 0, 4);
  std::memset(bS[1][0], top ? (field ? 3 : 4) : 0, 4);
  anyEdge[0] = uint8_t(inner | (left ? 1 : 0));
  anyEdge[1] = uint8_t(inner | (top ? 1 : 0));
}

void DeblockMbState::strengths(const DeblockMbState& q, const DeblockMbState* left, const DeblockMbState* top,
                               bool transform8x8, bool field, int8_t bS[2][4][4], uint8_t anyEdge[2]) {
  if (q.intra) {
    intraStrengths(left != nullptr, top != nullptr, transform8x8, field, bS, anyEdge);
    return;
  }
  const DeblockMbState* across[2] = {left, top};
  const int limitY = field ? 2 : 4;
  for (int dir = 0; dir < 2; ++dir) {
    const DeblockMbState* p = across[dir];
    // Bit 4 * e + s of each mask is run s of edge e, as in nonZero.
    const unsigned on = (p ? 0x000fu : 0u) | (transform8x8 ? 0x0f00u : 0xfff0u);
    // The p block of an inner edge is the q block one edge back.
    unsigned coded = (q.nonZero[dir] | unsigned(q.nonZero[dir]) << 4) & 0xfff0u;
    unsigned moved = q.innerMotion[dir];
    uint32_t edge0 = 0;  // edge 0's runs when the other side is intra
    if (p && p->intra) {
      edge0 = !field || dir == 0 ? 0x04040404u : 0x03030303u;
    } else if (p) {
      const unsigned coded0 = (q.nonZero[dir] | p->nonZero[dir] >> 12) & 0xf;
      coded |= coded0;
      if (q.uniform && p->uniform) {
        moved |= !sameMotion(p->motion[0], q.motion[0]) && motionDiffers(p->motion[0], q.motion[0], limitY) ? 0xf : 0;
      } else {
        for (int s = 0; s < 4; ++s) {
          if ((coded0 >> s) & 1) continue;
          // Block q in this macroblock at the edge, block p across it (raster 4x4 indices).
          const int qi = dir == 0 ? 4 * s : s, pi = dir == 0 ? 4 * s + 3 : 12 + s;
          const Motion &mp = p->motionOf(pi), &mq = q.motionOf(qi);
          if (!sameMotion(mp, mq) && motionDiffers(mp, mq, limitY)) moved |= 1u << s;
        }
      }
    }
    coded &= on;
    moved &= on & ~coded;
    storeRuns(coded, moved, 2, bS[dir]);
    if (edge0) std::memcpy(bS[dir][0], &edge0, 4);
    // An edge is filtered when any of its runs has a strength.
    unsigned any = coded | moved;
    if (edge0) any |= 0xf;
    any |= any >> 1;
    any |= any >> 2;
    anyEdge[dir] = uint8_t((any & 1) | ((any >> 3) & 2) | ((any >> 6) & 4) | ((any >> 9) & 8));
  }
}

const DeblockMbState& DeblockStateCache::current(const VDPicture* picture, const VDMacroBlock& mb) {
  const int addr = mb.mbAddr;
  if (picture == walkPicture && addr == walkLast + 1 && picture->PicWidthInMbs == width) {
    if (++walkColumn == width) {
      walkColumn = 0;
      walkRow ^= 1;
    }
  } else {
    walkPicture = picture;
    walkStart = addr;
    width = picture->PicWidthInMbs;
    if (rows.size() != size_t(2 * width)) rows.resize(size_t(2 * width));
    walkColumn = width > 0 ? addr % width : 0;
    walkRow = width > 0 ? (addr / width) & 1 : 0;
  }
  walkLast = addr;
  DeblockMbState& s = rows[size_t(walkRow * width + walkColumn)];
  s.fill(mb, picture->structure != 0);
  return s;
}

const DeblockMbState& DeblockStateCache::readAfresh(const VDPicture* picture, const VDMacroBlock& mb, int slot) {
  scratch[slot].fill(mb, picture->structure != 0);
  return scratch[slot];
}
