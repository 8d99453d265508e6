// Splits an AC-3 stream into sync frames.
#include "videotools/containers/VDFilterAC3.h"

#include "videotools/core/VDByteStream.h"
#include "videotools/core/VDException.h"

VDFilterAC3::VDFilterAC3(VDByteStream* input) : VDFilter(input, nullptr) {}

bool VDFilterAC3::readPacket(VDPacketAC3& packet) {
  packet.init();
  // An end of stream before any header byte is the normal end; once a header has begun, a short
  // read throws instead.
  if (source->isEOS()) return false;
  unsigned char header[VDPacketAC3::kHeaderSize];
  for (int i = 0; i < VDPacketAC3::kHeaderSize; i++) {
    if (source->isEOS()) throw VDException("Premeture end of file");
    header[i] = source->readByte();
  }
  if (source->isEOS()) throw VDException("Premeture end of file");
  packet.parseHeader(header);
  // The largest frame of the standard is 3,840 bytes.
  unsigned char buffer[4000];
  // parseHeader sets size to the whole frame, header included, so only the rest is read here.
  const int want = packet.size - VDPacketAC3::kHeaderSize;
  if (source->readBytes(want, buffer) < want) throw VDException("Premeture end of file");
  packet.setData(buffer, want);
  return true;
}
