// Feeds HDMV LPCM blocks to the audio packet generator.
#include "videotools/containers/MTSPacketGenAudioLPCM.h"

#include "videotools/containers/VDFilterLPCM.h"

// 200 clock units a second, one per 5 ms block; the description goes unread.
MTSPacketGenAudioLPCM::MTSPacketGenAudioLPCM(VDByteStream* in, VDCodecDesc&)
    : MTSPacketGenAudio(in, 200.0), reader(std::make_unique<VDFilterLPCM>(in)) {}

MTSPacketGenAudioLPCM::~MTSPacketGenAudioLPCM() = default;

unsigned char* MTSPacketGenAudioLPCM::nextPayload(unsigned& length, unsigned& frames) {
  if (!reader->readPacket(block)) return nullptr;
  // Room for the block, its header and ten spare bytes, since getData writes into the buffer and
  // returns the length.
  ensureBuffer(static_cast<uint32_t>(block.size + VDPacketLPCM::kHeaderSize + 10));
  length = static_cast<unsigned>(block.getData(buffer.data()));
  frames = 1;
  return buffer.data();
}
