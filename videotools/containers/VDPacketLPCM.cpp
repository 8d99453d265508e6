// An HDMV LPCM block: its header decoded into rate, sample size and channel layout.
#include "videotools/containers/VDPacketLPCM.h"

#include <cstring>

#include "videotools/core/VDException.h"

// Clears every decoded field along with the stored header bytes, so that none of them outlasts a
// reset.
void VDPacketLPCM::init() {
  bits = channels = layoutChannels = channelAssignment = sampleRate = frameCount = 0;
  clearStorage();
}

uint32_t VDPacketLPCM::channelsOfAssignment(uint32_t a) {
  // Stored channels per assignment: odd layouts are rounded up to an even count (mono stored as 2,
  // 3.0 as 4), and assignments 0 and 12 to 15 give 0, which parseHeader rejects.
  static constexpr uint32_t table[16] = {0, 2, 2, 2, 4, 4, 4, 4, 6, 6, 8, 8, 0, 0, 0, 0};
  return a < 16 ? table[a] : 0;
}

uint32_t VDPacketLPCM::layoutChannelsOfAssignment(uint32_t a) {
  // 1 mono, 3 stereo, 4 3.0, 5 2.1, 6 4.0, 7 2.2, 8 5.0, 9 5.1, 10 7.0, 11 7.1;
  // 2 is reserved and read as a pair.
  static constexpr uint32_t table[16] = {0, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8, 0, 0, 0, 0};
  return a < 16 ? table[a] : 0;
}

int VDPacketLPCM::parseHeader(const unsigned char* b) {
  std::memcpy(header, b, kHeaderSize);
  const int payloadSize = (b[0] << 8) | b[1];
  channelAssignment = b[2] >> 4;
  channels = channelsOfAssignment(channelAssignment);
  layoutChannels = layoutChannelsOfAssignment(channelAssignment);
  const uint32_t frequency = b[2] & 0x0F;
  // Only frequency codes 1, 4 and 5 are accepted; any other code leaves 0 and leads to the throw
  // below.
  sampleRate = frequency == 1 ? 48000 : frequency == 4 ? 96000 : frequency == 5 ? 192000 : 0;
  const uint32_t bitsCode = b[3] >> 6;
  bits = bitsCode == 1 ? 16 : bitsCode == 2 ? 20 : bitsCode == 3 ? 24 : 0;
  if (sampleRate == 0 || bits == 0 || channels == 0) throw VDException("Bad LPCM header");
  // The check above keeps the divisor at 4 or more. For example, 16-bit stereo gives 16 * 2 / 8 =
  // 4 bytes per frame, so a 1920-byte payload holds 480 frames.
  frameCount = static_cast<uint32_t>(payloadSize) / (bits * channels / 8);
  return payloadSize;
}
