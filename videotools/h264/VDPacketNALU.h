#pragma once
#include <cstdint>

#include "videotools/core/VDContainerContext.h"
#include "videotools/core/VDPacket.h"

// One NAL unit, from its header byte on, with emulation-prevention bytes removed.
class VDPacketNALU : public VDPacket {
 public:
  VDPacketNALU();
  VDPacketNALU(const VDPacketNALU& other);
  // Takes the other's bytes and start-code length; keeps its own context.
  VDPacketNALU& operator=(const VDPacketNALU& other);
  ~VDPacketNALU() override;

  // Clears everything but the context; the byte block stays allocated for the next unit.
  void init() override;
  // Copies length bytes; with removeEmulationPrevention the caller's bytes are compacted in place first.
  void setData(unsigned char* bytes, int length, bool removeEmulationPrevention);

  int32_t startCodeLength = 0;
  int32_t length = 0;
  int32_t forbidden_zero_bit = 0;
  int32_t nal_ref_idc = 0;
  int32_t nal_unit_type = 0;
  unsigned char* data = nullptr;
  VDContainerContext context;

 private:
  void copyBytes(const unsigned char* bytes, int count);

  int32_t capacity = 0;  // bytes allocated at data
  void decodeHeader();
};

// Writes src[start, end) to dst[start...] with emulation-prevention bytes inserted; returns the end index in dst.
// dst needs room for one extra byte per two input bytes.
int insertEmulationPrevention(unsigned char* dst, const unsigned char* src, int end, int start);

// Name of a NAL unit type for log lines; "Unknown" outside 1 to 12.
const char* naluTypeName(int type);
