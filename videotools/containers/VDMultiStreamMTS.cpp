// Transport-stream demultiplexing: the first pass over tables and PES headers, then packets and descriptions.
#include "videotools/containers/VDMultiStreamMTS.h"

#include <cstring>
#include <memory>

#include "videotools/containers/PESPacket.h"
#include "videotools/containers/VDPacketMTS.h"
#include "videotools/containers/mtsPAT.h"
#include "videotools/containers/mtsPMT.h"
#include "videotools/core/VDByteStream.h"
#include "videotools/core/VDClockTime.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDMTSContext.h"
#include "videotools/core/VDMovieDesc.h"

namespace {

// The arrival clock is 30 bits wide and wraps about every 40 seconds.
constexpr uint32_t kArrivalMask = 0x3FFFFFFF;

uint64_t startMs(const PESPacket& pes) {
  const VDClockTime& t = pes.DTS_flag ? pes.DTS : pes.PTS;
  return static_cast<uint64_t>(static_cast<double>(t.value) * 1000.0 / t.timeScale);
}

}  // namespace

VDMultiStreamMTS::VDMultiStreamMTS(VDByteStream* in, VDLogger* logger)
    : VDMultiStream(logger), input(in), filter(new VDFilterMTS(in, logger)) {
  for (int i = 0; i < kMaxStreams; i++) {
    remainingPES[i] = -1;
    pesSeen[i] = false;
  }
}

VDMultiStreamMTS::VDMultiStreamMTS(VDByteStream* in) : VDMultiStreamMTS(in, nullptr) {}

VDMultiStreamMTS::~VDMultiStreamMTS() {
  delete filter;
  // The base still deletes queued packets after this; a few blocks more kept is harmless.
  VDPacketMTS::releaseSpareBlocks();
}

double VDMultiStreamMTS::frameRateOfCode(uint32_t code) {
  switch (code) {
    case 1: return 24000.0 / 1001.0;
    case 2: return 24.0;
    case 3: return 25.0;
    case 4: return 30000.0 / 1001.0;
    case 6: return 50.0;
    case 7: return 60000.0 / 1001.0;
    default: return 0.0;
  }
}

unsigned long long VDMultiStreamMTS::getStreamLength() { return input->getStreamLength(); }

void VDMultiStreamMTS::bookkeeping(const VDPacketMTS& p) {
  if (p.PID == 0x1FFF) nullPackets++;
  if (firstArrivalTime == 0) firstArrivalTime = p.arrivalTime;
  lastArrivalTime = p.arrivalTime;
  if (pcrPID != 0 && p.PID == static_cast<uint32_t>(pcrPID)) {
    if (firstPCR == 0) firstPCR = p.pcrBase;
    if (p.pcrBase > lastPCR) lastPCR = p.pcrBase;
  }
  if (p.payload_unit_start_indicator && haveVideo && p.PID == videoId) {
    accessUnits++;
    if (accessUnits == 1) {
      frameTime = p.arrivalTime;
    } else if (accessUnits == 2) {
      frameTime = (p.arrivalTime - static_cast<uint32_t>(frameTime)) & kArrivalMask;
    }
  }
}

void VDMultiStreamMTS::firstPass() {
  videoStartFound = audioStartFound = false;
  videoStart = audioStart = 0;
  log("Initialising MultiStream");
  nullPackets = 0;
  for (int i = 0; i < kMaxStreams; i++) pesSeen[i] = false;

  bool pmtTaken = false;
  VDPacketMTS packet;
  while (filter->getNextPacket(packet)) {
    bookkeeping(packet);
    if (packet.payload_unit_start_indicator) {
      if (!videoStartFound && haveVideo && packet.PID == videoId) {
        PESPacket pes(packet.getPayload(), packet.getPayloadLength());
        videoStart = startMs(pes);
        videoStartFound = true;
      }
      if (!audioStartFound && haveAudio && packet.PID == audioId) {
        PESPacket pes(packet.getPayload(), packet.getPayloadLength());
        audioStart = startMs(pes);
        audioStartFound = true;
      }
    }
    if (pmtPID == 0 && packet.PID == 0) {
      mtsPAT pat;
      pat.parse(packet);
      pmtPID = pat.getProgramMapPID();
      log("Program Map pid = %i", pmtPID);
    }
    if (!pmtTaken && pmtPID != 0 && packet.PID == static_cast<uint32_t>(pmtPID)) {
      mtsPMT pmt;
      pmt.parse(packet);
      videoId = pmt.videoPID;
      addStream(1, 1, videoId);
      haveVideo = true;
      if (pmt.audioStreamType == 0x80 || pmt.audioStreamType == 0x81) {
        audioId = pmt.audioPID;
        addStream(2, pmt.audioStreamType == 0x80 ? 4 : 2, audioId);
        audioStreamIsLPCM = pmt.audioStreamType == 0x80;
        haveAudio = true;
      } else {
        log("Unknown Audio Stream Found 0x%X", pmt.audioStreamType);
      }
      pcrPID = static_cast<int>(pmt.PCR_PID);
      log("PIDS Audio = %i, Video = %i, PCR = %i", pmt.audioPID, pmt.videoPID, pcrPID);
      video_format = pmt.video_format;
      frame_rate = pmt.frame_rate;
      aspect_ratio = pmt.aspect_ratio;
      const bool audio = pmt.audioPID != 0;
      audioChannels = audio ? pmt.audioChannels : 0;
      audioBitsPerSample = audio ? pmt.audioBitsPerSample : 0;
      audioRate = audio ? pmt.audioRate : 0;
      audioSampleRate = audio ? pmt.audioSampleRate : 0;
      // An LPCM descriptor names a channel count only for mono (1) and
      // stereo (3); for other presentation types the count, and the rate
      // made from it, are left to the blocks.
      if (audioStreamIsLPCM && pmt.audioPresentationType != 1 && pmt.audioPresentationType != 3)
        audioChannels = audioRate = 0;
      pmtTaken = true;
    }
    // Audio is often first met after the second video unit start; without
    // this its start time would be reported as 0.
    const bool audioKnown = !haveAudio || audioStartFound;
    if (pmtTaken && firstPCR != 0 && accessUnits >= 2 && audioKnown) break;
  }

  if (getStreamCount() == 0) throw VDException("No PMT Packet Found");

  // The last PCR: read only the end of the file, widening the window while no
  // later PCR turns up.
  input->seekAbsolute(0);
  uint64_t back = 1000;
  uint64_t start = 0;
  bool finished = false;
  do {
    const uint64_t size = static_cast<uint64_t>(filter->packetSize());
    const uint64_t n = input->getStreamLength() / size;
    start = back >= n ? 0 : n - back;
    const uint64_t pos = start * size;
    log("Skipping Forward - readInfo::pos = %u, readInfo::nPackets = %lu",
        static_cast<unsigned>(pos), static_cast<unsigned long>(start));
    input->seekAbsolute(pos);
    const uint64_t remembered = lastPCR;
    while (filter->getNextPacket(packet)) bookkeeping(packet);
    finished = lastPCR > remembered;
    log("Finished = %s", finished ? "true" : "false");
    if (!finished) back *= 2;
  } while (!finished && start != 0);
  input->seekAbsolute(0);
}

VDPacket* VDMultiStreamMTS::readNextPacket() {
  auto packet = std::unique_ptr<VDPacketMTS>(new VDPacketMTS(VDPacketMTS::Unfilled{}));
  if (!filter->getNextPacket(*packet)) return nullptr;
  bookkeeping(*packet);
  return packet.release();
}

int VDMultiStreamMTS::copyPayload(int index, VDPacketMTS* packet, int capacity, unsigned char* destination) {
  if (index < 0 || index >= kMaxStreams) return -1;
  const unsigned char* bytes;
  int64_t count;
  if (packet->payload_unit_start_indicator) {
    pesSeen[index] = true;
    PESPacket pes(packet->getPayload(), packet->getPayloadLength());
    const VDClockTime& t = pes.DTS_flag ? pes.DTS : pes.PTS;
    timeContext[index] = VDMTSContext(t, packet->packetNumber);
    // PES_packet_length counts the header after it too; 0 means unbounded.
    remainingPES[index] = pes.PES_packet_length == 0
                              ? -1
                              : static_cast<int64_t>(pes.PES_packet_length) - 3 -
                                    static_cast<int64_t>(pes.PES_header_data_length);
    if (remainingPES[index] < -1) remainingPES[index] = 0;
    bytes = pes.payload;
    count = pes.payloadLength;
  } else {
    if (!pesSeen[index]) return -1;
    bytes = packet->getPayload();
    count = packet->getPayloadLength();
  }
  if (count > capacity) {
    log("Error: Read size too small reading MTS Packet");
    throw VDException("Read size too small reading MTS Packet");
  }
  if (remainingPES[index] >= 0) {
    if (count > remainingPES[index]) count = remainingPES[index];
    remainingPES[index] -= count;
  }
  if (count > 0) std::memcpy(destination, bytes, static_cast<size_t>(count));
  return static_cast<int>(count);
}

int VDMultiStreamMTS::getPacketData(int index, VDPacket* base, int capacity, unsigned char* destination) {
  VDPacketMTS* packet = static_cast<VDPacketMTS*>(base);
  const int count = copyPayload(index, packet, capacity, destination);
  if (count < 0) return 0;
  packet->context = timeContext[index];
  return count;
}

// The context goes straight to the reader: a reader that still holds the
// PES packet's context keeps it without touching its count of holders.
int VDMultiStreamMTS::getPacketDataWithContext(int index, VDPacket* base, int capacity,
                                               unsigned char* destination, VDContainerContext& context) {
  const int count = copyPayload(index, static_cast<VDPacketMTS*>(base), capacity, destination);
  if (count < 0) {
    context.clear();
    return 0;
  }
  context = timeContext[index];
  return count;
}

void VDMultiStreamMTS::getMovieDesc(VDMovieDesc& d) {
  VDVideoDesc& v = d.video;
  // Without an HDMV video descriptor (codes 0) or with a reserved code, the
  // rate and scan that the stream's SPS gave stay.
  const double codedRate = frameRateOfCode(frame_rate);
  if (codedRate > 0) v.fps = codedRate;
  const bool square = v.aspectRatioIdc == 1;
  if (aspect_ratio == 2) {
    v.aspectRatioWidth = 1;
    v.aspectRatioHeight = 1;
  } else if (aspect_ratio == 3) {
    v.aspectRatioWidth = square ? 1 : 4;
    v.aspectRatioHeight = square ? 1 : 3;
  }
  auto widthOf = [square](int h) { return square ? h * 16 / 9 : h * 4 / 3; };
  switch (video_format) {
    case 1: v.width = 720; v.height = 480; break;
    case 2: v.width = 720; v.height = 576; break;
    case 3: v.width = 960; v.height = 480; break;
    case 4:
    case 6: v.width = widthOf(1080); v.height = 1080; break;
    case 5: v.width = widthOf(720); v.height = 720; break;
    default: break;
  }
  if (video_format >= 1 && video_format <= 6)
    v.interlaced = !(video_format == 3 || video_format == 5 || video_format == 6);

  v.startOffset = static_cast<int64_t>(videoStart);
  d.audio.startOffset = static_cast<int64_t>(audioStart);
  log("MTS --> VideoStartTime (sec) = %.2lf", static_cast<double>(videoStart) / 1000.0);
  log("MTS --> AudioStartTime (sec) = %.2lf", static_cast<double>(audioStart) / 1000.0);
  log("MTS --> FPS reported as %lf", v.fps);
  log("MTS --> Interlaced Reported as %s", v.interlaced ? "true" : "false");
  log("MTS --> Frame Time is %i", static_cast<int>(frameTime));

  // The check corrects descriptor codes that give the field rate of
  // interlaced video. An SPS rate is the frame rate already, and the arrival
  // gap of a variable-rate mux says nothing about it.
  if (codedRate > 0 && v.fps > 35.0) {
    log("Checking Large FPS");
    if (frameTime != 0) {
      const double calculated = 27000000.0 / static_cast<double>(frameTime);
      log("MTS --> Calculated FPS = %lf", calculated);
      if (calculated < 35.0) {
        v.fps /= 2.0;
        log("FPS reduced to %lf", v.fps);
      }
    }
  }

  const uint32_t ms = static_cast<uint32_t>((lastPCR - firstPCR) / 90);
  d.duration = ms / 1000.0;
  v.duration = d.duration;
  if (v.height == 1088) v.height = 1080;

  // The audio descriptor's values where it gave them (0 where absent or
  // unknown); otherwise what the audio stream's own headers said.
  if (audioChannels != 0) d.audio.channels = static_cast<uint8_t>(audioChannels);
  if (audioBitsPerSample != 0) d.audio.bitsPerSample = static_cast<uint8_t>(audioBitsPerSample);
  // The description has no separate rate: the PMT's rate goes in as bits per
  // second (LPCM states bytes per second).
  if (audioRate != 0) d.audio.bitRate = static_cast<int32_t>(audioStreamIsLPCM ? audioRate * 8 : audioRate);
  if (audioSampleRate != 0) d.audio.sampleRate = static_cast<int32_t>(audioSampleRate);
}
