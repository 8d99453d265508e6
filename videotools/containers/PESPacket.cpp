// A PES packet's header fields and its payload, borrowed or owned.
#include "videotools/containers/PESPacket.h"

#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"

PESPacket::PESPacket() : data_alignment_indicator(1), original_or_copy(1), PTS_flag(1) {}

namespace {

// A time stamp field: 4 bits, PTS[32..30], marker, PTS[29..15], marker,
// PTS[14..0], marker. The top bits are dropped, so stamps wrap at 2^30.
void readTimeStamp(VDParser& p, VDClockTime& time) {
  p.u(4);
  const unsigned top = p.u(3);
  p.u(1);
  const unsigned mid = p.u(15);
  p.u(1);
  const unsigned low = p.u(15);
  p.u(1);
  time.setPTS(top, mid, low);
}

}  // namespace

PESPacket::PESPacket(const unsigned char* data, int length) {
  if (length < 9) return;  // not even the fixed header: nothing to take
  VDParser p(data, static_cast<unsigned>(length), nullptr);
  try {
    packet_start_code_prefix = p.u(24);
    stream_id = p.u(8);
    PES_packet_length = p.u(16);
    p.u(2);
    PES_scrambling_control = p.u(2);
    PES_priority = p.u(1);
    data_alignment_indicator = p.u(1);
    copyright = p.u(1);
    original_or_copy = p.u(1);
    PTS_flag = p.u(1);
    DTS_flag = p.u(1);
    ESCR_flag = p.u(1);
    ES_rate_flag = p.u(1);
    DSM_trick_mode_flag = p.u(1);
    additional_copy_info_flag = p.u(1);
    PES_CRC_flag = p.u(1);
    PES_extension_flag = p.u(1);
    PES_header_data_length = p.u(8);
    if (PTS_flag) readTimeStamp(p, PTS);
    if (DTS_flag) readTimeStamp(p, DTS);
  } catch (const VDException&) {
    // A header cut short by the end of the packet keeps what was read.
  }
  const int start = 9 + static_cast<int>(PES_header_data_length);
  if (start <= length) {
    payload = const_cast<unsigned char*>(data) + start;
    payloadLength = length - start;
  }
}

PESPacket::~PESPacket() {
  if (ownsPayload) delete[] payload;
}

void PESPacket::setData(unsigned char* data, int length, bool owns) {
  if (ownsPayload && payload != data) delete[] payload;
  payload = data;
  payloadLength = length;
  ownsPayload = owns;
}
