#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "videotools/core/VDLogging.h"

#include "videotools/containers/MTSPacketGen.h"

class MTSPacketGenNonData;
class VDByteStream;
class VDByteStreamOut;
class VDCodecDesc;
class VDPacketMTS;

// Multiplexes an H.264 stream and an AC-3 or HDMV LPCM stream into an M2TS
// file of 192-byte source packets, padded to whole aligned units of 32.
class VideoWriter : public VDLogging {
 public:
  static constexpr int kMaxGenerators = 10;
  static constexpr int kNameSize = 512;
  static constexpr uint32_t kArrivalOffset = MTSPacketGen::kArrivalOffset;
  static constexpr int kSourcePacketSize = 192;
  // Longest stretch, in milliseconds, that tables and clock references fill
  // without data (every stream of 5 frames a second or more has data that
  // often): between two data steps at most 18 of them are made.
  static constexpr double kLongestQuietMs = 250.0;

  explicit VideoWriter(const char* outputName);
  ~VideoWriter() override;
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  void addStream(VDByteStream* input, VDCodecDesc& desc);
  void write();
  void writePacket(VDPacketMTS* packet, VDByteStreamOut* output);
  int writePacketHeader(VDPacketMTS* packet, unsigned char* destination);

  // Source packets written by the last write, null packets included.
  uint32_t getPacketCount() const { return written; }

  char outputName[kNameSize];
  MTSPacketGenNonData* tables;
  int generatorCount = 1;
  MTSPacketGen* generators[kMaxGenerators] = {};

 private:
  // The 192 bytes of a source packet.
  void makeSourcePacket(VDPacketMTS* packet, unsigned char* bytes);
  void addGenerator(std::unique_ptr<MTSPacketGen> generator);

  std::vector<std::unique_ptr<MTSPacketGen>> owned;  // what generators points at
  uint32_t written = 0;
};
