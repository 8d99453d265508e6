// Describes an HDMV LPCM stream from its first block: rate, channels, sample size and bit rate.
#include "videotools/containers/AudioInfoProcessorLPCM.h"

AudioInfoProcessorLPCM::AudioInfoProcessorLPCM(VDContainer* c, VDAudioDesc* d, VDLogger* logger)
    : AudioInfoProcessorBase(c, d, logger, "LPCM", 4) {}

bool AudioInfoProcessorLPCM::runPiece() {
  VDPacketLPCM block;
  if (filter->readPacket(block)) {
    desc->sampleRate = static_cast<int>(block.sampleRate);
    desc->channels = static_cast<uint8_t>(block.layoutChannels);
    desc->bitsPerSample = static_cast<uint8_t>(block.bits);
    // The stream's rate: the padding channel of odd layouts is sent too.
    desc->bitRate = static_cast<int>(block.bits * block.channels * block.sampleRate);
    log("LPCM Sample Rate = %i", static_cast<int>(block.sampleRate));
    log("Frame Size = %i", block.size + VDPacketLPCM::kHeaderSize);
  }
  return false;
}
