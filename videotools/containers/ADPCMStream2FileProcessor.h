#pragma once

#include <cstdint>

#include "videotools/core/VDByteStreamOut.h"
#include "videotools/core/VDContainer.h"
#include "videotools/core/VDStreamProcessor.h"

// Copies a still-compressed IMA ADPCM stream into a RIFF WAVE file whose
// format chunk is the container's "wave" header.
class ADPCMStream2FileProcessor : public VDStreamProcessor {
 public:
  ADPCMStream2FileProcessor(VDContainer* container, VDByteStreamOut* output, VDLogger* logger);
  ~ADPCMStream2FileProcessor() override;
  ADPCMStream2FileProcessor(const ADPCMStream2FileProcessor&) = delete;
  ADPCMStream2FileProcessor& operator=(const ADPCMStream2FileProcessor&) = delete;

  void begin() override;
  bool runPiece() override;

 private:
  VDContainer* container;
  VDByteStreamOut* output;
  int32_t bytesWritten = 0;
  bool open = false;
};
