#include "videotools/core/VDStreamProcessor.h"

void VDStreamProcessor::init(VDByteStream* stream) {
  input = stream;
  begin();
}

void VDStreamProcessor::runTotal() {
  while (!getUserAbort()) {
    if (!runPiece()) break;
  }
}

bool VDStreamProcessor::runPiece() { return false; }

VDCodecDesc* VDStreamProcessor::getInputCodecDesc() { return nullptr; }

VDCodecDesc* VDStreamProcessor::getOutputCodecDesc() { return getInputCodecDesc(); }
