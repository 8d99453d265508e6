#pragma once

#include "videotools/core/VDByteStream.h"
#include "videotools/core/VDFrameGroup.h"

class VDCodecDesc;
class VDContainer;

// Interface of every decoder: init with a stream and its container, take
// frame groups until none is left, finish.
class VDDecoder : public VDLogging {
 public:
  explicit VDDecoder(VDLogger* logger = nullptr) : VDLogging(logger) {}
  ~VDDecoder() override = default;

  // What the decoder outputs.
  virtual VDCodecDesc& getDecoderInfo() = 0;
  // The next group, or null once the stream is exhausted; who owns it is the
  // decoder's business.
  virtual VDFrameGroup* getNextFrame() = 0;
  // Stores both (the container may be null), then start().
  virtual void init(VDByteStream* stream, VDContainer* container);
  virtual const char* getName() = 0;
  virtual void finish() {}
  virtual void start() = 0;

  VDByteStream* stream = nullptr;   // not owned
  VDContainer* container = nullptr;  // not owned
};
