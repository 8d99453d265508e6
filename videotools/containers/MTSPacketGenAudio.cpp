// Cuts an audio stream into one PES per frame, timed by the stream's exact frame rate.
#include "videotools/containers/MTSPacketGenAudio.h"

#include "videotools/containers/PESPacket.h"

// The base class gets a zero-byte buffer, so nextPayload must call ensureBuffer before writing
// into it.
MTSPacketGenAudio::MTSPacketGenAudio(VDByteStream* in, double framesPerSecond)
    : MTSPacketGenPES(in, framesPerSecond, 0), frameRate(framesPerSecond) {}

int MTSPacketGenAudio::nextPES(PESPacket& pes) {
  unsigned length = 0;
  unsigned frames = 1;
  unsigned char* payload = nextPayload(length, frames);
  // A null payload ends the stream; once inactive, the generator's getClock returns null and
  // createPackets returns -1.
  if (payload == nullptr) {
    active = false;
    return -1;
  }
  startPES(pes, getStreamId());
  // PES_packet_length counts the two flag bytes, the header-length byte and the five PTS bytes
  // after the length field, plus the payload.
  pes.PES_packet_length = length + 8;
  pes.PES_header_data_length = 5;
  pes.DTS_flag = 0;
  pes.PTS = VDClockTime(90000.0);
  // The clock's frame count as a 90 kHz stamp, two seconds ahead of arrival.
  pes.PTS.value = stampOf(*clock, 0);
  pes.DTS = pes.PTS;
  pes.setData(payload, static_cast<int>(length), false);
  return static_cast<int>(frames);
}

int MTSPacketGenAudio::createPackets(MTSPacketList& list) {
  if (!active) return -1;
  PESPacket pes;
  const int ticks = nextPES(pes);
  if (ticks < 0) return -1;
  // The PES's packets fill its frame's duration.
  const double packets = static_cast<double>(pes.payloadLength / 184 + 1);
  VDClockTime packetClock(frameRate * packets);
  packetClock.setFrom(*clock);
  const int made = packetise(pes, list, packetClock);
  *clock += static_cast<unsigned>(ticks);
  return made;
}
