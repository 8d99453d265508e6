#pragma once

#include <memory>

#include "videotools/bd/BDStreamAttrGraphics.h"

// A graphics stream with a language (coding type 0x91).
class BDStreamAttrMB : public BDStreamAttrGraphics {
 public:
  std::unique_ptr<BDStreamAttributes> clone() const override { return cloneAs<BDStreamAttrMB>(); }

  char MBLanguageCode[4] = {};

 protected:
  char* languageCode() override { return MBLanguageCode; }
  const char* kindName() const override { return "MB"; }
};
