#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "videotools/h264/DeblockFilter.h"
#include "videotools/h264/VDMacroBlock.h"

class VDPicture;

// What the boundary strengths of a macroblock's edges need of it, read once from its record:
// per 4x4 luma block (raster order, 4 * y + x) whether it holds non-zero coefficients, and its
// motion. A block takes part in up to four edges, two of them from the neighbours' side.
struct DeblockMbState {
  // The used lists' reference identities and vectors, packed in list order. Unused slots are
  // zero, so two blocks whose bytes are equal have the same motion.
  struct Motion {
    int16_t count;
    int16_t ref[2];
    int16_t mv[2][2];
    int16_t unused;
  };
  static_assert(sizeof(Motion) == 16, "two 64-bit words");

  bool intra = false;
  bool uniform = false;  // one motion for the whole macroblock
  // Per direction of the edges (0 vertical, 1 horizontal), bit 4 * e + s: block s along edge
  // position e (its column for vertical edges, its row for horizontal ones) holds non-zero
  // coefficients; and, for e > 0, its motion sets the inner edge at e to strength 1.
  uint16_t nonZero[2] = {0, 0};
  uint16_t innerMotion[2] = {0, 0};
  Motion motion[16];  // only motion[0] when uniform

  const Motion& motionOf(int block) const { return motion[uniform ? 0 : block]; }

  // Reads the record (field: a field picture, whose vertical vectors count in field rows); motion
  // and non-zero flags are left unset for intra macroblocks.
  void fill(const VDMacroBlock& m, bool field);

  // Strengths bS[dir][edge][run] of a macroblock's edges (dir 0 vertical, 1 horizontal; runs of
  // four lines) from its state and those across its left and top edges (null: edge not filtered).
  // Inner edges are skipped where the 8x8 transform has none. Returns per dir a mask of the
  // edges with a non-zero strength.
  static void strengths(const DeblockMbState& q, const DeblockMbState* left, const DeblockMbState* top,
                        bool transform8x8, bool field, int8_t bS[2][4][4], uint8_t anyEdge[2]);
  // The same for an intra macroblock, whose strengths need nothing of its neighbours but whether
  // its left and top edges are filtered.
  static void intraStrengths(bool left, bool top, bool transform8x8, bool field, int8_t bS[2][4][4],
                             uint8_t anyEdge[2]);
  static bool sameMotion(const Motion& a, const Motion& b) { return std::memcmp(&a, &b, sizeof(Motion)) == 0; }
  // Whether two inter blocks' motion sets an edge between them to strength 1 (limitY: vertical
  // vector difference that counts, 4 in frames, 2 in fields).
  static bool motionDiffers(const Motion& p, const Motion& q, int limitY);
};

// The states of the macroblocks a deblocking walk over a picture still reads: the row above and
// the current row. A macroblock met out of walking order is read from its record again.
class DeblockStateCache {
 public:
  // The state of the macroblock being deblocked; it becomes the walk's last.
  const DeblockMbState& current(const VDPicture* picture, const VDMacroBlock& mb);
  // The state of a neighbour (left or above) of the current macroblock.
  const DeblockMbState& neighbour(const VDPicture* picture, const VDMacroBlock& mb, int slot) {
    const int addr = mb.mbAddr;
    // The walk holds the row above from the current column on, and the current row up to it.
    if (picture == walkPicture && addr >= walkStart && addr < walkLast && addr >= walkLast - width) {
      int column = walkColumn - (walkLast - addr), row = walkRow;
      if (column < 0) {
        column += width;
        row ^= 1;
      }
      return rows[size_t(row * width + column)];
    }
    return readAfresh(picture, mb, slot);
  }
  // The walk breaks: the next macroblock starts a new one.
  void breakWalk() { walkPicture = nullptr; }

  // The filter thresholds of the offsets the walk last met.
  DeblockFilter::ThresholdTable thresholds;

 private:
  const DeblockMbState& readAfresh(const VDPicture* picture, const VDMacroBlock& mb, int slot);

  const VDPicture* walkPicture = nullptr;
  int walkStart = 0, walkLast = -1, width = 0;
  int walkColumn = 0, walkRow = 0;  // of walkLast; the row by parity
  std::vector<DeblockMbState> rows;  // two rows, by row parity
  DeblockMbState scratch[2];         // neighbours read out of order
};
