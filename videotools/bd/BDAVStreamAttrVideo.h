#pragma once

#include "videotools/bd/BDStreamAttrVideo.h"

// Video attributes of a BDAV clip: the program info carries them in 2 bytes.
class BDAVStreamAttrVideo : public BDStreamAttrVideo {
 public:
  using BDStreamAttrVideo::writeProgramAttributes;
  void writeProgramAttributes(VDWriter& writer) override;
  std::unique_ptr<BDStreamAttributes> clone() const override { return cloneAs<BDAVStreamAttrVideo>(); }
};
