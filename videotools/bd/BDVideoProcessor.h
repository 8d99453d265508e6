#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "videotools/bd/EPRecord.h"
#include "videotools/core/VDStreamProcessor.h"
#include "videotools/h264/naluParameterSets.h"

class VDContainer;
class VDFilterNALU;

// Reads a clip's H.264 stream for its entry points: one record per access
// unit with an I slice, carrying the transport-stream context of the unit's
// delimiter, and the parameter sets and first and last time stamps.
// Results are read once the demultiplexer's run has returned.
class BDVideoProcessor : public VDStreamProcessor {
 public:
  // The container is borrowed.
  BDVideoProcessor(VDContainer* container, VDLogger* logger);
  ~BDVideoProcessor() override;
  BDVideoProcessor(const BDVideoProcessor&) = delete;
  BDVideoProcessor& operator=(const BDVideoProcessor&) = delete;

  void begin() override;
  // One NAL unit per call.
  bool runPiece() override;

  // The last SPS seen, null when none; stays the processor's.
  naluSPS* getCurrentSPS() const { return parameterSets.currentSPS; }

  VDContainer* container;
  std::unique_ptr<VDFilterNALU> splitter;
  int nalCount = 0;
  std::vector<EPRecord> records;
  uint64_t firstTimeStamp = 0;
  uint64_t lastTimeStamp = 0;
  naluParameterSets parameterSets;
  bool iSlice = false;
  EPRecord current;
};
