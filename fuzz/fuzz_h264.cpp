// Fuzz entry: the whole H.264 decoder (reader, decoder and deblocker threads) over a start-code stream.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzByteStream.h"
#include "videotools/core/VDException.h"
#include "videotools/h264/VDDecoderH264.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzByteStream stream(data, size);
  try {
    VDDecoderH264 decoder;
    decoder.init(&stream, nullptr);
    while (decoder.getNextFrame() != nullptr) {
    }
  } catch (const VDException&) {
  }
  return 0;
}
