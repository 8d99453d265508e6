#pragma once

#include "videotools/core/VDStreamProcessor.h"

class VDAudioDesc;
class VDContainer;
class VDFilterAC3;

// Reads the first AC-3 frame of a stream and reports its sample rate.
class AudioInfoProcessor : public VDStreamProcessor {
 public:
  AudioInfoProcessor(VDContainer* container, VDAudioDesc* desc, VDLogger* logger);
  ~AudioInfoProcessor() override;

  void begin() override;
  bool runPiece() override;

 private:
  VDContainer* container;
  VDAudioDesc* desc;
  VDFilterAC3* filter = nullptr;
};
