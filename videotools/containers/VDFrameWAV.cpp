// A block of WAVE sample bytes: allocation and copying.
#include "videotools/containers/VDFrameWAV.h"

#include <cstring>

#include "videotools/core/VDException.h"

VDSample& VDFrameWAV::getSample(unsigned, unsigned) { throw VDException("setSample not implemented"); }

void VDFrameWAV::setSample(unsigned, unsigned, VDSample&) { throw VDException("setSample not implemented"); }

// Negative n becomes size 0, but one zeroed byte is still allocated, so buffer is not null
// afterwards; the old buffer is freed first.
void VDFrameWAV::allocate(int n) {
  delete[] buffer;
  size = n > 0 ? n : 0;
  buffer = new unsigned char[size > 0 ? size : 1]();
}

void VDFrameWAV::copyTo(VDFrame* destination) {
  auto* other = dynamic_cast<VDFrameWAV*>(destination);
  // Only another VDFrameWAV can receive the bytes; any other frame type throws.
  if (other == nullptr) throw VDException("Copy To Not Implemented");
  other->sampleCount = sampleCount;
  // The destination reallocates only when sizes differ.
  if (other->size != size) other->allocate(size);
  if (size > 0) memcpy(other->buffer, buffer, size);
}
