#pragma once

#include "videotools/core/VDStreamProcessor.h"

class VDAudioDesc;
class VDContainer;
class VDFilterLPCM;

// Reads the first LPCM block of a stream and reports its format.
class AudioInfoProcessorLPCM : public VDStreamProcessor {
 public:
  AudioInfoProcessorLPCM(VDContainer* container, VDAudioDesc* desc, VDLogger* logger);
  ~AudioInfoProcessorLPCM() override;

  void begin() override;
  bool runPiece() override;

 private:
  VDContainer* container;
  VDAudioDesc* desc;
  VDFilterLPCM* filter = nullptr;
};
