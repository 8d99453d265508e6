#include "videotools/core/VDDecoder.h"

void VDDecoder::init(VDByteStream* input, VDContainer* source) {
  stream = input;
  container = source;
  start();
}
