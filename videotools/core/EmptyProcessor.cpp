// A stream processor that reads its stream to the end and throws the bytes away.
#include "videotools/core/EmptyProcessor.h"

bool EmptyProcessor::runPiece() {
  if (input->isEOS()) return false;
  unsigned char scratch[1000];
  input->readBytes(static_cast<int>(sizeof(scratch)), scratch);
  return true;
}
