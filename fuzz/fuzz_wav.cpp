// Fuzz entry: the WAV reader. Byte 0 is the channel count, byte 1 the bits per sample, bytes 2-5
// the sample rate and byte 6 the video frame rate of the container; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/containers/MemoryByteStream.h"
#include "videotools/containers/VDDecoderWAV.h"
#include "videotools/core/VDContainerBasic.h"
#include "videotools/core/VDException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  VDContainerBasic container;
  container.audioDesc.channels = data[0];
  container.audioDesc.bitsPerSample = data[1];
  container.audioDesc.sampleRate =
      static_cast<int32_t>(data[2] | (data[3] << 8) | (data[4] << 16) | (static_cast<uint32_t>(data[5]) << 24));
  container.videoDesc.fps = data[6];
  MemoryByteStream stream(std::vector<uint8_t>(data + 7, data + size));
  try {
    VDDecoderWAV decoder;
    decoder.init(&stream, &container);
    while (decoder.getNextFrame() != nullptr) {
    }
  } catch (const VDException&) {
  }
  return 0;
}
