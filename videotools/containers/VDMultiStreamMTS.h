#pragma once

#include <cstdint>

#include "videotools/containers/VDFilterMTS.h"
#include "videotools/core/VDContainerContext.h"
#include "videotools/core/VDMultiStream.h"

class VDPacketMTS;

// Demultiplexer of MPEG-2 transport streams (.mts/.m2ts, or plain 188-byte
// packets): one video stream (the first H.264) and one audio stream (the
// first LPCM or AC-3) found through the PAT and PMT.
class VDMultiStreamMTS : public VDMultiStream {
 public:
  static constexpr int kMaxStreams = 10;

  VDMultiStreamMTS(VDByteStream* input, VDLogger* logger);
  explicit VDMultiStreamMTS(VDByteStream* input);
  ~VDMultiStreamMTS() override;

  void firstPass() override;
  VDPacket* readNextPacket() override;
  int getPacketData(int index, VDPacket* packet, int capacity, unsigned char* destination) override;
  int getPacketDataWithContext(int index, VDPacket* packet, int capacity, unsigned char* destination,
                               VDContainerContext& context) override;
  unsigned long long getStreamLength() override;
  void getMovieDesc(VDMovieDesc& desc) override;
  int getContainerType() override { return 1; }

  uint32_t nullPackets = 0;
  uint32_t firstArrivalTime = 0;
  uint32_t lastArrivalTime = 0;

  // Read by tests and the analyser-style callers.
  int getPMTPID() const { return pmtPID; }
  int getPCRPID() const { return pcrPID; }
  uint64_t getFirstPCR() const { return firstPCR; }
  uint64_t getLastPCR() const { return lastPCR; }
  uint64_t getFrameTime() const { return frameTime; }
  uint64_t getVideoStartMs() const { return videoStart; }
  uint64_t getAudioStartMs() const { return audioStart; }
  // The PMT's HDMV registration codes of the video stream (0 without the
  // descriptor), and the audio stream's channel count and sample rate in Hz
  // as its descriptors give them (0 when they do not).
  uint32_t getVideoFormatCode() const { return video_format; }
  uint32_t getFrameRateCode() const { return frame_rate; }
  uint32_t getAspectRatioCode() const { return aspect_ratio; }
  uint32_t getAudioChannels() const { return audioChannels; }
  uint32_t getAudioSampleRate() const { return audioSampleRate; }

  // Frame rate of an HDMV frame_rate code, 0 for unknown codes.
  static double frameRateOfCode(uint32_t code);

 private:
  void bookkeeping(const VDPacketMTS& packet);
  // The stream's bytes of the packet into destination and their count; -1
  // when the packet carries nothing for the stream.
  int copyPayload(int index, VDPacketMTS* packet, int capacity, unsigned char* destination);

  VDByteStream* input;
  VDFilterMTS* filter;
  int pmtPID = 0;
  // Bytes left in the current PES packet of each stream; -1 when unbounded.
  int64_t remainingPES[kMaxStreams];
  bool pesSeen[kMaxStreams];
  VDContainerContext timeContext[kMaxStreams];
  uint64_t videoStart = 0;
  bool videoStartFound = false;
  uint64_t audioStart = 0;
  bool audioStartFound = false;
  int pcrPID = 0;
  uint64_t firstPCR = 0;
  uint64_t lastPCR = 0;
  int accessUnits = 0;
  uint64_t frameTime = 0;
  bool haveVideo = false;
  uint32_t videoId = 0;
  bool haveAudio = false;
  bool audioStreamIsLPCM = false;
  uint32_t audioId = 0;
  uint32_t video_format = 0;
  uint32_t frame_rate = 0;
  uint32_t aspect_ratio = 0;
  uint32_t audioChannels = 0;
  uint32_t audioBitsPerSample = 0;
  uint32_t audioRate = 0;
  uint32_t audioSampleRate = 0;
};
