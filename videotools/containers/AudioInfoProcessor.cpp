// Describes an AC-3 stream from its first frame: sample rate and channel count.
#include "videotools/containers/AudioInfoProcessor.h"

AudioInfoProcessor::AudioInfoProcessor(VDContainer* c, VDAudioDesc* d, VDLogger* logger)
    : AudioInfoProcessorBase(c, d, logger, "AC3", 2) {}

bool AudioInfoProcessor::runPiece() {
  VDPacketAC3 frame;
  if (filter->readPacket(frame)) {
    desc->sampleRate = frame.getSampleRate();
    if (frame.getChannelCount() > 0) desc->channels = static_cast<uint8_t>(frame.getChannelCount());
    desc->bitRate = 0;
    log("Sample Rate = %i", frame.getSampleRate());
    log("Frame Size = %i", frame.size + VDPacketAC3::kHeaderSize);
    log("Duration = %lf", desc->duration);
  }
  return false;
}
