#pragma once

#include "videotools/h264/VDBinarization.h"

// The k-th order Exp-Golomb suffix of a UEGk binarization (bypass-coded),
// with the sign bin when signedValFlag; signOnly reads the sign bin alone.
class VDBinUEGk : public VDBinarization {
 public:
  VDBinUEGk(int k, bool signedValFlag, bool signOnly)
      : VDBinarization(-1, -1), k(k), signedValFlag(signedValFlag), signOnly(signOnly) {}
  bool checkMatch() override;

  int k;
  bool signedValFlag;
  bool signOnly;
  int sign = 1;
};
