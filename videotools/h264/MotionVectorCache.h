#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// Motion of the 4x4 luma blocks around the macroblock being decoded and inside it, by list: what
// motion vector prediction reads as its neighbours A, B, C and D (clause 8.4.1.3), without looking
// up neighbouring records and their partition tables. Row -1 holds the bottom blocks of the
// macroblocks above (D, B, C), column -1 the right blocks of the one to the left; a block of the
// macroblock itself becomes available once its partition's motion is set. Macroblocks are decoded
// in address order: the rows above come from a line per picture row, kept for the last two rows.
class MotionVectorCache {
 public:
  static constexpr int kStride = 8;
  static constexpr int8_t kUnavailable = -2;  // outside the picture or slice, or not decoded yet
  // Cell of block (x4, y4) of the macroblock, x4 in -1..4, y4 in -1..3.
  static constexpr int at(int x4, int y4) { return (y4 + 1) * kStride + x4 + 1; }
  static uint32_t pack(const int16_t* mv) {
    return uint32_t(uint16_t(mv[0])) | uint32_t(uint16_t(mv[1])) << 16;
  }
  static int16_t mvx(uint32_t v) { return int16_t(uint16_t(v)); }
  static int16_t mvy(uint32_t v) { return int16_t(uint16_t(v >> 16)); }

  // Reference index (-1 list not used or intra, kUnavailable) and vector of each cell; a cell
  // whose index is negative holds a zero vector.
  struct List {
    int8_t ref[5 * kStride];
    uint32_t mv[5 * kStride];
  };
  List lists[2];

  // Places the cache on the macroblock at (mbX, mbY) of a picture widthInMbs wide; an address below 0
  // marks that neighbour macroblock unavailable.
  void locate(int widthInMbs, int mbX, int mbY, int mbAddrA, int mbAddrB, int mbAddrC, int mbAddrD) {
    if (widthInMbs != width) resize(widthInMbs);
    x = mbX;
    y = mbY;
    availA = mbAddrA >= 0;
    availB = mbAddrB >= 0;
    availC = mbAddrC >= 0;
    availD = mbAddrD >= 0;
  }

  // A macroblock of one partition (16x16, P_Skip) needs only A, B, C and D and sets only its edges:
  // these go without the cells.
  void predictWhole(int list, int refIdx, int16_t* mvp) const {
    Three n;
    wholeNeighbours(list, n);
    median(n, refIdx, mvp);
  }
  // P_Skip's vector (clause 8.4.1.1): zero next to an unavailable or still macroblock above or left.
  void skipWhole(int16_t* mv) const {
    Three n;
    wholeNeighbours(0, n);
    mv[0] = mv[1] = 0;
    if (n.ref[0] == kUnavailable || n.ref[1] == kUnavailable || (n.ref[0] == 0 && n.mv[0] == 0) ||
        (n.ref[1] == 0 && n.mv[1] == 0))
      return;
    median(n, 0, mv);
  }
  void setWhole(int list, int ref, uint32_t mv) {
    if (ref < 0) {
      ref = -1;
      mv = 0;
    }
    Edge e;
    for (int k = 0; k < 4; ++k) {
      e.mv[k] = mv;
      e.ref[k] = int8_t(ref);
    }
    bottomOf(y, list)[x] = e;
    rightOf(list)[x] = e;
  }

  // An intra macroblock at (mbX, mbY): available to its neighbours, using no list.
  void intra(int widthInMbs, int mbX, int mbY) {
    if (widthInMbs != width) resize(widthInMbs);
    static constexpr Edge kIntra = {{0, 0, 0, 0}, {-1, -1, -1, -1}};
    for (int l = 0; l < 2; ++l) {
      bottomOf(mbY, l)[mbX] = kIntra;
      rightOf(l)[mbX] = kIntra;
    }
  }

  // A macroblock of several partitions: loads the neighbours into the cells of the first `lists`
  // lists (P slices read list 0 only). Unavailable cells hold zero vectors; the macroblock's own
  // cells are unavailable until set.
  void begin(int lists) {
    static constexpr Edge kNone = {{0, 0, 0, 0}, {kUnavailable, kUnavailable, kUnavailable, kUnavailable}};
    for (int l = 0; l < lists; ++l) {
      List& L = this->lists[l];
      const Edge* row = bottomOf(y + 1, l);
      const Edge& d = availD ? row[x - 1] : kNone;
      const Edge& b = availB ? row[x] : kNone;
      const Edge& c = availC ? row[x + 1] : kNone;
      const Edge& a = availA ? rightOf(l)[x - 1] : kNone;
      L.ref[at(-1, -1)] = d.ref[3];
      L.mv[at(-1, -1)] = d.mv[3];
      std::memcpy(&L.ref[at(0, -1)], b.ref, 4);
      std::memcpy(&L.mv[at(0, -1)], b.mv, sizeof(b.mv));
      L.ref[at(4, -1)] = c.ref[0];
      L.mv[at(4, -1)] = c.mv[0];
      // Each row: the left neighbour's block, then five unavailable cells (the last right of the macroblock).
      static_assert(uint8_t(kUnavailable) == 0xFE);
      for (int r = 0; r < 4; ++r) {
        const uint64_t refs = uint64_t(uint8_t(a.ref[r])) | uint64_t(0x0000FEFEFEFEFE00ull);
        std::memcpy(&L.ref[at(-1, r)], &refs, 8);
        L.mv[at(-1, r)] = a.mv[r];
      }
    }
  }

  // Sets list's motion of the w4 x h4 cells from (x4, y4): ref below 0 for a list not used.
  void set(int list, int x4, int y4, int w4, int h4, int ref, uint32_t mv) {
    List& L = lists[list];
    if (ref < 0) {
      ref = -1;
      mv = 0;
    }
    const uint32_t refs = 0x01010101u * uint8_t(ref);
    const uint64_t mvs = uint64_t(mv) * 0x100000001ull;
    for (int r = y4; r < y4 + h4; ++r) {
      int8_t* rp = &L.ref[at(x4, r)];
      uint32_t* mp = &L.mv[at(x4, r)];
      if (w4 == 4) {
        std::memcpy(rp, &refs, 4);
        std::memcpy(mp, &mvs, 8);
        std::memcpy(mp + 2, &mvs, 8);
      } else if (w4 == 2) {
        std::memcpy(rp, &refs, 2);
        std::memcpy(mp, &mvs, 8);
      } else {
        *rp = int8_t(ref);
        *mp = mv;
      }
    }
  }

  // Keeps the bottom row and right column of the cells for the macroblocks below and right.
  void end(int lists) {
    for (int l = 0; l < lists; ++l) {
      const List& L = this->lists[l];
      Edge& b = bottomOf(y, l)[x];
      std::memcpy(b.ref, &L.ref[at(0, 3)], 4);
      std::memcpy(b.mv, &L.mv[at(0, 3)], sizeof(b.mv));
      Edge& r = rightOf(l)[x];
      for (int k = 0; k < 4; ++k) {
        r.ref[k] = L.ref[at(3, k)];
        r.mv[k] = L.mv[at(3, k)];
      }
    }
  }

  // Cells of A, B and C of a partition w4 cells wide whose top-left cell is (x4, y4); D stands
  // in for C when C is unavailable.
  void neighbours(int x4, int y4, int w4, int* a, int* b, int* c) const {
    *a = at(x4 - 1, y4);
    *b = at(x4, y4 - 1);
    *c = at(x4 + w4, y4 - 1);
    if (lists[0].ref[*c] == kUnavailable) *c = at(x4 - 1, y4 - 1);
  }

  // Which neighbour 16x8 and 8x16 partitions take when its reference index matches.
  enum Shape { kMedian, kUpper16x8, kLower16x8, kLeft8x16, kRight8x16 };

  // The motion vector predictor (clause 8.4.1.3) of list for a partition w4 cells wide at (x4, y4).
  void predict(int list, int x4, int y4, int w4, int refIdx, Shape shape, int16_t* mvp) const {
    int a, b, c;
    neighbours(x4, y4, w4, &a, &b, &c);
    const List& L = lists[list];
    const Three n = {{L.ref[a], L.ref[b], L.ref[c]}, {L.mv[a], L.mv[b], L.mv[c]}};
    int pick = -1;
    if (shape == kUpper16x8) pick = 1;
    else if (shape == kLower16x8 || shape == kLeft8x16) pick = 0;
    else if (shape == kRight8x16) pick = 2;
    if (pick >= 0 && n.ref[pick] == refIdx) {
      mvp[0] = mvx(n.mv[pick]);
      mvp[1] = mvy(n.mv[pick]);
      return;
    }
    median(n, refIdx, mvp);
  }

 private:
  // Bottom row or right column of a macroblock: blocks left to right, or top to bottom.
  struct Edge {
    uint32_t mv[4];
    int8_t ref[4];
  };
  // A, B and C (or D) of a partition.
  struct Three {
    int8_t ref[3];
    uint32_t mv[3];
  };

  static int median3(int p, int q, int r) {
    const int mn = p < q ? (p < r ? p : r) : (q < r ? q : r);
    const int mx = p > q ? (p > r ? p : r) : (q > r ? q : r);
    return p + q + r - mn - mx;
  }

  // The median rule (clause 8.4.1.3.1): A alone when B and C are unavailable, the one neighbour
  // with the same reference index, else the median.
  static void median(const Three& n, int refIdx, int16_t* mvp) {
    if (n.ref[1] == kUnavailable && n.ref[2] == kUnavailable && n.ref[0] != kUnavailable) {
      mvp[0] = mvx(n.mv[0]);
      mvp[1] = mvy(n.mv[0]);
      return;
    }
    const int matches = (n.ref[0] == refIdx) + (n.ref[1] == refIdx) + (n.ref[2] == refIdx);
    if (matches == 1) {
      const int only = n.ref[0] == refIdx ? 0 : n.ref[1] == refIdx ? 1 : 2;
      mvp[0] = mvx(n.mv[only]);
      mvp[1] = mvy(n.mv[only]);
      return;
    }
    mvp[0] = int16_t(median3(mvx(n.mv[0]), mvx(n.mv[1]), mvx(n.mv[2])));
    mvp[1] = int16_t(median3(mvy(n.mv[0]), mvy(n.mv[1]), mvy(n.mv[2])));
  }

  void wholeNeighbours(int list, Three& n) const {
    const Edge* row = bottomOf(y + 1, list);
    n.ref[0] = availA ? rightOf(list)[x - 1].ref[0] : kUnavailable;
    n.mv[0] = availA ? rightOf(list)[x - 1].mv[0] : 0;
    n.ref[1] = availB ? row[x].ref[0] : kUnavailable;
    n.mv[1] = availB ? row[x].mv[0] : 0;
    if (availC) {
      n.ref[2] = row[x + 1].ref[0];
      n.mv[2] = row[x + 1].mv[0];
    } else {
      n.ref[2] = availD ? row[x - 1].ref[3] : kUnavailable;
      n.mv[2] = availD ? row[x - 1].mv[3] : 0;
    }
  }

  // The bottom edges of macroblock row mbY (kept for the row below), and the right edges of the
  // row being decoded.
  Edge* bottomOf(int mbY, int list) { return &bottom[size_t((mbY & 1) * 2 + list) * size_t(width)]; }
  const Edge* bottomOf(int mbY, int list) const { return &bottom[size_t((mbY & 1) * 2 + list) * size_t(width)]; }
  Edge* rightOf(int list) { return &right[size_t(list) * size_t(width)]; }
  const Edge* rightOf(int list) const { return &right[size_t(list) * size_t(width)]; }

  void resize(int widthInMbs) {
    width = widthInMbs;
    bottom.assign(size_t(4) * size_t(width), Edge{});
    right.assign(size_t(2) * size_t(width), Edge{});
  }

  std::vector<Edge> bottom;  // [row parity][list][mbX]
  std::vector<Edge> right;   // [list][mbX]
  int width = 0;
  int x = 0, y = 0;
  bool availA = false, availB = false, availC = false, availD = false;
};
