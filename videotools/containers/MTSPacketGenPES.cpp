// Cuts PES packets into transport packets with headers, time stamps and stuffing, spread over their duration.
#include "videotools/containers/MTSPacketGenPES.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "videotools/containers/MTSPacketList.h"
#include "videotools/containers/PESPacket.h"
#include "videotools/containers/VDPacketMTS.h"
#include "videotools/core/VDWriter.h"

// The clock counts the stream's units at unitsPerSecond; the buffer starts at bufferSize bytes.
MTSPacketGenPES::MTSPacketGenPES(VDByteStream* in, double unitsPerSecond, uint32_t bufferSize)
    : clock(std::make_unique<VDClockTime>(unitsPerSecond)), input(in), buffer(bufferSize) {}

void MTSPacketGenPES::ensureBuffer(uint32_t size) {
  // The buffer only grows, so later payloads reuse the room a large one left.
  if (buffer.size() < size) buffer.resize(size);
}

uint32_t MTSPacketGenPES::stampOf(const VDClockTime& clock, int extraTicks) {
  const double ticks = static_cast<double>(clock.value) + extraTicks;
  // At 25 units a second, value 50 gives 50 × 90000 / 25 = 180000, plus the 180000-tick lead,
  // 360000; a negative extraTicks can pull it below the lead.
  const double t = std::nearbyint(ticks * 90000.0 / clock.timeScale) + 180000.0;
  // Stamps run modulo 2^32 like the clock they come from.
  const double wrapped = t - 4294967296.0 * std::floor(t / 4294967296.0);
  return static_cast<uint32_t>(wrapped);
}

namespace {

// A 33-bit time stamp field behind its 4-bit prefix. The clock is 32 bits
// wide, so bit 32 is always 0.
void writeTimeStamp(VDWriter& w, unsigned prefix, const VDClockTime& time) {
  const uint32_t t = static_cast<uint32_t>(time.get90kHz());
  w.writeBits(4, prefix);
  // Only bits 30 and 31 reach this 3-bit field; a marker bit of 1 follows each part.
  w.writeBits(3, t >> 30);
  w.writeBits(1, 1);
  w.writeBits(15, (t >> 15) & 0x7FFF);
  w.writeBits(1, 1);
  w.writeBits(15, t & 0x7FFF);
  w.writeBits(1, 1);
}

}  // namespace

void MTSPacketGenPES::startPES(PESPacket& pes, int streamId) {
  pes.packet_start_code_prefix = 1;
  pes.stream_id = static_cast<uint32_t>(streamId) & 0xFF;
  pes.PES_scrambling_control = 0;
  pes.PES_priority = 0;
  pes.data_alignment_indicator = 1;
  pes.copyright = 0;
  pes.original_or_copy = 1;
  pes.PTS_flag = 1;
}

int MTSPacketGenPES::writePESHeader(PESPacket& pes, unsigned char* destination) {
  VDWriter w(destination);
  w.writeBits(24, pes.packet_start_code_prefix);
  w.writeBits(8, pes.stream_id);
  // A length over 65535 is written as 0, the unbounded form.
  w.writeBits(16, pes.PES_packet_length > 65535 ? 0 : pes.PES_packet_length);
  w.writeBits(2, 2);
  w.writeBits(2, pes.PES_scrambling_control);
  w.writeBits(1, pes.PES_priority);
  w.writeBits(1, pes.data_alignment_indicator);
  w.writeBits(1, pes.copyright);
  w.writeBits(1, pes.original_or_copy);
  w.writeBits(1, pes.PTS_flag);
  w.writeBits(1, pes.DTS_flag);
  w.writeBits(1, pes.ESCR_flag);
  w.writeBits(1, pes.ES_rate_flag);
  w.writeBits(1, pes.DSM_trick_mode_flag);
  w.writeBits(1, pes.additional_copy_info_flag);
  w.writeBits(1, pes.PES_CRC_flag);
  w.writeBits(1, pes.PES_extension_flag);
  w.writeBits(8, pes.PES_header_data_length);
  // Prefix 3 with a DTS and 2 without; the header then totals 19 or 14 bytes, within the 32-byte
  // header array of packetise.
  if (pes.PTS_flag) writeTimeStamp(w, 2 * pes.PTS_flag + pes.DTS_flag, pes.PTS);
  if (pes.DTS_flag) writeTimeStamp(w, 1, pes.DTS);
  return static_cast<int>(w.getSize());
}

int MTSPacketGenPES::packetise(PESPacket& pes, MTSPacketList& list, VDClockTime& packetClock) {
  int remaining = pes.payloadLength;
  if (remaining <= 0) return 0;
  const unsigned char* data = pes.payload;
  const uint32_t pid = static_cast<uint32_t>(getPID());
  int made = 0;
  // Each packet is made as the 192 bytes that go to the file.
  while (remaining >= 1) {
    const double ms = packetClock.getMs();
    unsigned char* bytes = list.addSourcePacket(ms, pid);
    // Bytes 0 to 3 take the arrival-time header and 4 to 7 the transport header, and the payload
    // starts at 8.
    writeSourceHeader(arrivalTimeOf(ms), bytes);
    unsigned char header[32];
    int headerSize = 0;
    // Only the first packet carries the PES header and, below, payload_unit_start_indicator 0x40.
    if (made == 0) headerSize = writePESHeader(pes, header);
    int stuffing = 0;
    // A short tail is padded by an adaptation field: with 100 bytes left and a 14-byte header,
    // stuffing is 184 - 114 = 70.
    if (remaining + headerSize < VDPacketMTS::kPayloadSize) stuffing = VDPacketMTS::kPayloadSize - (remaining + headerSize);
    bytes[4] = 0x47;
    bytes[5] = static_cast<unsigned char>((made == 0 ? 0x40 : 0) | ((pid >> 8) & 0x1F));
    bytes[6] = static_cast<unsigned char>(pid & 0xFF);
    // 0x20 flags the adaptation field and 0x10 the payload; the 4-bit continuity counter runs on
    // across PES packets of this generator.
    bytes[7] = static_cast<unsigned char>((stuffing > 0 ? 0x20 : 0) | 0x10 | continuityCounter);
    continuityCounter = (continuityCounter + 1) & 0x0F;
    unsigned char* out = bytes + 8;
    if (stuffing > 0) {
      // adaptation_field_length is stuffing - 1; with stuffing 1 that lone byte is all, otherwise
      // a zero flags byte and 0xFF fill follow.
      out[0] = static_cast<unsigned char>(stuffing - 1);
      if (stuffing >= 2) out[1] = 0;
      if (stuffing > 2) std::memset(out + 2, 0xFF, static_cast<size_t>(stuffing - 2));
    }
    std::memcpy(out + stuffing, header, static_cast<size_t>(headerSize));
    const int take = VDPacketMTS::kPayloadSize - stuffing - headerSize;
    std::memcpy(out + stuffing + headerSize, data, static_cast<size_t>(take));
    data += take;
    remaining -= take;
    // Each packet moves packetClock one tick, spacing the arrival times across the PES's duration.
    ++packetClock;
    ++made;
  }
  return made;
}
