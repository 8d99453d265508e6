// Loads the first bytes of a media chunk from its offset.
#include "videotools/containers/VDPacketChunk.h"

int VDPacketChunk::load(VDByteStream* input) {
  delete[] data;
  int n = static_cast<int>(size > kMaxSize ? kMaxSize : size);
  data = new unsigned char[n > 0 ? n : 1];
  input->seekAbsolute(offset);
  return input->readBytes(n, data);
}
