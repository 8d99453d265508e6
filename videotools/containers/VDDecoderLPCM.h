#pragma once

#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDDecoder.h"

class VDFilterLPCM;
class VDStandardAudioFrameGroup;

// Turns HDMV LPCM blocks into frame groups of big-endian 16-bit samples, one
// sample per channel of the block's layout (the padding channel of odd
// layouts dropped), in WAV channel order.
class VDDecoderLPCM : public VDDecoder {
 public:
  VDDecoderLPCM();
  ~VDDecoderLPCM() override;

  VDCodecDesc& getDecoderInfo() override { return desc; }
  // The next block's samples, null at the end; valid until the next call.
  VDFrameGroup* getNextFrame() override;
  const char* getName() override { return "LPCM Audio Decoder"; }
  void start() override;

 private:
  VDAudioDesc desc;
  VDStandardAudioFrameGroup* group = nullptr;
  VDFilterLPCM* filter = nullptr;
};
