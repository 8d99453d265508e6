#pragma once

#include "videotools/bd/BDStreamAttrAudio.h"

// Audio attributes of a BDAV clip: the program info carries them in 2 bytes,
// without the language.
class BDAVStreamAttrAudio : public BDStreamAttrAudio {
 public:
  using BDStreamAttrAudio::writeProgramAttributes;
  void writeProgramAttributes(VDWriter& writer) override;
  std::unique_ptr<BDStreamAttributes> clone() const override { return cloneAs<BDAVStreamAttrAudio>(); }
};
