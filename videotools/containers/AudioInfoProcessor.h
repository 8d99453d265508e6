#pragma once

#include "videotools/containers/AudioInfoProcessorBase.h"
#include "videotools/containers/VDFilterAC3.h"

// Reads the first AC-3 frame of a stream and reports its sample rate.
class AudioInfoProcessor : public AudioInfoProcessorBase<VDFilterAC3> {
 public:
  AudioInfoProcessor(VDContainer* container, VDAudioDesc* desc, VDLogger* logger);

  bool runPiece() override;
};
