// An AC-3 sync frame: its header decoded into rate, channels, size and duration.
#include "videotools/containers/VDPacketAC3.h"

#include <cstring>

#include "videotools/core/VDException.h"

namespace {

// 16-bit words per sync frame, ATSC A/52 table 5.18, by frmsizecod / 2 for
// 48, 44.1 and 32 kHz. At 44.1 kHz odd codes carry one more word.
constexpr int kWords48[19] = {64,  80,  96,  112, 128, 160, 192, 224,  256, 320,
                              384, 448, 512, 640, 768, 896, 1024, 1152, 1280};
constexpr int kWords44[19] = {69,  87,  104, 121, 139, 174, 208, 243,  278, 348,
                              417, 487, 557, 696, 835, 975, 1114, 1253, 1393};
constexpr int kWords32[19] = {96,  120, 144, 168, 192, 240, 288,  336,  384, 480,
                              576, 672, 768, 960, 1152, 1344, 1536, 1728, 1920};

}  // namespace

void VDPacketAC3::init() {
  syncWord = crc1 = fscod = frmsizecod = 0;
  clearStorage();
}

int VDPacketAC3::frameBytes(uint32_t code, uint32_t rateCode) {
  if (code >= 38) return 0;
  const uint32_t i = code / 2;
  switch (rateCode) {
    case 0: return 2 * kWords48[i];
    case 1: return 2 * (kWords44[i] + static_cast<int>(code & 1));
    case 2: return 2 * kWords32[i];
    default: return 0;
  }
}

void VDPacketAC3::parseHeader(const unsigned char* b) {
  std::memcpy(header, b, kHeaderSize);
  syncWord = (uint32_t(b[0]) << 8) | b[1];
  crc1 = (uint32_t(b[2]) << 8) | b[3];
  fscod = b[4] >> 6;
  frmsizecod = b[4] & 0x3F;
  if (syncWord != 0x0B77) throw VDException("Could no parse AC3, missing syncword");
  size = frameBytes(frmsizecod, fscod);
  if (size == 0) throw VDException("Could no parse AC3, bad frame size code");
}

int VDPacketAC3::getSampleRate() const {
  switch (fscod) {
    case 0: return 48000;
    case 1: return 44100;
    case 2: return 32000;
    default: return 0;
  }
}

double VDPacketAC3::getFrameDuration() const {
  switch (fscod) {
    case 0: return 32.0;
    case 1: return 34.83;
    case 2: return 48.0;
    default: return 0.0;
  }
}

int VDPacketAC3::getChannelCount() const {
  // Full-bandwidth channels by acmod; 1+1 (dual mono) counts as two.
  static constexpr int kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
  if (payload == nullptr || size < 2) return 0;
  // payload[0] holds bsid and bsmod; acmod opens payload[1], and the mix
  // levels it implies sit between it and lfeon.
  const unsigned b = payload[1];
  const unsigned acmod = b >> 5;
  int bit = 3;
  if ((acmod & 1) && acmod != 1) bit += 2;  // cmixlev
  if (acmod & 4) bit += 2;                  // surmixlev
  if (acmod == 2) bit += 2;                 // dsurmod
  const unsigned lfeon = (b >> (7 - bit)) & 1;
  return kChannels[acmod] + static_cast<int>(lfeon);
}
