// Fuzz entry: the QuickTime/MP4 demultiplexer, its first pass, descriptions and every packet.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/support/containers/MemoryByteStream.h"
#include "videotools/containers/VDMultiStreamQT.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDMovieDesc.h"

// Each run builds a fresh demultiplexer over an in-memory copy of the input, and any VDException
// from any stage ends the run quietly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryByteStream stream(std::vector<uint8_t>(data, data + size));
  try {
    VDMultiStreamQT demux(&stream, nullptr);
    demux.initialise();
    VDMovieDesc movie;
    demux.getMovieDesc(movie);
    unsigned char header[1000];
    demux.getHeader("wave", header, sizeof(header));
    // The unique_ptr deletes each packet once its data has been fetched; the loop ends when
    // readNextPacket answers null.
    while (VDPacket* raw = demux.readNextPacket()) {
      std::unique_ptr<VDPacket> packet(raw);
      unsigned char buffer[500];
      demux.getPacketData(0, raw, sizeof(buffer), buffer);
    }
  } catch (const VDException&) {
  }
  return 0;
}
