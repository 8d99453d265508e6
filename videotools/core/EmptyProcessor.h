#pragma once

#include "videotools/core/VDStreamProcessor.h"

// Reads its stream and throws the bytes away.
class EmptyProcessor : public VDStreamProcessor {
 public:
  explicit EmptyProcessor(VDLogger* logger = nullptr) : VDStreamProcessor(logger) {}

  void begin() override {}
  bool runPiece() override;
};
