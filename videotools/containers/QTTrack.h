#pragma once

#include <cstdint>
#include <vector>

#include "videotools/containers/QTChunk.h"

enum QTTrackKind { QTTrackVideo = 0, QTTrackSound = 1, QTTrackOther = 2 };

// What the first pass learns of one trak atom.
class QTTrack {
 public:
  uint32_t trackId = 0;
  int32_t kind = QTTrackOther;  // until a media handler says otherwise
  char format[12] = {0};
  uint32_t height = 0;
  uint32_t width = 0;
  uint32_t timeScale = 0;
  uint32_t sampleDuration = 0;      // of the first time-to-sample entry
  double meanSampleDuration = 0;    // over the whole table; 0 without samples
  uint32_t channels = 0;
  uint32_t sampleSize = 0;
  double sampleRate = 0;
  uint32_t bytesPerFrame = 0;
  int32_t compressionId = 0;
  uint32_t samplesPerPacket = 0;  // sound version 1
  // Constant-size compressed sound: chunk bytes follow from whole packets.
  bool packetised = false;
  // Compressed sound whose time-to-sample table counts packets of the size table's size.
  bool countsPackets = false;
  // The size table lists every sample: the sample-to-chunk counts are then true sample counts.
  bool sizesListed = false;
  double duration = 0;
  std::vector<QTChunk> chunks;
};
