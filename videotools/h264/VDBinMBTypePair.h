#pragma once

#include "videotools/h264/VDBinarizationPair.h"

// mb_type with an I-type suffix after the intra prefix of P, SP, B and SI slices.
class VDBinMBTypePair : public VDBinarizationPair {
 public:
  VDBinMBTypePair(VDBinarization* prefix, VDBinarization* suffix) : VDBinarizationPair(prefix, suffix) {}
  bool useSuffix() override;
  int getValue() override { return suffixUsed ? prefix->value + suffix->value : prefix->value; }
  void reset() override {
    VDBinarizationPair::reset();
    suffixUsed = false;
  }

  bool suffixUsed = false;
};
