// Attributes of a graphics stream of coding type 0x91 in both forms.
#include "videotools/bd/BDStreamAttrMB.h"

#include <cstring>

#include "videotools/core/VDLogging.h"

// The three-byte code is kept with a NUL after it, so logDetails can print it as a string.
void BDStreamAttrMB::readAttributes(const unsigned char* bytes) {
  std::memcpy(MBLanguageCode, bytes, 3);
  MBLanguageCode[3] = '\0';
}

// All four bytes go out, the NUL with them, filling the short form.
void BDStreamAttrMB::writeAttributes(unsigned char* bytes) { std::memcpy(bytes, MBLanguageCode, 4); }

void BDStreamAttrMB::writeProgramAttributes(unsigned char* bytes) {
  // Program form: 20 zero bytes, then the same four bytes at its start.
  std::memset(bytes, 0, kProgramSize);
  writeAttributes(bytes);
}

void BDStreamAttrMB::logDetails(const VDLogging& logging) const {
  logging.log("    MB Attributes: 0x%X", codingType);
  logging.log("      MBLanguageCode: %s", MBLanguageCode);
}
