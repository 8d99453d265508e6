#include "videotools/containers/AudioInfoProcessorLPCM.h"

#include <cstdio>

#include "videotools/containers/VDFilterLPCM.h"
#include "videotools/core/VDAudioDesc.h"

AudioInfoProcessorLPCM::AudioInfoProcessorLPCM(VDContainer* c, VDAudioDesc* d, VDLogger* logger)
    : VDStreamProcessor(logger), container(c), desc(d) {}

AudioInfoProcessorLPCM::~AudioInfoProcessorLPCM() { delete filter; }

void AudioInfoProcessorLPCM::begin() {
  delete filter;
  filter = new VDFilterLPCM(input);
  desc->channels = 2;
  desc->sampleRate = 0;
  std::snprintf(desc->codecName, sizeof desc->codecName, "%s", "LPCM");
  std::snprintf(desc->typeText, sizeof desc->typeText, "%s", "Audio");
  desc->codecId = 4;
}

bool AudioInfoProcessorLPCM::runPiece() {
  VDPacketLPCM block;
  if (filter->readPacket(block)) {
    desc->sampleRate = static_cast<int>(block.sampleRate);
    desc->channels = static_cast<uint8_t>(block.channels);
    desc->bitsPerSample = static_cast<uint8_t>(block.bits);
    desc->bitRate = static_cast<int>(block.bits * block.channels * block.sampleRate);
    log("LPCM Sample Rate = %i", static_cast<int>(block.sampleRate));
    log("Frame Size = %i", block.size + VDPacketLPCM::kHeaderSize);
  }
  return false;
}
