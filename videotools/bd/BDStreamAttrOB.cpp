// Attributes of a graphics stream of coding type 0x90 in both forms.
#include "videotools/bd/BDStreamAttrOB.h"

#include <cstring>

#include "videotools/core/VDLogging.h"

// The three-byte code is kept with a NUL after it, so logDetails can print it as a string.
void BDStreamAttrOB::readAttributes(const unsigned char* bytes) {
  std::memcpy(OBLanguageCode, bytes, 3);
  OBLanguageCode[3] = '\0';
}

// All four bytes go out, the NUL with them, filling the short form.
void BDStreamAttrOB::writeAttributes(unsigned char* bytes) { std::memcpy(bytes, OBLanguageCode, 4); }

void BDStreamAttrOB::writeProgramAttributes(unsigned char* bytes) {
  // Program form: 20 zero bytes, then the same four bytes at its start.
  std::memset(bytes, 0, kProgramSize);
  writeAttributes(bytes);
}

void BDStreamAttrOB::logDetails(const VDLogging& logging) const {
  logging.log("    OB Attributes: 0x%X", codingType);
  logging.log("      OBLanguageCode: %s", OBLanguageCode);
}
