#pragma once

#include "videotools/core/VDByteStreamOut.h"
#include "videotools/core/VDStreamProcessor.h"

class VDBufferedByteStream;
class VDContainer;

// Copies its input stream to an output stream.
class Stream2FileProcessor : public VDStreamProcessor {
 public:
  Stream2FileProcessor(VDContainer* container, VDByteStreamOut* output, VDLogger* logger);
  ~Stream2FileProcessor() override;

  void begin() override;
  void runTotal() override;
  bool runPiece() override;

  VDByteStreamOut* output;  // not owned

 private:
  VDBufferedByteStream* buffered = nullptr;  // the input, when it is one
};
