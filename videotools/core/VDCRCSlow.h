#pragma once

#include "videotools/core/VDCRC.h"

// The CRC as a shift register of 32 one-bit cells fed bit by bit.
class VDCRCSlow : public VDCRC {
 public:
  void compute() override;
};
