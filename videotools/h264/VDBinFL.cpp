// Fixed-length binarization: bin count from cMax, value when all bins are in.
#include "videotools/h264/VDBinFL.h"

VDBinFL::VDBinFL(int cMax, int maxBinIdxCtx, int ctxIdxOffset) : VDBinarization(maxBinIdxCtx, ctxIdxOffset) {
  fixedLength = 1;
  while (fixedLength < 31 && (1 << fixedLength) <= cMax) fixedLength++;
}

bool VDBinFL::checkMatch() {
  if (binCount != fixedLength) return false;
  value = int(uint32_t(bins));
  complete = true;
  return true;
}
