#pragma once

#include <cstdint>

#include "videotools/containers/VDStandardAudioFrame.h"
#include "videotools/core/VDFrameGroup.h"

// A block of interleaved 16-bit signed PCM frames; owns its buffer.
class VDStandardAudioFrameGroup : public VDFrameGroup {
 public:
  // Copies count x channels x bits / 8 bytes from bytes, or zero-fills when
  // bytes is null. Throws "Audio Sample Type Not Implemented" unless 16-bit
  // signed.
  VDStandardAudioFrameGroup(int bits, int channels, bool littleEndian, bool isSigned,
                            unsigned count, const unsigned char* bytes);
  ~VDStandardAudioFrameGroup() override;
  VDStandardAudioFrameGroup(const VDStandardAudioFrameGroup&) = delete;
  VDStandardAudioFrameGroup& operator=(const VDStandardAudioFrameGroup&) = delete;

  unsigned getFrameCount() override { return count; }
  // The group's one frame view, moved to frame i; valid until the next call.
  // No range check: callers keep i below the frame count.
  VDFrame* getFrame(unsigned i) override;

  unsigned char* getBuffer() { return buffer; }
  unsigned getByteSize() const { return count * static_cast<unsigned>(channels * bits / 8); }

  int32_t bits;
  int32_t channels;
  bool littleEndian;
  bool isSigned;
  uint32_t count;
  unsigned char* buffer;
  VDStandardAudioFrame cursor;
};
