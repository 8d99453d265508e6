#pragma once

class VDAudioDesc;
class VDVideoDesc;
class VDPacketNALU;

// Container type codes.
enum VDContainerType { VDContainerTypeMTS = 1, VDContainerTypeQT = 2, VDContainerTypeOther = 5 };

// What a stream reader may ask of the container its stream came from.
// Never deleted through this type.
class VDContainer {
 public:
  virtual int getContainerType() = 0;
  // H.264 units delimited by start codes (else length-prefixed).
  virtual bool h264_usesStartCode() { return true; }
  // Bytes of the big-endian length in front of each NAL unit; 0 with start codes.
  virtual int h264_naluSizeLength() { return 0; }
  virtual bool h264_hasExternalParameterSets() { return false; }
  // The container's parameter sets, owned by the container; null when none.
  virtual VDPacketNALU* h264_getExternalSPS() { return nullptr; }
  virtual VDPacketNALU* h264_getExternalPPS() { return nullptr; }
  virtual void audio_getInfo(VDAudioDesc&) {}
  virtual void video_getInfo(VDVideoDesc&) {}
  // Size of a named header block, and a copy of it; both 0 when there is none.
  virtual int getHeaderSize(const char*) { return 0; }
  virtual int getHeader(const char*, unsigned char*, unsigned int) { return 0; }
  virtual void setValue(int key, int value) = 0;
  virtual int exchangeValue(int key, int value) = 0;
  virtual int getValue(int key) = 0;

 protected:
  VDContainer() = default;
  ~VDContainer() = default;
};
