// One sample instant of all channels in a frame group's buffer: sample access and copying.
#include "videotools/containers/VDStandardAudioFrame.h"

VDStandardAudioFrame::VDStandardAudioFrame(int b, int c, bool le, bool s, unsigned char* d)
    : bits(b),
      channels(c),
      littleEndian(le),
      isSigned(s),
      type{1, {1, le ? VDStandardAudioSample::kLittleEndian : VDStandardAudioSample::kBigEndian}},
      data(d),
      cursor(b, le, s, d) {}

VDFrameType VDStandardAudioFrame::getType() const { return type; }

VDSample& VDStandardAudioFrame::getSample(unsigned channel, unsigned) { return sampleAt(channel); }

// One cursor is shared by all channels, and each call repoints it, so a returned reference holds
// only until the next call. Channel c starts at byte c * bits / 8; 16-bit channel 3, for example,
// starts at byte 6.
VDSample& VDStandardAudioFrame::sampleAt(unsigned channel) {
  cursor.data = data + channel * static_cast<unsigned>(bits / 8);
  return cursor;
}

void VDStandardAudioFrame::setSample(unsigned channel, unsigned, VDSample& sample) {
  const auto& from = static_cast<VDStandardAudioSample&>(sample);
  unsigned char* to = data + channel * static_cast<unsigned>(bits / 8);
  // Exactly two bytes are copied, swapped when the source's byte order differs from this frame's.
  if (from.littleEndian == littleEndian) {
    to[0] = from.data[0];
    to[1] = from.data[1];
  } else {
    to[0] = from.data[1];
    to[1] = from.data[0];
  }
}

void VDStandardAudioFrame::copyTo(VDFrame* destination) {
  // Each channel's cursor goes straight into setSample before the next getSample repoints it, and
  // sample index 0 is always passed.
  for (int c = 0; c < channels; c++)
    destination->setSample(static_cast<unsigned>(c), 0, getSample(static_cast<unsigned>(c), 0));
}
