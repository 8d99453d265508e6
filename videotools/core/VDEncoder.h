#pragma once

#include "videotools/core/VDFrame.h"
#include "videotools/core/VDLogging.h"

class VDAudioDesc;
class VDCodecDesc;
class VDContainer;

// Interface of every encoder: init with the container, fill and encode the
// frames it hands out, finish.
class VDEncoder : public VDLogging {
 public:
  explicit VDEncoder(VDLogger* logger = nullptr) : VDLogging(logger) {}
  ~VDEncoder() override = default;

  // Stores the container, then start().
  virtual void init(VDContainer* source);
  // Consumes a filled frame; `desc` is the decoder's output description.
  virtual void encode(VDFrame* frame, VDCodecDesc& desc) = 0;
  // Writes what is buffered and closes the output.
  virtual void finish(VDCodecDesc& desc) = 0;
  // The frame the caller fills next, made on first use; stays the encoder's.
  virtual VDFrame* getInputFrame(VDAudioDesc& desc) = 0;
  // Whether decoded frames of the encoder's own type may pass unconverted.
  virtual bool allowSkipEncode() { return true; }
  virtual void start() = 0;

  VDContainer* container = nullptr;  // not owned
};
