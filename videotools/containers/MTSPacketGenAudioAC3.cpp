// Feeds AC-3 sync frames to the audio packet generator, with the frame rate their sample rate gives.
#include "videotools/containers/MTSPacketGenAudioAC3.h"

#include "videotools/containers/VDFilterAC3.h"
#include "videotools/core/VDAudioDesc.h"

namespace {

int sampleRateOf(VDCodecDesc& desc) {
  auto* audio = dynamic_cast<VDAudioDesc*>(&desc);
  return audio != nullptr ? audio->sampleRate : 0;
}

}  // namespace

MTSPacketGenAudioAC3::MTSPacketGenAudioAC3(VDByteStream* in, VDCodecDesc& desc)
    : MTSPacketGenAudio(in, frameRateOf(sampleRateOf(desc))), reader(std::make_unique<VDFilterAC3>(in)) {}

MTSPacketGenAudioAC3::~MTSPacketGenAudioAC3() = default;

double MTSPacketGenAudioAC3::frameRateOf(int sampleRate) {
  if (sampleRate == 48000 || sampleRate == 44100) return sampleRate / 1536.0;
  return 32000 / 1536.0;
}

double MTSPacketGenAudioAC3::getFrameRate(VDCodecDesc& desc) { return frameRateOf(sampleRateOf(desc)); }

unsigned char* MTSPacketGenAudioAC3::nextPayload(unsigned& length, unsigned& frames) {
  if (!reader->readPacket(frame)) return nullptr;
  if (first) {
    // The stream's own rate decides its timing; the clock has not moved yet.
    first = false;
    const int rate = frame.getSampleRate();
    if (rate != 0 && clock->value == 0) {
      frameRate = frameRateOf(rate);
      clock->timeScale = frameRate;
    }
  }
  ensureBuffer(static_cast<uint32_t>(frame.size + VDPacketAC3::kHeaderSize + 10));
  length = static_cast<unsigned>(frame.getData(buffer.data()));
  frames = 1;
  return buffer.data();
}
