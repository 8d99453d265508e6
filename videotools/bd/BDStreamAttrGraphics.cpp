// Attributes of a graphics stream in both forms: its language code.
#include "videotools/bd/BDStreamAttrGraphics.h"

#include <cstring>

#include "videotools/core/VDLogging.h"

// The code is the first three bytes, with a NUL forced after them so it logs as a string.
void BDStreamAttrGraphics::readAttributes(const unsigned char* bytes) {
  std::memcpy(languageCode(), bytes, 3);
  languageCode()[3] = '\0';
}

// All four stored bytes go out, the NUL with them, filling the short form.
void BDStreamAttrGraphics::writeAttributes(unsigned char* bytes) { std::memcpy(bytes, languageCode(), 4); }

void BDStreamAttrGraphics::writeProgramAttributes(unsigned char* bytes) {
  // Zeroes the 20-byte program form so the code fills its first four bytes and the rest stay zero.
  std::memset(bytes, 0, kProgramSize);
  writeAttributes(bytes);
}

void BDStreamAttrGraphics::logDetails(const VDLogging& logging) const {
  logging.log("    %s Attributes: 0x%X", kindName(), codingType);
  logging.log("      %sLanguageCode: %s", kindName(), languageCode());
}
