#pragma once

#include "videotools/core/VDByteStream.h"

class VDCodecDesc;

// Consumer of one elementary stream, driven piece by piece by a multistream
// on the calling thread or whole on a stream thread of its own.
class VDStreamProcessor : public VDLogging {
 public:
  explicit VDStreamProcessor(VDLogger* logger = nullptr) : VDLogging(logger) {}
  ~VDStreamProcessor() override = default;

  // Stores the input, then begin().
  virtual void init(VDByteStream* stream);
  virtual void begin() = 0;
  // runPiece() until it answers false or the user aborts.
  virtual void runTotal();
  // One bounded step of work; true while there is more to do.
  virtual bool runPiece();
  virtual VDCodecDesc* getInputCodecDesc();
  virtual VDCodecDesc* getOutputCodecDesc();

  VDByteStream* input = nullptr;  // not owned
};
