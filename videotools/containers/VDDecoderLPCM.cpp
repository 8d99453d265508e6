// Turns HDMV LPCM blocks into frame groups of big-endian 16-bit samples.
#include "videotools/containers/VDDecoderLPCM.h"

#include <cstring>

#include "videotools/containers/VDFilterLPCM.h"
#include "videotools/containers/VDStandardAudioFrameGroup.h"
#include "videotools/core/VDContainer.h"
#include "videotools/core/VDException.h"

namespace {

// Stored channel feeding each output channel. Blocks store 5.1 as L R C Ls Rs
// LFE, and 7.x with LFE last too; output follows the WAV order that the
// extraction writes (L R C LFE, then the surrounds). Only the first
// layout-count entries are used, so the padding channel of odd layouts is
// dropped.
const int* sourceOrder(uint32_t assignment) {
  static constexpr int kIdentity[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  static constexpr int k51[8] = {0, 1, 2, 5, 3, 4, 0, 0};
  static constexpr int k70[8] = {0, 1, 2, 4, 5, 3, 6, 0};
  static constexpr int k71[8] = {0, 1, 2, 7, 4, 5, 3, 6};
  switch (assignment) {
    case 9: return k51;
    case 10: return k70;
    case 11: return k71;
    default: return kIdentity;
  }
}

}  // namespace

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
  const int sampleBytes = static_cast<int>(block.bits / 8);
  const int storedBytes = static_cast<int>(block.channels) * sampleBytes;
  const unsigned frames = storedBytes > 0 ? static_cast<unsigned>(block.size / storedBytes) : 0;
  const int channels = static_cast<int>(block.layoutChannels);
  // What comes out is the block's layout, whatever the container said.
  desc.channels = static_cast<uint8_t>(channels);
  if (block.sampleRate > 0) desc.sampleRate = static_cast<int32_t>(block.sampleRate);
  // Refuses widths other than 16 bits before any sample is touched.
  group = new VDStandardAudioFrameGroup(static_cast<int>(block.bits), channels, false, true, frames, nullptr);
  const int* order = sourceOrder(block.channelAssignment);
  const unsigned char* from = block.payload;
  unsigned char* to = group->getBuffer();
  for (unsigned f = 0; f < frames; f++, from += storedBytes) {
    for (int c = 0; c < channels; c++, to += sampleBytes)
      std::memcpy(to, from + order[c] * sampleBytes, static_cast<size_t>(sampleBytes));
  }
  return group;
}
