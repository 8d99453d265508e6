#pragma once

#include "videotools/containers/AtomQT.h"

class QTDataSampleSizeTable;

class AtomSTSZ : public AtomQT {
 public:
  explicit AtomSTSZ(VDPacketQT* packet);
  const char* getDescription() override { return "Sample Sizes"; }
  bool isConstantSampleSize();
  unsigned int getConstantSampleSize();
  int getSampleSizeCount();
  unsigned int getSampleSize(int i);
  // Samples counted by the atom, whether or not their sizes are listed.
  int getSampleCount();

 private:
  QTDataSampleSizeTable* table;
};
