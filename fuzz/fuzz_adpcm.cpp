// Fuzz entry: the IMA ADPCM decoder. Byte 0 is the channel count, bytes 1-2 the block align
// (little-endian); the rest is the track's data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/containers/MemoryByteStream.h"
#include "videotools/containers/VDDecoderADPCM.h"
#include "videotools/core/VDContainerBasic.h"
#include "videotools/core/VDException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  VDContainerBasic container;
  container.audioDesc.channels = data[0];
  container.audioDesc.blockAlign = data[1] | (data[2] << 8);
  container.audioDesc.sampleRate = 11025;
  MemoryByteStream stream(std::vector<uint8_t>(data + 3, data + size));
  try {
    VDDecoderADPCM decoder;
    decoder.init(&stream, &container);
    while (decoder.getNextFrame() != nullptr) {
    }
  } catch (const VDException&) {
  }
  return 0;
}
