// One channel's 16-bit sample inside a frame group's buffer; other formats refuse.
#include "videotools/containers/VDStandardAudioSample.h"

#include "videotools/core/VDException.h"

void checkStandardAudioFormat(int bits, bool isSigned) {
  if (bits != 16 || !isSigned) throw VDConverterException("Audio Sample Type Not Implemented");
}

VDStandardAudioSample::VDStandardAudioSample(int b, bool le, bool s, unsigned char* d)
    : bits(b), littleEndian(le), isSigned(s), data(d), type{1, le ? kLittleEndian : kBigEndian} {
  checkStandardAudioFormat(b, s);
}

VDSampleType VDStandardAudioSample::getType() const { return type; }
