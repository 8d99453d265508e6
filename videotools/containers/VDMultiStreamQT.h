#pragma once

#include <cstdint>
#include <vector>

#include "videotools/containers/QTTrack.h"
#include "videotools/containers/VDFilterQT.h"
#include "videotools/containers/VDPacketChunk.h"
#include "videotools/core/VDMultiStream.h"

class VDPacketNALU;

// VDCodecId of a sample description format.
int codecFromFormat(const char* format);

// Demultiplexer of QuickTime and MP4 movies: one stream per video and sound
// track, every chunk of every track delivered in file order as packets of at
// most 500 bytes tagged with the track id.
class VDMultiStreamQT : public VDMultiStream {
 public:
  VDMultiStreamQT(VDByteStream* input, VDLogger* logger);
  ~VDMultiStreamQT() override;
  VDMultiStreamQT(const VDMultiStreamQT&) = delete;
  VDMultiStreamQT& operator=(const VDMultiStreamQT&) = delete;

  void firstPass() override;
  VDPacket* readNextPacket() override;
  int getPacketData(int index, VDPacket* packet, int n, unsigned char* dst) override;
  unsigned long long getStreamLength() override;
  void getMovieDesc(VDMovieDesc& desc) override;

  int getContainerType() override { return 2; }
  bool h264_usesStartCode() override { return false; }
  int h264_naluSizeLength() override { return naluSizeLength; }
  bool h264_hasExternalParameterSets() override { return true; }
  VDPacketNALU* h264_getExternalSPS() override { return sps; }
  VDPacketNALU* h264_getExternalPPS() override { return pps; }
  int getHeaderSize(const char* name) override;
  int getHeader(const char* name, unsigned char* destination, unsigned int size) override;

  const std::vector<QTTrack>& getTracks() const { return tracks; }
  const std::vector<QTChunk>& getChunks() const { return chunks; }

 private:
  void readSampleDescription(QTTrack& track, AtomQT* atom);
  void readWaveFormat(AtomQT* atom);
  void buildChunks(QTTrack& track, AtomQT* offsets);
  void fillVideoDesc(VDVideoDesc& desc, QTTrack& track);
  void rewriteAspectRatio();

  VDByteStream* input;
  VDFilterQT* reader;
  double movieDuration = 0;
  int32_t videoHeight = 0;
  int32_t videoWidth = 0;
  int32_t parHeight = 1;
  int32_t parWidth = 1;
  bool paspSeen = false;
  std::vector<QTTrack> tracks;
  // Working lists of the current track during the first pass.
  std::vector<std::pair<uint32_t, uint32_t>> sampleToChunk;
  std::vector<uint32_t> sampleSizes;
  size_t chunkIndex = 0;
  std::vector<QTChunk> chunks;
  uint64_t chunkDelivered = 0;  // bytes of the current chunk already cut
  int32_t naluSizeLength = 4;
  VDPacketNALU* sps = nullptr;
  VDPacketNALU* pps = nullptr;
  unsigned char* waveHeader = nullptr;
  int32_t waveHeaderSize = 0;
};
