// Reads 192-byte source packets or plain 188-byte transport packets from a byte stream.
#include "videotools/containers/VDFilterMTS.h"

#include "videotools/core/VDByteStream.h"
#include "videotools/core/VDException.h"

VDFilterMTS::VDFilterMTS(VDByteStream* input, VDLogger* logger) : VDFilter(input, logger) {}

bool VDFilterMTS::getNextPacket(VDPacketMTS& packet) {
  VDByteStream* in = source;
  if (in->isEOS()) return false;
  packet.init();
  const bool atStart = in->getStreamPos() == 0;
  if (atStart) packetCounter = 0;
  packet.packetNumber = packetCounter++;

  unsigned char head[4];
  if (in->readBytes(4, head) < 4 || in->isEOS()) return false;
  if (in->getStreamLength() <= in->getStreamPos() + 180) return false;

  if (plainPackets || (atStart && head[0] == 0x47)) {
    plainPackets = true;
    packet.copyPermission = 0;
    packet.arrivalTime = 0;
  } else {
    const uint32_t word = (uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) |
                          (uint32_t(head[2]) << 8) | head[3];
    packet.copyPermission = word >> 30;
    packet.arrivalTime = word & 0x3FFFFFFF;
    if (in->readBytes(4, head) < 4) return false;
  }

  packet.syncByte = head[0];
  if (head[0] != 0x47) {
    log("Bad File Format : Sync byte not found. (pos=%i, len=%i)",
        static_cast<int>(static_cast<uint32_t>(in->getStreamPos())),
        static_cast<int>(static_cast<uint32_t>(in->getStreamLength())));
    throw VDException("Bad File Format: SYNC byte not found");
  }
  packet.transport_error_indicator = (head[1] >> 7) & 1;
  packet.payload_unit_start_indicator = (head[1] >> 6) & 1;
  packet.transport_priority = (head[1] >> 5) & 1;
  packet.PID = ((head[1] & 0x1F) << 8) | head[2];
  packet.transport_scrambling_control = (head[3] >> 6) & 3;
  packet.adaptationFieldPresent = (head[3] >> 5) & 1;
  packet.payloadPresent = (head[3] >> 4) & 1;
  packet.continuity_counter = head[3] & 0x0F;
  packet.adaptationFlags = 0;
  packet.pcrBase = 0;
  packet.payloadLength = VDPacketMTS::kPayloadSize;

  if (packet.adaptationFieldPresent) {
    const int n = in->readByte();
    // 255 is the largest length the byte can hold; the field never holds more.
    unsigned char field[255];
    const int got = n > 0 ? in->readBytes(n, field) : 0;
    if (got >= 1) {
      packet.adaptationFlags = field[0];
      if ((field[0] & 0x10) && got >= 7) {
        packet.pcrBase = (uint64_t(field[1]) << 25) | (uint64_t(field[2]) << 17) |
                         (uint64_t(field[3]) << 9) | (uint64_t(field[4]) << 1) | (field[5] >> 7);
      }
    }
    packet.payloadLength = 183 - n;
  }

  if (packet.payloadLength < 1) {
    packet.payloadLength = packet.payloadLength < 0 ? 0 : packet.payloadLength;
    return true;
  }
  packet.payloadLength = in->readBytes(packet.payloadLength, packet.payload);
  return true;
}
