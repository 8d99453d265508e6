#pragma once

#include "videotools/bd/BDStreamAttributes.h"

// A graphics stream whose attributes are its language alone, the same in both
// forms. Each kind names its language field and its log lines.
class BDStreamAttrGraphics : public BDStreamAttributes {
 public:
  void readAttributes(const unsigned char* bytes) override;
  void writeAttributes(unsigned char* bytes) override;
  void readProgramAttributes(const unsigned char* bytes) override { readAttributes(bytes); }
  void writeProgramAttributes(unsigned char* bytes) override;
  void writeProgramAttributes(VDWriter& writer) override { writeProgramBytes(writer); }
  void logDetails(const VDLogging& logging) const override;

 protected:
  BDStreamAttrGraphics() = default;
  BDStreamAttrGraphics(const BDStreamAttrGraphics&) = default;
  BDStreamAttrGraphics& operator=(const BDStreamAttrGraphics&) = default;
  // The kind's 4-byte language field.
  virtual char* languageCode() = 0;
  const char* languageCode() const { return const_cast<BDStreamAttrGraphics*>(this)->languageCode(); }
  // "MB", "OB": names the kind in the log lines.
  virtual const char* kindName() const = 0;
};
