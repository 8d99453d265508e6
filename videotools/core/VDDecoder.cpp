// Decoder start-up: keep the stream and container, then start.
#include "videotools/core/VDDecoder.h"

void VDDecoder::init(VDByteStream* input, VDContainer* source) {
  stream = input;
  container = source;
  start();
}
