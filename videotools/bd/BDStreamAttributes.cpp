// Stream attributes by coding type: making the right kind, copying through its bytes, logging.
#include "videotools/bd/BDStreamAttributes.h"

#include <cstring>

#include "videotools/bd/BDStreamAttrAudio.h"
#include "videotools/bd/BDStreamAttrMB.h"
#include "videotools/bd/BDStreamAttrOB.h"
#include "videotools/bd/BDStreamAttrUnknown.h"
#include "videotools/bd/BDStreamAttrVideo.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDWriter.h"

// Log line for kinds that do not override logDetails, showing only the coding type.
void BDStreamAttributes::logDetails(const VDLogging& logging) const {
  logging.log("    Attributes Type (0x%X)", codingType);
}

// Copies through a zeroed 20-byte buffer: the other record writes its program form and this
// record's own kind reads it back. Any bytes this kind reads that the other did not write arrive
// as zero. The coding type is copied directly because neither form holds it.
BDStreamAttributes& BDStreamAttributes::copyFrom(BDStreamAttributes& other) {
  unsigned char bytes[kProgramSize] = {};
  other.writeProgramAttributes(bytes);
  codingType = other.codingType;
  readProgramAttributes(bytes);
  return *this;
}

// The kind follows the coding type: 0x1B video, 0x80 and 0x81 audio, 0x90 and 0x91 the two
// graphics kinds, and any other value the kind that keeps raw bytes. Fields stay at their
// defaults, and only codingType is set.
std::unique_ptr<BDStreamAttributes> BDStreamAttributes::create(uint32_t codingType) {
  std::unique_ptr<BDStreamAttributes> record;
  switch (codingType) {
    case 0x1B: record = std::make_unique<BDStreamAttrVideo>(); break;
    case 0x80:
    case 0x81: record = std::make_unique<BDStreamAttrAudio>(); break;
    case 0x90: record = std::make_unique<BDStreamAttrOB>(); break;
    case 0x91: record = std::make_unique<BDStreamAttrMB>(); break;
    default: record = std::make_unique<BDStreamAttrUnknown>(); break;
  }
  record->codingType = codingType;
  return record;
}

// Fills a zeroed buffer through the kind's byte writer, then writes exactly 20 bytes, so each
// program entry has a fixed size.
void BDStreamAttributes::writeProgramBytes(VDWriter& writer) {
  unsigned char bytes[kProgramSize] = {};
  writeProgramAttributes(bytes);
  writer.writeBytes(kProgramSize, bytes);
}
