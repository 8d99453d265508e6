#pragma once

#include <memory>

#include "videotools/bd/BDStreamAttrGraphics.h"

// A graphics stream with a language (coding type 0x90).
class BDStreamAttrOB : public BDStreamAttrGraphics {
 public:
  std::unique_ptr<BDStreamAttributes> clone() const override { return cloneAs<BDStreamAttrOB>(); }

  char OBLanguageCode[4] = {};

 protected:
  char* languageCode() override { return OBLanguageCode; }
  const char* kindName() const override { return "OB"; }
};
