#pragma once

#include "videotools/core/VDCRC.h"

// The CRC through a 256-entry table fixed at compile time.
class VDCRCFast : public VDCRC {
 public:
  void compute() override;
};
