// Turns raw 16-bit PCM, little- or big-endian, into frame groups.
#include "videotools/containers/VDDecoderPCM.h"

#include "videotools/containers/VDStandardAudioFrameGroup.h"
#include "videotools/core/VDByteStream.h"
#include "videotools/core/VDContainer.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDLogging.h"

VDDecoderPCM::VDDecoderPCM(bool le) : littleEndian(le) {}

VDDecoderPCM::~VDDecoderPCM() { delete group; }

void VDDecoderPCM::start() {
  if (container) container->audio_getInfo(desc);
  cutoffMs = extractionCutoffMs.load();
  // An unstated layout is the usual 16-bit stereo; anything else but 16-bit
  // would come out garbled, so it is refused.
  channels = desc.channels > 0 ? desc.channels : 2;
  const int bits = desc.bitsPerSample > 0 ? desc.bitsPerSample : 16;
  checkStandardAudioFormat(bits, true);
}

VDFrameGroup* VDDecoderPCM::getNextFrame() {
  delete group;
  group = nullptr;
  if (cutoffMs != 0 && cutoffMs <= elapsedMs) {
    log("VDDecoderPCM cuttoff = %i, nElapsed = %lf", cutoffMs, static_cast<double>(elapsedMs));
    return nullptr;
  }
  const int frameBytes = channels * 2;
  unsigned char buffer[kReadSize];
  const int got = stream->readBytes(kReadSize - kReadSize % frameBytes, buffer);
  if (got < 1) return nullptr;
  const unsigned frames = static_cast<unsigned>(got / frameBytes);
  group = new VDStandardAudioFrameGroup(16, channels, littleEndian, true, frames, buffer);
  if (cutoffMs != 0 && desc.sampleRate > 0)
    elapsedMs += static_cast<int32_t>(frames * 1000u / static_cast<unsigned>(desc.sampleRate));
  return group;
}
