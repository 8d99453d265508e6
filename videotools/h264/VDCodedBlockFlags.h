#pragma once

#include <cstdint>

#include "videotools/h264/ResidualIndex.h"

// coded_block_flag values of the current and previous macroblock rows, for
// CABAC context selection. Per block two bits at ctxBlockCat * 32 + subIndex * 8
// + index * 2: "decoded", then the flag.
class VDCodedBlockFlags {
 public:
  static constexpr int kBytesPerMb = 64;

  VDCodedBlockFlags() = default;
  ~VDCodedBlockFlags();
  VDCodedBlockFlags(const VDCodedBlockFlags&) = delete;
  VDCodedBlockFlags& operator=(const VDCodedBlockFlags&) = delete;

  void init(int widthInMbs);
  void set(bool flag, int mbAddr, const ResidualIndex& r);
  // 1 for ctxBlockCat 5; 0 outside the two rows; -1 when never decoded; else the flag.
  int get(int mbAddr, const ResidualIndex& r) const;

 private:
  int width = 0;
  int baseRow = 0;
  uint8_t* rows[2] = {nullptr, nullptr};
};
