// A block of interleaved 16-bit PCM frames, handed out one frame at a time through a cursor.
#include "videotools/containers/VDStandardAudioFrameGroup.h"

#include <cstring>

namespace {
// Runs the format check before any other member is built, so an unsupported format throws before
// the buffer is allocated.
int checked(int bits, bool isSigned) {
  checkStandardAudioFormat(bits, isSigned);
  return bits;
}
}  // namespace

VDStandardAudioFrameGroup::VDStandardAudioFrameGroup(int b, int c, bool le, bool s, unsigned n,
                                                     const unsigned char* bytes)
    : bits(checked(b, s)),
      channels(c),
      littleEndian(le),
      isSigned(s),
      count(n),
      buffer(new unsigned char[static_cast<size_t>(n) * static_cast<size_t>(c) * 2 + 1]()),
      cursor(b, c, le, s, buffer) {
  const size_t size = static_cast<size_t>(n) * static_cast<size_t>(c) * 2;
  // With null bytes or an empty group, the buffer keeps the zeros its value-initialising
  // allocation gave it.
  if (bytes && size) std::memcpy(buffer, bytes, size);
}

VDStandardAudioFrameGroup::~VDStandardAudioFrameGroup() { delete[] buffer; }

VDFrame* VDStandardAudioFrameGroup::getFrame(unsigned i) {
  // Each frame takes channels × 2 bytes, so with 2 channels frame 3 starts at byte 12.
  cursor.setData(buffer + static_cast<size_t>(i) * static_cast<size_t>(channels) * 2);
  return &cursor;
}
