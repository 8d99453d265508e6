// Stream processor defaults: init then begin, and a whole run of pieces until the end or a user abort.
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
