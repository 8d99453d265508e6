#pragma once

#include <cstdint>

#include "videotools/core/VDClockTime.h"

// One PES packet header and its payload. Parsed headers point into the
// caller's bytes; generators fill the fields and may hand over a payload.
class PESPacket {
 public:
  PESPacket();
  // Parses the header at the start of a packet payload. Only the bytes given
  // are read; a header that claims more leaves the payload empty.
  PESPacket(const unsigned char* data, int length);
  virtual ~PESPacket();
  PESPacket(const PESPacket&) = delete;
  PESPacket& operator=(const PESPacket&) = delete;

  void setData(unsigned char* data, int length, bool owns);

  uint32_t packet_start_code_prefix = 0;
  uint32_t stream_id = 0;
  uint32_t PES_packet_length = 0;
  uint32_t PES_header_data_length = 0;
  uint32_t PES_scrambling_control = 0;
  uint32_t PES_priority = 0;
  uint32_t data_alignment_indicator = 0;
  uint32_t copyright = 0;
  uint32_t original_or_copy = 0;
  uint32_t PTS_flag = 0;
  uint32_t DTS_flag = 0;
  uint32_t ESCR_flag = 0;
  uint32_t ES_rate_flag = 0;
  uint32_t DSM_trick_mode_flag = 0;
  uint32_t additional_copy_info_flag = 0;
  uint32_t PES_CRC_flag = 0;
  uint32_t PES_extension_flag = 0;
  VDClockTime PTS{90000.0};
  VDClockTime DTS{90000.0};
  unsigned char* payload = nullptr;
  int32_t payloadLength = 0;
  bool ownsPayload = false;
};
