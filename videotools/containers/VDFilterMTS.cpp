// Reads 192-byte source packets or plain 188-byte transport packets from a byte stream.
#include "videotools/containers/VDFilterMTS.h"

#include <cstring>

#include "videotools/core/VDBufferedByteStream.h"
#include "videotools/core/VDException.h"

// buffered is null when the input is not a buffered stream, and then only the byte-wise path runs.
VDFilterMTS::VDFilterMTS(VDByteStream* input, VDLogger* logger)
    : VDFilter(input, logger), buffered(dynamic_cast<VDBufferedByteStream*>(input)) {}

namespace {
// Also zeroes the adaptation flags and the PCR, so a packet without those fields reports 0.
void decodeHeader(const unsigned char* head, VDPacketMTS& packet) {
  packet.syncByte = head[0];
  packet.transport_error_indicator = (head[1] >> 7) & 1;
  packet.payload_unit_start_indicator = (head[1] >> 6) & 1;
  packet.transport_priority = (head[1] >> 5) & 1;
  // The PID has 13 bits: the low five bits of byte 1, then byte 2.
  packet.PID = ((head[1] & 0x1F) << 8) | head[2];
  packet.transport_scrambling_control = (head[3] >> 6) & 3;
  packet.adaptationFieldPresent = (head[3] >> 5) & 1;
  packet.payloadPresent = (head[3] >> 4) & 1;
  packet.continuity_counter = head[3] & 0x0F;
  packet.adaptationFlags = 0;
  packet.pcrBase = 0;
}

// field[0] is the flags byte; the 33-bit PCR base is made of bytes 1 to 4 and the top bit of byte
// 5.
uint64_t pcrOf(const unsigned char* field) {
  return (uint64_t(field[1]) << 25) | (uint64_t(field[2]) << 17) | (uint64_t(field[3]) << 9) |
         (uint64_t(field[4]) << 1) | (field[5] >> 7);
}
}  // namespace

// A whole, well-formed packet in one piece of the ring is decoded in place; a
// packet at the ring's end, near the end of the data, with a lost sync byte or
// an adaptation field longer than the packet takes the byte-wise road, which
// decides those cases.
bool VDFilterMTS::takeWhole(VDPacketMTS& packet) {
  // The length is 188 once plain packets have been seen, or when the data start with a sync byte;
  // otherwise it is 192.
  const int length = plainPackets || (buffered->getStreamPos() == 0 && buffered->getCount() > 0 &&
                                      *buffered->peekWhole(0) == 0x47)
                         ? 188
                         : 192;
  const unsigned char* at = buffered->peekWhole(length);
  if (at == nullptr) return false;
  const unsigned long long pos = buffered->getStreamPos();
  // Same end test as the byte-wise path makes after reading its first 4 bytes, so both paths agree
  // on which last packet is dropped.
  if (buffered->getStreamLength() <= pos + 184) return false;
  const unsigned char* head = length == 188 ? at : at + 4;
  if (head[0] != 0x47) return false;
  const int fieldLength = (head[3] & 0x20) ? head[4] : -1;
  // fieldLength is -1 when there is no adaptation field. A length over 183 cannot fit in the
  // packet and goes to the byte-wise path.
  if (fieldLength > 183) return false;

  // Numbering restarts whenever reading is back at the start of the data.
  if (pos == 0) packetCounter = 0;
  packet.packetNumber = packetCounter++;
  if (length == 188) {
    plainPackets = true;
    packet.copyPermission = 0;
    packet.arrivalTime = 0;
  } else {
    const uint32_t word = (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | at[3];
    // The top 2 bits are the copy permission and the low 30 the arrival time.
    packet.copyPermission = word >> 30;
    packet.arrivalTime = word & 0x3FFFFFFF;
  }
  decodeHeader(head, packet);
  const unsigned char* payload = head + 4;
  packet.payloadLength = VDPacketMTS::kPayloadSize;
  if (fieldLength >= 0) {
    const unsigned char* field = head + 5;
    if (fieldLength >= 1) {
      packet.adaptationFlags = field[0];
      // A PCR needs its flag (0x10) and 7 bytes: the flags byte plus 6 PCR bytes.
      if ((field[0] & 0x10) && fieldLength >= 7) packet.pcrBase = pcrOf(field);
    }
    payload = field + fieldLength;
    // 188 minus the 4 header bytes, the length byte and the field itself: a 7-byte field leaves
    // 176.
    packet.payloadLength = 183 - fieldLength;
  }
  if (packet.payloadLength > 0) std::memcpy(packet.payload, payload, static_cast<size_t>(packet.payloadLength));
  buffered->skipPeeked(length);
  return true;
}

bool VDFilterMTS::getNextPacket(VDPacketMTS& packet) {
  if (buffered && takeWhole(packet)) return true;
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
    // In a 192-byte packet the transport header follows the 4-byte arrival header.
    if (in->readBytes(4, head) < 4) return false;
  }

  if (head[0] != 0x47) {
    log("Bad File Format : Sync byte not found. (pos=%i, len=%i)",
        static_cast<int>(static_cast<uint32_t>(in->getStreamPos())),
        static_cast<int>(static_cast<uint32_t>(in->getStreamLength())));
    throw VDException("Bad File Format: SYNC byte not found");
  }
  decodeHeader(head, packet);
  packet.payloadLength = VDPacketMTS::kPayloadSize;

  if (packet.adaptationFieldPresent) {
    const int n = in->readByte();
    // 255 is the largest length the byte can hold; the field never holds more.
    unsigned char field[255];
    const int got = n > 0 ? in->readBytes(n, field) : 0;
    if (got >= 1) {
      packet.adaptationFlags = field[0];
      if ((field[0] & 0x10) && got >= 7) packet.pcrBase = pcrOf(field);
    }
    // A length over 183 gives a negative payload length, which is cut to 0 below.
    packet.payloadLength = 183 - n;
  }

  if (packet.payloadLength < 1) {
    packet.payloadLength = packet.payloadLength < 0 ? 0 : packet.payloadLength;
    return true;
  }
  // The payload length becomes the number of bytes actually read, which may be short at the end of
  // the data.
  packet.payloadLength = in->readBytes(packet.payloadLength, packet.payload);
  return true;
}
