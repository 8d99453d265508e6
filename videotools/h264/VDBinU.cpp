// Unary and truncated unary binarization, with the signed mapping of mb_qp_delta.
#include "videotools/h264/VDBinU.h"

bool VDBinU::checkMatch() {
  int n = binCount;
  if (n <= 0) return false;
  int k;
  if (getValue(unsigned(n - 1)) == 0) {
    k = n - 1;
  } else if (cMax > 0 && n == cMax) {
    k = cMax;
  } else {
    complete = false;
    return false;
  }
  if (signedMapping) k = (k & 1) ? (k + 1) / 2 : -(k / 2);
  value = k;
  complete = true;
  return true;
}
