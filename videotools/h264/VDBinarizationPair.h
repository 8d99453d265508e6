#pragma once

#include "videotools/h264/VDBinarization.h"

// A prefix binarization and an optional suffix (owned). The root form is the
// coded_block_pattern pair: value = prefix + 16 x suffix.
class VDBinarizationPair {
 public:
  VDBinarizationPair(VDBinarization* prefix, VDBinarization* suffix) : prefix(prefix), suffix(suffix) {}
  virtual ~VDBinarizationPair() {
    delete prefix;
    delete suffix;
  }
  VDBinarizationPair(const VDBinarizationPair&) = delete;
  VDBinarizationPair& operator=(const VDBinarizationPair&) = delete;

  // Asked once the prefix is complete: true when a suffix follows.
  virtual bool useSuffix() { return suffix != nullptr; }
  virtual int getValue() { return suffix ? prefix->value + 16 * suffix->value : prefix->value; }
  virtual void reset() {
    prefix->clear();
    if (suffix) suffix->clear();
  }

  VDBinarization* prefix;
  VDBinarization* suffix;
};
