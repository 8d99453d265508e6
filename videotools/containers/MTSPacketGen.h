#pragma once

#include <cstdint>

class MTSPacketList;
class VDClockTime;

// A source of transport packets for the M2TS writer. The writer always runs
// the generator whose clock is earliest; each step adds the packets of one
// unit (a table round, a PES packet) to the shared list.
class MTSPacketGen {
 public:
  MTSPacketGen() = default;
  virtual ~MTSPacketGen() = default;
  MTSPacketGen(const MTSPacketGen&) = delete;
  MTSPacketGen& operator=(const MTSPacketGen&) = delete;

  // Elementary streams keep the writer going; the table generator does not.
  virtual bool isDataStream() = 0;
  // Time of the next step; null once there is nothing more to produce.
  virtual VDClockTime* getClock() = 0;
  // Adds one step's packets to the list; returns how many.
  virtual int createPackets(MTSPacketList& list) = 0;

  // Arrival time stamp (27 MHz ticks, modulo 2^30 as the source packet
  // header holds it) of a packet due at ms milliseconds.
  static uint32_t arrivalTimeOf(double ms) {
    if (!(ms > 0.0)) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(ms * 27000.0) & 0x3FFFFFFFu);
  }

  // Ticks added to every arrival time stamp in the file.
  static constexpr uint32_t kArrivalOffset = 2000;
  // The 4-byte header of a source packet that arrives at those ticks: copy
  // permission 0 in the top two bits, the time stamp modulo 2^30 below them.
  static void writeSourceHeader(uint32_t arrivalTime, unsigned char* bytes) {
    const uint32_t header = (arrivalTime + kArrivalOffset) & 0x3FFFFFFFu;
    bytes[0] = static_cast<unsigned char>(header >> 24);
    bytes[1] = static_cast<unsigned char>(header >> 16);
    bytes[2] = static_cast<unsigned char>(header >> 8);
    bytes[3] = static_cast<unsigned char>(header);
  }
};
