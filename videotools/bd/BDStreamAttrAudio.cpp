// Audio stream attributes in their stream-table and program-info forms.
#include "videotools/bd/BDStreamAttrAudio.h"

#include <cstring>

#include "videotools/core/VDCodecDesc.h"
#include "videotools/core/VDLogging.h"

// The first byte packs two 4-bit codes, with the presentation type in the high half and the
// sampling frequency in the low half, so 0x31 gives 3 and 1. The next three bytes are the language
// code, kept with a NUL after it.
void BDStreamAttrAudio::readAttributes(const unsigned char* bytes) {
  AudioPresentationType = bytes[0] >> 4;
  SamplingFrequencyType = bytes[0] & 0x0F;
  std::memcpy(AudioLanguageCode, bytes + 1, 3);
  AudioLanguageCode[3] = '\0';
}

void BDStreamAttrAudio::writeAttributes(unsigned char* bytes) {
  // Each code is cut to its low 4 bits before packing, so 0x13 goes out as 3.
  bytes[0] = static_cast<unsigned char>(((AudioPresentationType & 0x0F) << 4) | (SamplingFrequencyType & 0x0F));
  // Only the three code bytes are written; the NUL is not.
  std::memcpy(bytes + 1, AudioLanguageCode, 3);
}

void BDStreamAttrAudio::writeProgramAttributes(unsigned char* bytes) {
  // The program form is the short form padded with zeros to 20 bytes.
  std::memset(bytes, 0, kProgramSize);
  writeAttributes(bytes);
}

void BDStreamAttrAudio::logDetails(const VDLogging& logging) const {
  logging.log("    Audio Attributes: 0x%X", codingType);
  logging.log("      AudioPresentationType: 0x%X - %s", AudioPresentationType,
              audioPresentationTypeName(static_cast<int>(AudioPresentationType)));
  logging.log("      SamplingFrequencyType: 0x%X - %s", SamplingFrequencyType,
              samplingFrequencyName(static_cast<int>(SamplingFrequencyType)));
  logging.log("      AudioLanguageCode: %s", AudioLanguageCode);
}
