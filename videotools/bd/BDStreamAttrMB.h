#pragma once

#include "videotools/bd/BDStreamAttributes.h"

// A graphics stream with a language (coding type 0x91).
class BDStreamAttrMB : public BDStreamAttributes {
 public:
  void readAttributes(const unsigned char* bytes) override;
  void writeAttributes(unsigned char* bytes) override;
  void readProgramAttributes(const unsigned char* bytes) override { readAttributes(bytes); }
  void writeProgramAttributes(unsigned char* bytes) override;
  void writeProgramAttributes(VDWriter& writer) override { writeProgramBytes(writer); }
  void logDetails(const VDLogging& logging) const override;
  std::unique_ptr<BDStreamAttributes> clone() const override { return cloneAs<BDStreamAttrMB>(); }

  char MBLanguageCode[4] = {};
};
