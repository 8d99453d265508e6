#pragma once

#include "videotools/bd/BDStreamAttributes.h"

// A stream of a coding type this handler does not know; its bytes are kept.
class BDStreamAttrUnknown : public BDStreamAttributes {
 public:
  void readAttributes(const unsigned char* bytes) override;
  void writeAttributes(unsigned char* bytes) override;
  void readProgramAttributes(const unsigned char* bytes) override;
  void writeProgramAttributes(unsigned char* bytes) override;
  // Nothing is known to put there for such a stream.
  void writeProgramAttributes(VDWriter&) override {}
  void logDetails(const VDLogging& logging) const override;
  std::unique_ptr<BDStreamAttributes> clone() const override { return cloneAs<BDStreamAttrUnknown>(); }

  unsigned char rawData[kProgramSize] = {};
};
