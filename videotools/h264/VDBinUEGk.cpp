// The Exp-Golomb suffix of a UEGk binarization and its sign bin.
#include "videotools/h264/VDBinUEGk.h"

bool VDBinUEGk::checkMatch() {
  int n = binCount;
  if (signOnly) {
    if (n < 1) return false;
    value = 0;
    // In the sign-only form the first bin alone is the sign, 1 meaning negative, and value stays
    // 0.
    sign = getValue(0) ? -1 : 1;
    complete = true;
    return true;
  }
  int i = 0;
  while (i < n && getValue(unsigned(i))) i++;
  if (i >= n) return false;  // no 0 bin yet
  // Length is i ones, a zero, k + i suffix bits and the sign: with k 0, bins 1 0 1 give need 3 and
  // value 2.
  int need = k + 2 * i + 1 + (signedValFlag ? 1 : 0);
  if (n != need) return false;
  int v = 0, kk = k, pos = 0;
  while (getValue(unsigned(pos))) {
    v += 1 << kk;
    kk++;
    pos++;
  }
  pos++;
  while (kk > 0) {
    kk--;
    if (getValue(unsigned(pos++))) v += 1 << kk;
  }
  sign = (signedValFlag && getValue(unsigned(pos))) ? -1 : 1;
  value = v;
  k = kk;
  complete = true;
  return true;
}
