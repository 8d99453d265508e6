#pragma once
#include <cstdint>

#include "videotools/core/VDException.h"
#include "videotools/core/VDStreamProcessor.h"
#include "videotools/h264/naluParameterSets.h"

class VDByteStreamOut;
class VDContainer;
class VDFilterNALU;

// Extracts the H.264 stream of a container as a start-code stream: every unit the NAL reader hands
// out (inserted delimiters and out-of-band parameter sets included) behind 00 00 00 01, escaped
// again. Stops after the process-wide extraction cut-off when one is set.
class H264Stream2FileProcessor : public VDStreamProcessor {
 public:
  H264Stream2FileProcessor(VDContainer* container, VDByteStreamOut* output, VDLogger* logger);
  ~H264Stream2FileProcessor() override;
  H264Stream2FileProcessor(const H264Stream2FileProcessor&) = delete;
  H264Stream2FileProcessor& operator=(const H264Stream2FileProcessor&) = delete;

  void begin() override;
  bool runPiece() override;

  // Set when a failure ended the extraction after output had been written: the partial output
  // stays, and the calling job reports failure with this text.
  bool hasError() const { return error; }
  const char* getErrorText() const { return errorText; }

  VDContainer* container;
  VDByteStreamOut* output;
  VDFilterNALU* reader = nullptr;
  naluParameterSets store;
  int32_t firstFieldFlag = 0;
  int32_t pictures = 0;
  int32_t countedAccessUnits = 0;
  uint32_t pictureLimit = 0;
  uint32_t cutoff = 0;

 private:
  bool handleUnit();
  void closeOutput();

  bool error = false;
  char errorText[VDException::kTextSize] = {};
  bool interlaceChecked = false;
};
