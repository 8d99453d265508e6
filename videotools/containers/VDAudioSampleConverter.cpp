// Copies a 16-bit audio sample between byte orders; one shared instance.
#include "videotools/containers/VDAudioSampleConverter.h"

#include "videotools/containers/VDStandardAudioSample.h"
#include "videotools/core/VDException.h"

// Both ends report the same sample type; convert changes only the byte order.
VDSampleType VDAudioSampleConverter::convertFrom() { return VDSampleType{1, 0}; }
VDSampleType VDAudioSampleConverter::convertTo() { return VDSampleType{1, 0}; }

void VDAudioSampleConverter::convert(VDSample& fromSample, VDSample& toSample) {
  auto& from = static_cast<VDStandardAudioSample&>(fromSample);
  auto& to = static_cast<VDStandardAudioSample&>(toSample);
  if (from.bits != to.bits)
    throw VDConverterException("Audio Sample Converter - bit conversion not implemented");
  // Copies bits / 8 bytes, so 16-bit samples move 2 bytes.
  const int n = from.bits / 8;
  if (from.littleEndian == to.littleEndian) {
    for (int i = 0; i < n; i++) to.data[i] = from.data[i];
  } else {
    // Reverses the bytes, so 12 34 becomes 34 12.
    for (int i = 0; i < n; i++) to.data[i] = from.data[n - 1 - i];
  }
}

VDAudioSampleConverter& VDAudioSampleConverter::shared() {
  // Built on first call; C++ makes this local static's initialization thread-safe.
  static VDAudioSampleConverter converter;
  return converter;
}
