#pragma once

#include "videotools/containers/AudioInfoProcessorBase.h"
#include "videotools/containers/VDFilterLPCM.h"

// Reads the first LPCM block of a stream and reports its format.
class AudioInfoProcessorLPCM : public AudioInfoProcessorBase<VDFilterLPCM> {
 public:
  AudioInfoProcessorLPCM(VDContainer* container, VDAudioDesc* desc, VDLogger* logger);

  bool runPiece() override;
};
