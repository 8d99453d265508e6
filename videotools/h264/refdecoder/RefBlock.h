#pragma once

#include <cstdint>
#include <vector>

// A block of samples (or list entries) one decoder hands to the reference comparison.
class RefBlock {
 public:
  // Bounds a block's storage: the largest is a 16 x 16 macroblock plane, lists are far smaller.
  static constexpr int kMaxSamples = 65536;

  // A block with zeroed samples; VDException "RefBlock size out of range" beyond kMaxSamples or
  // for a negative size.
  void init(int type, int macroblock, int width, int height, int sampleSize);
  void freeData();
  // Samples outside the block, and sample sizes other than 1, 2 and 4, store nothing and read 0.
  void setSample(int x, int y, unsigned value);
  unsigned getSample(int x, int y) const;

  std::vector<uint8_t> data;
  int32_t width = 0, height = 0;
  int32_t sampleSize = 0;
  int32_t type = 0;
  int32_t macroblock = 0;

 private:
  uint8_t* at(int x, int y);
};

RefBlock* newRefBlock(int type, int macroblock, int width, int height, int sampleSize);
