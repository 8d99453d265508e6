// Splits an HDMV LPCM stream into its blocks.
#include "videotools/containers/VDFilterLPCM.h"

#include <vector>

#include "videotools/core/VDByteStream.h"
#include "videotools/core/VDException.h"

VDFilterLPCM::VDFilterLPCM(VDByteStream* input) : VDFilter(input, nullptr) {}

bool VDFilterLPCM::readPacket(VDPacketLPCM& packet) {
  packet.init();
  if (source->isEOS()) return false;
  unsigned char header[VDPacketLPCM::kHeaderSize];
  for (int i = 0; i < VDPacketLPCM::kHeaderSize; i++) {
    if (source->isEOS()) throw VDException("Premeture end of file");
    header[i] = source->readByte();
  }
  const int want = packet.parseHeader(header);
  // The 16-bit size field bounds the block to 65,535 bytes.
  std::vector<unsigned char> buffer(static_cast<size_t>(want));
  if (want > 0 && source->readBytes(want, buffer.data()) < want)
    throw VDException("Premature end of file");
  packet.setData(buffer.data(), want);
  return true;
}
