#pragma once

#include <cstdint>

// One entry-point candidate: an access unit with an I slice.
struct EPRecord {
  uint64_t timeStamp = 0;     // 90 kHz, of the PES packet holding the unit's delimiter
  uint32_t sourcePacket = 0;  // the packet where that PES packet begins, from 0
};
