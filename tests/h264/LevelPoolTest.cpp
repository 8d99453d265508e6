// Tests: the picture's level pool and where a record finds the levels of each coded block.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "videotools/h264/VDMacroBlock.h"
#include "videotools/h264/VDPicture.h"

namespace {

// One block as parsing reads it: its bit in codedBlocks (all four of an 8x8 block), its size
// and its levels (all zero for a block parsed without any).
struct PoolBlock {
  uint32_t bits;
  int size;
  std::vector<int16_t> levels;
};

// Random levels for a block: about a third of the blocks have none.
std::vector<int16_t> randomLevels(std::mt19937& rng, int size) {
  std::vector<int16_t> v(size_t(size), 0);
  if (rng() % 3 == 0) return v;
  const int count = 1 + int(rng() % unsigned(size));
  for (int i = 0; i < count; ++i) {
    int16_t level = int16_t(int(rng() % 65536) - 32768);
    if (level == 0) level = 1;
    v[rng() % unsigned(size)] = level;
  }
  return v;
}

// The blocks of one macroblock in parsing order: luma (Intra16x16 DC then AC, or 4x4, or 8x8),
// then chroma DC Cb, Cr, then chroma AC Cb 0-3, Cr 0-3.
std::vector<PoolBlock> randomMacroblock(std::mt19937& rng, int kind) {
  std::vector<PoolBlock> blocks;
  if (kind == 0) blocks.push_back({VDMacroBlock::kCodedLumaDC, 16, randomLevels(rng, 16)});
  for (int q = 0; q < 4; ++q) {
    if (rng() % 4 == 0) continue;  // quadrant without coded_block_pattern bit
    if (kind == 2) {
      blocks.push_back({0xFu << (4 * q), 64, randomLevels(rng, 64)});
      continue;
    }
    const int size = kind == 0 ? 15 : 16;
    for (int b = 4 * q; b < 4 * q + 4; ++b) blocks.push_back({1u << b, size, randomLevels(rng, size)});
  }
  const int chroma = int(rng() % 3);
  for (int c = 0; chroma > 0 && c < 2; ++c)
    blocks.push_back({1u << (VDMacroBlock::kCodedChromaDCShift + c), 4, randomLevels(rng, 4)});
  for (int c = 0; chroma > 1 && c < 8; ++c)
    blocks.push_back({1u << (VDMacroBlock::kCodedChromaACShift + c), 15, randomLevels(rng, 15)});
  return blocks;
}

bool allZeroLevels(const std::vector<int16_t>& v) {
  for (int16_t x : v)
    if (x) return false;
  return true;
}

// Where the record says the block's levels are, by the block's first bit.
const int16_t* levelsOf(const VDMacroBlock& mb, uint32_t bits) {
  const int bit = __builtin_ctz(bits);
  if (bit < 16) return mb.isIntra16x16() ? mb.intra16x16ACLevels(bit) : mb.lumaLevels(bit);
  if (bit == 16) return mb.intra16x16DCLevels();
  const int luma = mb.lumaLevelCount();
  if (bit < VDMacroBlock::kCodedChromaACShift) return mb.chromaDCLevels(bit - VDMacroBlock::kCodedChromaDCShift, luma);
  const int ac = bit - VDMacroBlock::kCodedChromaACShift;
  return mb.chromaACLevels(ac / 4, ac % 4, luma);
}

}  // namespace

// Macroblocks of every kind one after another, written as parsing writes them: each block
// with levels is found again where the record says, intact; each without has no place; a
// slot is always handed out zeroed, even when the block before left its levels there
// unkept or was never finished.
TEST(LevelPool, BlocksAreFoundWhereTheRecordSays) {
  std::mt19937 rng(29);
  VDPicture pic(0);
  pic.setup(8, 6, 0);
  std::vector<std::vector<PoolBlock>> written(size_t(pic.PicSizeInMbs));
  for (int n = 0; n < pic.PicSizeInMbs; ++n) {
    VDMacroBlock& mb = pic.macroblocks[n];
    mb.clearParsed();
    mb.slice_type = 2;
    const int kind = n % 3;  // Intra16x16, 4x4 transform, 8x8 transform
    mb.setMbType(kind == 0 ? 13 : 0);
    mb.transform_size_8x8_flag = kind == 2;
    mb.codedLevels = pic.startMacroblockLevels();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mb.codedLevels) % 16, 0u);
    written[size_t(n)] = randomMacroblock(rng, kind);
    for (const PoolBlock& b : written[size_t(n)]) {
      int16_t* slot = pic.levelSlot(b.size);
      for (int i = 0; i < b.size; ++i) ASSERT_EQ(slot[i], 0) << "macroblock " << n << " entry " << i;
      // A read that fails half-way: its levels stay in the slot unkept.
      if (rng() % 8 == 0) {
        slot[rng() % unsigned(b.size)] = 7;
        slot = pic.levelSlot(b.size);
        for (int i = 0; i < b.size; ++i) ASSERT_EQ(slot[i], 0) << "macroblock " << n << " after a failed read";
      }
      for (int i = 0; i < b.size; ++i)
        if (b.levels[size_t(i)]) slot[i] = b.levels[size_t(i)];
      EXPECT_EQ(pic.keepLevels(b.size), !allZeroLevels(b.levels));
      if (!allZeroLevels(b.levels)) mb.codedBlocks |= b.bits;
    }
  }
  size_t kept = 0;
  for (int n = 0; n < pic.PicSizeInMbs; ++n) {
    const VDMacroBlock& mb = pic.macroblocks[n];
    int count = 0;
    for (const PoolBlock& b : written[size_t(n)]) {
      const int16_t* at = levelsOf(mb, b.bits);
      if (allZeroLevels(b.levels)) {
        EXPECT_EQ(at, nullptr) << "macroblock " << n << " block bits " << b.bits;
        continue;
      }
      ASSERT_NE(at, nullptr) << "macroblock " << n << " block bits " << b.bits;
      EXPECT_EQ(std::vector<int16_t>(at, at + b.size), b.levels) << "macroblock " << n << " block bits " << b.bits;
      count += b.size;
    }
    EXPECT_EQ(mb.codedLevelCount(), count) << "macroblock " << n;
    kept += size_t(count);
  }
  // Only kept levels take room, apart from aligning each macroblock's start.
  EXPECT_LE(pic.levelCount(), kept + 7 * size_t(pic.PicSizeInMbs));
  EXPECT_GE(pic.levelCount(), kept);
}

// A picture set up again starts its pool from the beginning: slots come zeroed over what the
// last picture kept there, and I_PCM samples take the whole macroblock's room.
TEST(LevelPool, ReusedPictureStartsAgainWithZeroedSlots) {
  VDPicture pic(0);
  pic.setup(2, 1, 0);
  VDMacroBlock& first = pic.macroblocks[0];
  first.clearParsed();
  first.slice_type = 2;
  first.setMbType(25);
  unsigned char samples[VDMacroBlock::kMaxLevels];
  for (int i = 0; i < VDMacroBlock::kMaxLevels; ++i) samples[i] = uint8_t(1 + i % 255);
  first.setPCMSamples(samples);
  EXPECT_EQ(first.codedLevelCount(), VDMacroBlock::kMaxLevels);
  EXPECT_EQ(first.codedLevels[VDMacroBlock::kMaxLevels - 1], samples[VDMacroBlock::kMaxLevels - 1]);
  EXPECT_EQ(pic.levelCount(), size_t(VDMacroBlock::kMaxLevels));
  const int16_t* start = first.codedLevels;

  pic.reset(1);
  pic.setup(2, 1, 0);
  EXPECT_EQ(pic.levelCount(), 0u);
  EXPECT_EQ(pic.startMacroblockLevels(), start);
  for (int size : {4, 15, 16, 64, VDMacroBlock::kMaxLevels}) {
    const int16_t* slot = pic.levelSlot(size);
    for (int i = 0; i < size; ++i) ASSERT_EQ(slot[i], 0) << size << " levels, entry " << i;
  }
}
