// Hands whole WAVE frames with their time stamps to a frame sink.
#include "videotools/containers/VDPipeEncoderWAV.h"

#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDContainer.h"

VDPipeEncoderWAV::VDPipeEncoderWAV(VDFrameSink* target, VDLogger* logger) : VDEncoder(logger), sink(target) {}

void VDPipeEncoderWAV::start() {
  VDAudioDesc desc;
  // start must run before encode: it fixes the clock rate and restarts the sample count.
  if (container != nullptr) container->audio_getInfo(desc);
  sampleRate = desc.sampleRate;
  samplesWritten = 0;
}

void VDPipeEncoderWAV::encode(VDFrame* given, VDCodecDesc&) {
  auto* wav = dynamic_cast<VDFrameWAV*>(given);
  // Anything other than a WAVE frame falls back to the encoder's own input frame.
  if (wav == nullptr) wav = &frame;
  VDClockTime time(static_cast<double>(sampleRate));
  // The stamp counts the samples already sent, in ticks of the sample rate: at 48000 Hz, after two
  // 1024-sample frames it is 2048, about 42.7 ms.
  time.value = static_cast<uint32_t>(samplesWritten);
  sink->writeFrame(wav->size, wav->buffer, time, wav->sampleCount, 0);
  samplesWritten += wav->sampleCount;
}

void VDPipeEncoderWAV::finish(VDCodecDesc&) { sink->close(); }
