#include "videotools/containers/AudioInfoProcessor.h"

#include <cstdio>

#include "videotools/containers/VDFilterAC3.h"
#include "videotools/core/VDAudioDesc.h"

AudioInfoProcessor::AudioInfoProcessor(VDContainer* c, VDAudioDesc* d, VDLogger* logger)
    : VDStreamProcessor(logger), container(c), desc(d) {}

AudioInfoProcessor::~AudioInfoProcessor() { delete filter; }

void AudioInfoProcessor::begin() {
  delete filter;
  filter = new VDFilterAC3(input);
  desc->channels = 2;
  desc->sampleRate = 0;
  std::snprintf(desc->codecName, sizeof desc->codecName, "%s", "AC3");
  std::snprintf(desc->typeText, sizeof desc->typeText, "%s", "Audio");
  desc->codecId = 2;
}

bool AudioInfoProcessor::runPiece() {
  VDPacketAC3 frame;
  if (filter->readPacket(frame)) {
    desc->sampleRate = frame.getSampleRate();
    desc->bitRate = 0;
    log("Sample Rate = %i", frame.getSampleRate());
    log("Frame Size = %i", frame.size + VDPacketAC3::kHeaderSize);
    log("Duration = %lf", desc->duration);
  }
  return false;
}
