#include "videotools/containers/VDDecoderLPCM.h"

#include "videotools/containers/VDFilterLPCM.h"
#include "videotools/containers/VDStandardAudioFrameGroup.h"
#include "videotools/core/VDContainer.h"
#include "videotools/core/VDException.h"

VDDecoderLPCM::VDDecoderLPCM() = default;

VDDecoderLPCM::~VDDecoderLPCM() {
  delete group;
  delete filter;
}

void VDDecoderLPCM::start() {
  if (!container) throw VDException("LPCM Decoder needs a container");
  delete filter;
  filter = new VDFilterLPCM(stream);
  container->audio_getInfo(desc);
}

VDFrameGroup* VDDecoderLPCM::getNextFrame() {
  delete group;
  group = nullptr;
  VDPacketLPCM block;
  if (!filter || !filter->readPacket(block)) return nullptr;
  const int frameBytes = static_cast<int>(block.channels * (block.bits / 8));
  const unsigned frames = frameBytes > 0 ? static_cast<unsigned>(block.size / frameBytes) : 0;
  group = new VDStandardAudioFrameGroup(static_cast<int>(block.bits), static_cast<int>(block.channels),
                                        false, true, frames, block.payload);
  return group;
}
