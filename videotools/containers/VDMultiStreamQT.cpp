// QuickTime/MP4 demultiplexing: tracks and chunks from the atom tables, descriptions, chunks in file order.
#include "videotools/containers/VDMultiStreamQT.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "videotools/containers/AtomHDLR.h"
#include "videotools/containers/AtomSTSZ.h"
#include "videotools/containers/AtomSampleDescription.h"
#include "videotools/containers/QTDataBinary.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDMovieDesc.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/naluSPS.h"

int codecFromFormat(const char* format) {
  if (strcmp(format, "avc1") == 0) return VDCodecH264;
  if (strcmp(format, "sowt") == 0) return VDCodecSOWT;
  if (strcmp(format, "twos") == 0) return VDCodecTWOS;
  if (strcmp(format, "ms") == 0) return VDCodecADPCM;
  return VDCodecOther;
}

namespace {

// The sample aspect ratio an SPS signals (ITU-T H.264 Table E-1; 0:0 when unspecified).
void sampleAspectRatio(const naluSPS& sps, unsigned int* width, unsigned int* height) {
  static const unsigned int table[17][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11},  {40, 33},
                                            {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11},  {15, 11},
                                            {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};
  *width = *height = 0;
  if (!sps.aspect_ratio_info_present_flag) return;
  if (sps.aspect_ratio_idc == 255) {
    sps.getSAR(width, height);
  } else if (sps.aspect_ratio_idc <= 16) {
    *width = table[sps.aspect_ratio_idc][0];
    *height = table[sps.aspect_ratio_idc][1];
  }
}

// Atom codes are outside bytes: print only what is printable.
// A frame this many times longer than the typical one is a damaged time stamp.
constexpr double kJumpFrames = 16;

void printCode(const char* code) {
  char line[6];
  int n = 0;
  for (int i = 0; i < 4 && code[i] != '\0'; i++) line[n++] = (code[i] >= 32 && code[i] < 127) ? code[i] : '.';
  line[n++] = '\n';
  line[n] = '\0';
  fputs(line, stdout);
}

unsigned int valueOf(AtomQT* atom, const char* name) {
  return atom->containsItem(name) ? static_cast<unsigned int>(*atom->getItem(name)) : 0;
}

VDPacketNALU* parameterSet(AtomQT* config, const char* name) {
  auto* item = dynamic_cast<QTDataBinary*>(config->getItem(name));
  if (item == nullptr || !item->isComplete() || item->getDataSize() < 1) return nullptr;
  // The packet strips emulation prevention in the bytes it is given.
  std::vector<unsigned char> copy(item->getData(), item->getData() + item->getDataSize());
  auto* unit = new VDPacketNALU();
  unit->setData(copy.data(), static_cast<int>(copy.size()), true);
  return unit;
}

// The frame duration of a video track's time-to-sample table. Normally the
// mean over the table (a phone's variable rate, an odd time scale), but a
// frame whose time stamp jumps far beyond its neighbours' (seconds or hours
// in a damaged table) counts as a typical frame; and when every frame is that
// long, far past the duration the track declares, the declared duration
// shared by the frames is taken. damaged tells whether either happened.
double frameDuration(AtomQT* atom, double declaredTicks, double timeScale, bool& damaged) {
  damaged = false;
  std::vector<std::pair<double, double>> entries;  // duration, count
  double samples = 0;
  for (int i = 0; i < atom->getTableItemCount(); i++) {
    const double count = static_cast<unsigned int>(*atom->getTableItem(i, "SampleCount"));
    const double duration = static_cast<unsigned int>(*atom->getTableItem(i, "SampleDuration"));
    if (count <= 0) continue;
    entries.emplace_back(duration, count);
    samples += count;
  }
  if (samples <= 0) return 0;
  std::vector<std::pair<double, double>> sorted = entries;
  std::sort(sorted.begin(), sorted.end());
  double median = sorted.back().first, seen = 0;
  for (const auto& [duration, count] : sorted) {
    seen += count;
    if (2 * seen >= samples) {
      median = duration;
      break;
    }
  }
  const double limit = std::max(kJumpFrames * median, timeScale);  // a second at least
  double ticks = 0;
  for (const auto& [duration, count] : entries) {
    if (duration > limit) damaged = true;
    ticks += count * (duration > limit ? median : duration);
  }
  if (declaredTicks >= samples && ticks > 2 * declaredTicks + timeScale) {
    damaged = true;
    return declaredTicks / samples;
  }
  return ticks / samples;
}

}  // namespace

VDMultiStreamQT::VDMultiStreamQT(VDByteStream* source, VDLogger* sink)
    : VDMultiStream(sink), input(source), reader(new VDFilterQT(source)) {}

VDMultiStreamQT::~VDMultiStreamQT() {
  delete reader;
  delete sps;
  delete pps;
  delete[] waveHeader;
}

void VDMultiStreamQT::firstPass() {
  log("Initialising MultiStream");
  while (VDPacketQT* packet = reader->getNextPacket()) {
    printCode(packet->type);
    std::string code = packet->type;
    AtomQT* atom = packet->atom;
    if (code == "trak") {
      tracks.emplace_back();
      sampleToChunk.clear();
      sampleSizes.clear();
      fputs("UNKN\n", stdout);
      continue;
    }
    if (code == "mvhd") {
      movieDuration = static_cast<double>(*atom->getItem("Duration"));
      continue;
    }
    if (atom == nullptr || tracks.empty()) {
      fputs("UNKN\n", stdout);
      continue;
    }
    QTTrack& track = tracks.back();
    if (code == "mdhd") {
      track.duration = static_cast<double>(*atom->getItem("Duration"));
      track.timeScale = valueOf(atom, "TimeScale");
    } else if (code == "tkhd") {
      track.trackId = valueOf(atom, "TrackId");
    } else if (code == "hdlr") {
      auto* handler = static_cast<AtomHDLR*>(atom);
      if (handler->isMediaHandler()) {
        std::string subtype = atom->getItem("ComponentSubType")->getString();
        track.kind = subtype == "vide" ? QTTrackVideo : subtype == "soun" ? QTTrackSound : QTTrackOther;
      }
    } else if (code == "stsd") {
      readSampleDescription(track, atom);
    } else if (code == "stts") {
      if (track.kind == QTTrackVideo && atom->getTableItemCount() > 0) {
        track.sampleDuration = static_cast<unsigned int>(*atom->getTableItem(0, "SampleDuration"));
        bool damaged = false;
        track.meanSampleDuration = frameDuration(atom, track.duration * track.timeScale, track.timeScale, damaged);
        if (damaged)
          log("Damaged time-to-sample table: time stamps jump far beyond the movie; frames taken as %.0f ticks "
              "of %u a second",
              track.meanSampleDuration, track.timeScale);
      }
    } else if (code == "stsc") {
      sampleToChunk.clear();
      for (int i = 0; i < atom->getTableItemCount(); i++)
        sampleToChunk.emplace_back(static_cast<unsigned int>(*atom->getTableItem(i, "FirstChunk")),
                                   static_cast<unsigned int>(*atom->getTableItem(i, "SamplesPerChunk")));
    } else if (code == "stsz") {
      auto* sizes = static_cast<AtomSTSZ*>(atom);
      sampleSizes.clear();
      track.packetised = false;
      track.countsPackets = false;
      track.sizesListed = !sizes->isConstantSampleSize();
      if (sizes->isConstantSampleSize()) {
        if (track.compressionId >= 0 && track.samplesPerPacket > 0 && track.bytesPerFrame > 0) {
          // Version 1 sound counts samples per chunk; the bytes come in
          // packets of SamplesPerPacket samples and BytesPerFrame bytes.
          track.packetised = true;
          sampleSizes.push_back(track.bytesPerFrame);
        } else if (track.compressionId < 0 && track.bytesPerFrame == 0) {
          // Writers that leave the frame size out (ffmpeg's ima4) count whole packets of the
          // table's size; the frame size would give the track no bytes at all.
          track.countsPackets = true;
          sampleSizes.push_back(sizes->getConstantSampleSize());
        } else if (track.compressionId < 0)
          sampleSizes.push_back(track.bytesPerFrame);
        else if (track.kind == QTTrackSound && track.channels != 0)
          sampleSizes.push_back(track.channels * (track.sampleSize / 8));
        else
          sampleSizes.push_back(sizes->getConstantSampleSize());
      } else {
        sampleSizes.reserve(sizes->getSampleSizeCount());
        for (int i = 0; i < sizes->getSampleSizeCount(); i++) sampleSizes.push_back(sizes->getSampleSize(i));
      }
    } else if (code == "stco" || code == "co64") {
      buildChunks(track, atom);
    } else if (code == "ms") {
      readWaveFormat(atom);
    } else {
      fputs("UNKN\n", stdout);
    }
  }
  fflush(stdout);

  for (QTTrack& track : tracks) {
    if (track.kind == QTTrackVideo) {
      addStream(1, codecFromFormat(track.format), track.trackId);
      log("Video track id = %i", static_cast<int>(track.trackId));
    } else if (track.kind == QTTrackSound) {
      addStream(2, codecFromFormat(track.format), track.trackId);
      log("Audio track id = %i", static_cast<int>(track.trackId));
    }
  }
  chunks.clear();
  for (QTTrack& track : tracks) chunks.insert(chunks.end(), track.chunks.begin(), track.chunks.end());
  std::stable_sort(chunks.begin(), chunks.end());
  // Chunks share no bytes, so no file delivers more than its own size: tables pointing many chunks
  // at the same bytes would make the work grow with the square of the file.
  uint64_t end = 0;
  for (size_t i = 0; i < chunks.size(); i++) {
    const QTChunk& chunk = chunks[i];
    if (chunk.size == 0) continue;
    if (chunk.offset < end) throw VDException("Chunks overlap in the file");
    if (chunk.size > UINT64_MAX - chunk.offset) {
      // Ends past any file: delivery would stop at it anyway.
      chunks.resize(i);
      break;
    }
    end = chunk.offset + chunk.size;
  }
  chunkIndex = 0;
  chunkDelivered = 0;
  if (getStreamCount() == 0) throw VDException("No Video Data Found");
  input->seekAbsolute(0);

  // The descriptions read during the walk saw the sample description before
  // the timing tables; complete them from the finished tracks.
  bool soundSeen = false;
  for (QTTrack& track : tracks) {
    if (track.kind == QTTrackVideo) fillVideoDesc(videoDesc, track);
    if (track.kind == QTTrackSound && !soundSeen) {
      soundSeen = true;
      audioDesc.codecId = codecFromFormat(track.format);
      if (audioDesc.codecName[0] == '\0') copyDescText(audioDesc.codecName, VDCodecDesc::kTextSize, track.format, 12);
      audioDesc.duration = track.duration;
    }
  }
  rewriteAspectRatio();
}

void VDMultiStreamQT::readSampleDescription(QTTrack& track, AtomQT* atom) {
  if (atom->getTableItemCount() < 1) return;
  AtomQT* entry = atom->getItem("table")->getTableItem(0);
  snprintf(track.format, sizeof(track.format), "%s", entry->getItem("Format")->getString());
  if (track.kind == QTTrackVideo) {
    if (entry->containsItem("Width")) {
      track.width = valueOf(entry, "Width");
      track.height = valueOf(entry, "Height");
      videoWidth = static_cast<int32_t>(track.width);
      videoHeight = static_cast<int32_t>(track.height);
    }
    if (entry->containsMapItem("avcC")) {
      AtomQT* config = entry->getMapItem("avcC");
      naluSizeLength = static_cast<int>(valueOf(config, "lengthSizeMinusOne")) + 1;
      VDPacketNALU* newSps = parameterSet(config, "sps");
      VDPacketNALU* newPps = parameterSet(config, "pps");
      delete sps;
      delete pps;
      sps = newSps;
      pps = newPps;
    }
    if (entry->containsMapItem("pasp")) {
      AtomQT* pasp = entry->getMapItem("pasp");
      parWidth = static_cast<int32_t>(valueOf(pasp, "ParWidth"));
      parHeight = static_cast<int32_t>(valueOf(pasp, "ParHeight"));
      paspSeen = true;
    }
    fillVideoDesc(videoDesc, track);
  } else if (track.kind == QTTrackSound) {
    track.channels = valueOf(entry, "Channels");
    track.sampleSize = valueOf(entry, "SampleSize");
    track.sampleRate = entry->containsItem("SampleRate") ? static_cast<double>(*entry->getItem("SampleRate")) : 0;
    track.bytesPerFrame = valueOf(entry, "BytesPerFrame");
    track.samplesPerPacket = valueOf(entry, "SamplesPerPacket");
    track.compressionId = entry->containsItem("CompressionId") ? static_cast<int>(*entry->getItem("CompressionId")) : 0;
    audioDesc.channels = static_cast<uint8_t>(track.channels);
    audioDesc.bitsPerSample = static_cast<uint8_t>(track.sampleSize);
    audioDesc.sampleRate = static_cast<int32_t>(track.timeScale);
  }
}

void VDMultiStreamQT::readWaveFormat(AtomQT* atom) {
  auto* extras = dynamic_cast<QTDataBinary*>(atom->getItem("Extras"));
  // A declared extension longer than the bytes present is cut to them.
  int cbSize = static_cast<int>(valueOf(atom, "CbSize"));
  int held = extras != nullptr ? extras->getDataSize() : 0;
  if (cbSize > held) cbSize = held;
  delete[] waveHeader;
  waveHeaderSize = 26 + cbSize;
  waveHeader = new unsigned char[waveHeaderSize]();
  auto put = [this](int offset, unsigned int value, int width) {
    for (int i = 0; i < width; i++) waveHeader[offset + i] = static_cast<unsigned char>(value >> (8 * i));
  };
  memcpy(waveHeader, "fmt ", 4);
  put(4, 18 + cbSize, 4);
  put(8, valueOf(atom, "Format"), 2);
  put(10, valueOf(atom, "Channels"), 2);
  put(12, valueOf(atom, "SamplesPerSecond"), 4);
  put(16, valueOf(atom, "AverageBytesPerSecond"), 4);
  put(20, valueOf(atom, "BlockAlign"), 2);
  put(22, valueOf(atom, "BitsPerSample"), 2);
  put(24, cbSize, 2);
  if (cbSize > 0) memcpy(waveHeader + 26, extras->getData(), cbSize);
  audioDesc.blockAlign = static_cast<int32_t>(valueOf(atom, "BlockAlign"));
  printf("Block Align %d\n", audioDesc.blockAlign);
}

void VDMultiStreamQT::buildChunks(QTTrack& track, AtomQT* offsets) {
  int count = offsets->getTableItemCount();
  size_t first = track.chunks.size();
  for (int i = 0; i < count; i++) {
    QTChunk chunk;
    chunk.trackId = track.trackId;
    chunk.offset = static_cast<unsigned long long>(*offsets->getTableItem(i, "Offset"));
    track.chunks.push_back(chunk);
  }
  size_t entry = 0;
  size_t s = 0;
  for (size_t c = first; c < track.chunks.size(); c++) {
    uint64_t n = c - first + 1;
    if (entry + 1 < sampleToChunk.size() && sampleToChunk[entry + 1].first <= n) entry++;
    uint32_t samples = 0;
    if (!sampleToChunk.empty())
      samples = track.compressionId >= 0 || track.countsPackets || track.sizesListed ? sampleToChunk[entry].second : 1;
    QTChunk& chunk = track.chunks[c];
    chunk.sampleCount = samples;
    chunk.size = 0;
    if (samples == 0 || sampleSizes.empty()) continue;
    if (track.packetised) {
      chunk.size = (static_cast<uint64_t>(samples) + track.samplesPerPacket - 1) / track.samplesPerPacket *
                   static_cast<uint64_t>(track.bytesPerFrame);
      continue;
    }
    // Samples past the end of the size list repeat its last size.
    uint64_t left = samples;
    while (left > 0 && s + 1 < sampleSizes.size()) {
      chunk.size += sampleSizes[s++];
      left--;
    }
    chunk.size += left * static_cast<uint64_t>(sampleSizes[s]);
  }
}

void VDMultiStreamQT::fillVideoDesc(VDVideoDesc& desc, QTTrack& track) {
  if (track.sampleDuration == 0) track.sampleDuration = 100;
  // The mean over the whole table: with an odd time scale, or a phone's variable rate, the first
  // entry alone can be far from the movie's rate.
  double sampleDuration = track.meanSampleDuration > 0 ? track.meanSampleDuration : track.sampleDuration;
  desc.fps = static_cast<double>(track.timeScale) / sampleDuration;
  // The sample description cannot say; the stream's own parameter set can (a 1080i camera movie
  // would otherwise be reported progressive).
  desc.interlaced = false;
  if (sps != nullptr) {
    naluSPS parsed;
    try {
      parsed.parse(sps);
      desc.interlaced = parsed.isInterlaced();
    } catch (const VDException&) {
      // A damaged set is refused when the stream is read; the description stays progressive.
    }
  }
  desc.aspectRatioIdc = 0;
  desc.aspectRatioWidth = parWidth;
  desc.aspectRatioHeight = parHeight;
  desc.width = static_cast<int32_t>(track.width);
  desc.height = static_cast<int32_t>(track.height);
  desc.duration = track.duration;
  desc.codecId = codecFromFormat(track.format);
  if (desc.codecName[0] == '\0') copyDescText(desc.codecName, VDCodecDesc::kTextSize, track.format, 12);
}

void VDMultiStreamQT::rewriteAspectRatio() {
  if (sps == nullptr) return;
  naluSPS parsed;
  parsed.parse(sps);
  log("Old Aspect Ratio = %i", parsed.getAspectRatioIdc());
  // Camera movies are 1920 wide with square pixels or 1440 wide anamorphic; any other size keeps what
  // its stream says (4:3 would mislabel square-pixel phone and still-camera video). A pasp box wins.
  unsigned int width = 0, height = 0;
  if (paspSeen && parWidth > 0 && parHeight > 0) {
    width = static_cast<unsigned int>(parWidth);
    height = static_cast<unsigned int>(parHeight);
  } else if (videoWidth == 1920) {
    width = height = 1;
  } else if (videoWidth == 1440) {
    width = 4;
    height = 3;
  }
  unsigned int currentWidth = 0, currentHeight = 0;
  sampleAspectRatio(parsed, &currentWidth, &currentHeight);
  if (width == 0 || (uint64_t{currentWidth} * height == uint64_t{currentHeight} * width && currentHeight != 0)) return;
  parsed.setAspectRatio(width, height);
  naluSPS again;
  again.parse(sps);
  log("New Aspect Ratio = %i", again.getAspectRatioIdc());
}

VDPacket* VDMultiStreamQT::readNextPacket() {
  // Chunks without bytes give no packet.
  while (chunkIndex < chunks.size() && chunkDelivered >= chunks[chunkIndex].size) {
    chunkIndex++;
    chunkDelivered = 0;
  }
  if (chunkIndex >= chunks.size()) return nullptr;
  const QTChunk& chunk = chunks[chunkIndex];
  uint64_t left = chunk.size - chunkDelivered;
  uint64_t take = left < VDPacketChunk::kMaxSize ? left : VDPacketChunk::kMaxSize;
  auto packet = std::make_unique<VDPacketChunk>(chunk.offset + chunkDelivered, take, chunk.trackId);
  chunkDelivered += take;
  if (packet->load(input) < static_cast<int>(take)) {
    chunkIndex = chunks.size();
    return nullptr;
  }
  return packet.release();
}

int VDMultiStreamQT::getPacketData(int, VDPacket* packet, int n, unsigned char* dst) {
  auto* chunk = static_cast<VDPacketChunk*>(packet);
  int size = static_cast<int>(chunk->size);
  if (n < size) {
    log("Error: Read size too small reading QT Packet");
    throw VDException("Read size too small reading QT Packet");
  }
  if (size > 0) memcpy(dst, chunk->data, size);
  return size;
}

unsigned long long VDMultiStreamQT::getStreamLength() { return reader->getStreamLength(); }

int VDMultiStreamQT::getHeaderSize(const char* name) {
  return strcmp(name, "wave") == 0 ? waveHeaderSize : 0;
}

int VDMultiStreamQT::getHeader(const char* name, unsigned char* destination, unsigned int size) {
  if (strcmp(name, "wave") != 0 || waveHeader == nullptr) return 0;
  int n = static_cast<unsigned int>(waveHeaderSize) < size ? waveHeaderSize : static_cast<int>(size);
  memcpy(destination, waveHeader, n);
  return n;
}

void VDMultiStreamQT::getMovieDesc(VDMovieDesc& desc) {
  bool audioTaken = false;
  for (QTTrack& track : tracks) {
    if (track.kind == QTTrackVideo) {
      fillVideoDesc(desc.video, track);
    } else if (track.kind == QTTrackSound) {
      desc.audio.duration = track.duration;
      desc.audio.sampleRate = static_cast<int32_t>(track.timeScale);
      desc.audio.bitRate = 0;
      desc.audio.codecId = codecFromFormat(track.format);
      if (!audioTaken && desc.audio.channels == 0) {
        desc.audio.channels = static_cast<uint8_t>(track.channels);
        desc.audio.bitsPerSample = static_cast<uint8_t>(track.sampleSize);
        audioTaken = true;
      }
      if (desc.audio.codecName[0] == '\0') copyDescText(desc.audio.codecName, VDCodecDesc::kTextSize, track.format, 12);
    }
  }
  desc.duration = std::floor(movieDuration * 1000.0) / 1000.0;
  desc.fileSize = input->getStreamLength();
  desc.bitRate = 0;
  desc.startTime = 0;
}
