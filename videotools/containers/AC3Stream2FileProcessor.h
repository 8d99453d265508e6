#pragma once

#include <cstdint>

#include "videotools/core/VDStreamProcessor.h"

class VDByteStreamOut;
class VDContainer;
class VDFilterAC3;

// Copies an AC-3 stream frame by frame into a file, up to the extraction
// cut-off when one is set.
class AC3Stream2FileProcessor : public VDStreamProcessor {
 public:
  AC3Stream2FileProcessor(VDContainer* container, VDByteStreamOut* output, VDLogger* logger);
  ~AC3Stream2FileProcessor() override;

  void begin() override;
  bool runPiece() override;

 private:
  bool finish();

  [[maybe_unused]] VDContainer* container;
  VDByteStreamOut* output;
  VDFilterAC3* filter = nullptr;
  double elapsedMs = 0.0;
  int32_t cutoffMs;
};
