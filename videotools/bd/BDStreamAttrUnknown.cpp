// Attributes of an unknown coding type, their bytes kept and written back as read.
#include "videotools/bd/BDStreamAttrUnknown.h"

#include <cstring>

#include "videotools/core/VDLogging.h"

void BDStreamAttrUnknown::readAttributes(const unsigned char* bytes) { std::memcpy(rawData, bytes, kShortSize); }

void BDStreamAttrUnknown::writeAttributes(unsigned char* bytes) { std::memcpy(bytes, rawData, kShortSize); }

void BDStreamAttrUnknown::readProgramAttributes(const unsigned char* bytes) {
  std::memcpy(rawData, bytes, kProgramSize);
}

void BDStreamAttrUnknown::writeProgramAttributes(unsigned char* bytes) {
  std::memcpy(bytes, rawData, kProgramSize);
}

void BDStreamAttrUnknown::logDetails(const VDLogging& logging) const { logging.log("    Unknown Attributes"); }
