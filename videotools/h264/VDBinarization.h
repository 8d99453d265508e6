#pragma once

#include <cstdint>

// A CABAC binarization read in reverse: collects the bins of one syntax
// element and says when they form a complete bin string and which value it
// stands for. Also carries maxBinIdxCtx and ctxIdxOffset for context selection.
class VDBinarization {
 public:
  VDBinarization(int maxBinIdxCtx, int ctxIdxOffset)
      : maxBinIdxCtx(maxBinIdxCtx), ctxIdxOffset(ctxIdxOffset), bypass(maxBinIdxCtx < 0) {}
  virtual ~VDBinarization() = default;

  virtual int getBinCount() const { return binCount; }
  virtual int getValue(unsigned int i) const { return int((bins >> (i & 63)) & 1); }
  virtual int set(unsigned char bin) {
    if (bin) bins |= uint64_t(1) << (binCount & 63);
    return ++binCount;
  }
  // True once the bins received form a complete string; value is then set.
  virtual bool checkMatch() = 0;
  virtual int getCurrentValue() const { return 0; }

  void clear() {
    bins = 0;
    binCount = 0;
    complete = false;
    value = 0;
  }

  uint64_t bins = 0;
  int binCount = 0;
  bool complete = false;
  int value = 0;
  int maxBinIdxCtx;
  int ctxIdxOffset;
  bool bypass;
};
