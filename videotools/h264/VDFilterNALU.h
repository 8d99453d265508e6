#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "videotools/core/VDFilter.h"
#include "videotools/h264/VDPacketNALU.h"

class VDContainer;

// Splits an H.264 elementary stream into NAL units, from start codes (naluSizeLength 0) or from
// big-endian length prefixes. Every access unit is handed out behind an access unit delimiter
// (inserted while the stream carries none), and registered out-of-band parameter sets follow
// the first delimiter once.
class VDFilterNALU : public VDFilter {
 public:
  static constexpr int kBufferSize = 8000000;
  // Non-slice units collected in front of a picture before the delimiter is handed out anyway.
  static constexpr size_t kMaxPending = 4096;

  VDFilterNALU(VDByteStream* source, int naluSizeLength);
  ~VDFilterNALU() override;
  VDFilterNALU(const VDFilterNALU&) = delete;
  VDFilterNALU& operator=(const VDFilterNALU&) = delete;

  virtual bool getNextPacket(VDPacketNALU& packet);

  // The unit must be NAL unit bytes without emulation prevention; it stays the caller's and must outlive the reader.
  void addParameterSet(VDPacketNALU* unit);
  // The unit n places ahead, without consuming anything.
  bool peekPacket(VDPacketNALU& packet, int n);
  void pushFront(const VDPacketNALU& packet);
  // Repairs a stream that begins with slices before its parameter sets.
  void checkSplitFile();
  bool isNewAccessUnit(const VDPacketNALU& unit);

  bool GetAnnexbNALU(VDPacketNALU& packet);
  bool readLengthPrefixedNALU(VDPacketNALU& packet);
  bool readNextNALU(VDPacketNALU& packet);

  std::vector<unsigned char> buffer;
  int32_t naluSizeLength;
  std::vector<VDPacketNALU*> parameterSets;
  uint32_t nextParameterSet = 0;
  bool insertAUDs = true;
  int32_t lastNalType = 0;
  bool emitParameterSets = false;
  std::deque<std::unique_ptr<VDPacketNALU>> pending;
  std::deque<std::unique_ptr<VDPacketNALU>> peeked;

 private:
  bool readUnit(VDPacketNALU& packet);
  bool startsAccessUnit(const VDPacketNALU& unit, int last) const;
};

// The reader every client builds for a stream of the container (null: a raw start-code stream):
// its length-prefix size and its out-of-band SPS, then PPS. Owned by the caller.
VDFilterNALU* createNALReader(VDByteStream* stream, VDContainer* container);
