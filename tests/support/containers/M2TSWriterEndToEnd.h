/*
 * Each Case drives one run of writeAndCheck, which checks a written file three ways. It builds the
 * inputs with repeatBytes, describe and either ac3Frames or lpcmBlocks, then writes them with
 * VideoWriter. It reads the packets back with VDFilterMTS to check counters, arrival times and
 * time stamps, and demultiplexes with VDMultiStreamMTS to compare the streams. Last, it looks up
 * the file's MD5 in the recorded oracles. All files of a case live in the caller's folder, named
 * after the case.
 */
#pragma once
// Writes M2TS files from the H.264 clips of tests/media with AC-3 or LPCM
// sound, reads them back with our own transport stream reader and
// demultiplexer, and compares each output's MD5 with the one recorded by
// tests/media/make-m2ts-oracles.sh, which also recorded what ffprobe, ffmpeg
// and mediainfo say of that very file (tests/media/m2ts/oracles.tsv).
// KESTRANI_KEEP_M2TS=<folder> keeps the outputs and their inputs there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/containers/MemoryByteStream.h"
#include "support/containers/StreamCollect.h"
#include "videotools/containers/PESPacket.h"
#include "videotools/containers/VDFilterAC3.h"
#include "videotools/containers/VDPacketAC3.h"
#include "videotools/containers/VDFilterMTS.h"
#include "videotools/containers/VDMultiStreamMTS.h"
#include "videotools/containers/VDPacketMTS.h"
#include "videotools/containers/VideoWriter.h"
#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDStreamProcessor.h"
#include "videotools/core/VDVideoDesc.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/naluParameterSets.h"
#include "videotools/h264/naluSPS.h"
#include "support/TestMedia.h"

namespace m2tstest {

using Bytes = std::vector<uint8_t>;

// One output file: frames times repeat pictures; audioCodec also serves as the audio codecId and
// is expected back from the demultiplexer.
struct Case {
  const char* name;
  const char* video;  // under tests/media
  int frames;         // per repetition
  int repeat;
  int audioCodec;  // 0 none, 2 AC-3, 4 LPCM
  int sampleRate = 48000;
};

// Each name prefixes the case's files and keys its row in m2ts/oracles.tsv.
inline const Case kCases[] = {
    {"ip_320x240_25p_ac3", "h264/cavlc_ip_320x240.264", 20, 1, 2},
    {"bpyramid_320x240_25p_lpcm", "h264/b_pyramid_cavlc_320x240.264", 30, 1, 4},
    {"paff_352x288_25i_ac3", "fields/paff_small_multislice.264", 10, 1, 2},
    {"frames_in_interlaced_720x576_25i_lpcm", "fields/frame_in_interlaced_sps.264", 9, 1, 4},
    {"fake_interlaced_1920x1080_video_only", "h264/fake_interlaced_1920x1080.264", 3, 1, 0},
    // 28.71 sync frames a second: 3,134.7 ticks of 90 kHz each.
    {"ip_320x240_25p_ac3_44100", "h264/cavlc_ip_320x240.264", 20, 1, 2, 44100},
};

// 20 frames repeated 75 times gives 1,500 pictures, a minute at the 25 frames a second its name
// gives.
inline const Case kMinute = {"ip_320x240_25p_ac3_60s", "h264/cavlc_ip_320x240.264", 20, 75, 2};

inline Bytes repeatBytes(const Bytes& b, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// AC-3 sync frames of a mono sine clip of tests/media, cycled.
inline Bytes ac3Frames(int sampleRate, int count) {
  // The clip name carries the sample rate, so only rates with a sine-<rate>.ac3 clip can be asked
  // for.
  MemoryByteStream clip(testmedia::readFile(testmedia::path("ts/ac3/sine-" + std::to_string(sampleRate) + ".ac3")));
  VDFilterAC3 reader(&clip);
  VDPacketAC3 frame;
  std::vector<Bytes> frames;
  while (reader.readPacket(frame)) {
    // frame.size leaves out the header, so the buffer adds kHeaderSize to hold the whole sync
    // frame.
    Bytes bytes(static_cast<size_t>(frame.size + VDPacketAC3::kHeaderSize));
    frame.getData(bytes.data());
    frames.push_back(bytes);
  }
  Bytes out;
  // Cycles the clip: with 5 frames and count 12 it takes frames 0–4, 0–4, 0, 1; an empty clip
  // gives no bytes.
  for (int i = 0; i < count && !frames.empty(); ++i) {
    const Bytes& f = frames[static_cast<size_t>(i) % frames.size()];
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

// HDMV LPCM blocks of 5 ms, 48 kHz 16-bit stereo, a 1 kHz tone.
inline Bytes lpcmBlocks(int count) {
  Bytes out;
  int sample = 0;
  for (int b = 0; b < count; ++b) {
    // 240 samples at 48 kHz last 5 ms; 240 samples × 2 channels × 2 bytes = 960 payload bytes,
    // whose size leads the header big-endian.
    const int size = 240 * 4;
    const uint8_t header[4] = {uint8_t(size >> 8), uint8_t(size), 0x31, 0x40};
    out.insert(out.end(), header, header + 4);
    for (int i = 0; i < 240; ++i, ++sample) {
      // The sample counter runs across blocks, so the tone, 48 samples a cycle at amplitude 8000,
      // has no break between blocks.
      const int v = static_cast<int>(std::lround(8000 * std::sin(2 * M_PI * 1000 * sample / 48000.0)));
      for (int ch = 0; ch < 2; ++ch) {
        // Big-endian, the same value on both channels.
        out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        out.push_back(static_cast<uint8_t>(v & 0xFF));
      }
    }
  }
  return out;
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The NAL reader steps back in its input, which a file stream allows.
inline VDVideoDesc describe(const std::string& path) {
  VDFileStream in(path.c_str(), false);
  in.open();
  VDFilterNALU reader(&in, 0);
  VDPacketNALU unit;
  naluParameterSets sets;
  VDVideoDesc d;
  // Codec id 1 is what the demultiplexer must report back for the video stream.
  d.codecId = 1;
  while (reader.getNextPacket(unit)) {
    // Only the first SPS (NAL type 7) is read; its size, rate and interlacing describe the whole
    // stream.
    if (unit.nal_unit_type != 7) continue;
    sets.addSPS(&unit);
    naluSPS* sps = sets.currentSPS;
    d.width = static_cast<int>(sps->getWidth());
    d.height = static_cast<int>(sps->getHeight());
    d.fps = sps->getFPS();
    d.interlaced = sps->isInterlaced();
    break;
  }
  return d;
}

// NAL units of an Annex B stream without the delimiters the writer adds.
inline std::vector<Bytes> nalUnits(const std::string& path) {
  VDFileStream in(path.c_str(), false);
  in.open();
  VDFilterNALU reader(&in, 0);
  VDPacketNALU unit;
  std::vector<Bytes> units;
  while (reader.getNextPacket(unit)) {
    // Type 9 units are skipped on both sides so that comparing input and demultiplexed output
    // ignores the delimiters the writer adds.
    if (unit.nal_unit_type == 9) continue;
    units.emplace_back(unit.data, unit.data + unit.length);
  }
  return units;
}

// Per PID, the PTS and DTS of each PES start; DTS repeats the PTS when the packet has none.
struct Stamps {
  std::vector<int64_t> pts, dts;
};

// Writes one case and checks it; outputs stay in folder when keep is set.
inline void writeAndCheck(const Case& c, const std::string& folder, bool keep) {
  SCOPED_TRACE(c.name);
  const Bytes video = repeatBytes(testmedia::readFile(testmedia::path(c.video)), c.repeat);
  const int frames = c.frames * c.repeat;
  const std::string videoPath = folder + "/" + c.name + ".in.264";
  writeFile(videoPath, video);
  VDVideoDesc vdesc = describe(videoPath);
  ASSERT_GT(vdesc.width, 0);
  // Falls back to 25 when the SPS gives no rate.
  const double fps = vdesc.fps > 0 ? vdesc.fps : 25.0;
  const double seconds = frames / fps;
  Bytes audio;
  VDAudioDesc adesc;
  adesc.codecId = c.audioCodec;
  adesc.sampleRate = c.sampleRate;
  adesc.channels = 2;
  adesc.bitsPerSample = 16;
  if (c.audioCodec == 2) {
    // AC-3 frames hold 1536 samples: 0.8 s at 48 kHz rounds to 25 frames, at 44.1 kHz 22.97 rounds
    // to 23.
    audio = ac3Frames(c.sampleRate, static_cast<int>(std::lround(seconds * c.sampleRate / 1536.0)));
    adesc.channels = 1;
    adesc.bitRate = 96000;
  } else if (c.audioCodec == 4) {
    // 200 blocks of 5 ms a second: 30 pictures at 25 fps are 1.2 s, so 240 blocks.
    audio = lpcmBlocks(static_cast<int>(std::lround(seconds * 200)));
    // Two channels of 16 bits at 48 kHz: 1,536,000 bits a second.
    adesc.bitRate = 48000 * 32;
  }

  const std::string out = folder + "/" + c.name + ".m2ts";
  {
    VDFileStream vin(videoPath.c_str(), false);
    vin.open();
    MemoryByteStream ain(audio);
    VideoWriter writer(out.c_str());
    writer.addStream(&vin, vdesc);
    if (c.audioCodec) writer.addStream(&ain, adesc);
    writer.write();
  }
  const Bytes file = testmedia::readFile(out);
  ASSERT_FALSE(file.empty());
  // 6144 bytes are 32 packets of 192 bytes, the unit BDAV files must be a whole number of.
  EXPECT_EQ(file.size() % 6144, 0u);

  // Packet level: header layout, continuity, arrival times, time stamps.
  std::map<uint32_t, int> lastCounter;
  std::map<uint32_t, Stamps> stamps;
  {
    VDFileStream in(out.c_str(), false);
    in.open();
    VDFilterMTS reader(&in, nullptr);
    VDPacketMTS p;
    int index = 0;
    uint64_t lastArrival = 0;
    uint32_t previousHeader = 0;
    uint64_t wraps = 0;
    while (reader.getNextPacket(p)) {
      EXPECT_EQ(p.copyPermission, 0u);
      // Only the first three packets have fixed PIDs, all arriving at 2000.
      if (index < 3) {
        const uint32_t firstPIDs[] = {0x0000, 0x0100, 0x1001};
        EXPECT_EQ(p.PID, firstPIDs[index]);
        EXPECT_EQ(p.arrivalTime, 2000u);
      }
      ++index;
      // Null packets (PID 0x1FFF) take no part in arrival order or continuity.
      if (p.PID == 0x1FFF) continue;
      // The arrival field wraps at 2^30; each drop adds 2^30 to a running total that must never go
      // back.
      if (p.arrivalTime < previousHeader) wraps += 1ull << 30;
      previousHeader = p.arrivalTime;
      const uint64_t arrival = wraps + p.arrivalTime;
      EXPECT_GE(arrival, lastArrival);
      lastArrival = arrival;
      // 0x1011 carries video (stream id 0xE0) and 0x1100 audio (0xBD); their 4-bit counters step
      // by one, 15 wrapping to 0.
      if (p.PID == 0x1011 || p.PID == 0x1100) {
        auto it = lastCounter.find(p.PID);
        if (it != lastCounter.end()) {
          EXPECT_EQ(p.continuity_counter, (it->second + 1) % 16);
        }
        lastCounter[p.PID] = p.continuity_counter;
        if (p.payload_unit_start_indicator) {
          PESPacket pes(p.getPayload(), p.getPayloadLength());
          EXPECT_EQ(pes.stream_id, p.PID == 0x1011 ? 0xE0u : 0xBDu);
          stamps[p.PID].pts.push_back(pes.PTS.value);
          stamps[p.PID].dts.push_back(pes.DTS_flag ? pes.DTS.value : pes.PTS.value);
        }
      } else {
        // Packets of every other PID are expected to carry counter 0.
        EXPECT_EQ(p.continuity_counter, 0);
      }
    }
  }
  const Stamps& v = stamps[0x1011];
  // One PES start per picture.
  ASSERT_EQ(static_cast<int>(v.pts.size()), frames);
  // At 25 fps, 3600 ticks of 90 kHz.
  const int64_t frameTicks = std::llround(90000 / fps);
  // Sorting gives display order, which differs from stored order when B pictures are present.
  std::vector<int64_t> sorted = v.pts;
  std::sort(sorted.begin(), sorted.end());
  // The first picture is shown 2 s after the first arrival, with the first
  // audio frame; decoding starts one frame (two with B pyramids) earlier.
  EXPECT_EQ(sorted.front(), 180000);
  EXPECT_EQ(v.pts.front(), 180000);
  // At 25 fps the first DTS is 176400, or 172800 with B pyramids.
  EXPECT_TRUE(v.dts.front() == 180000 - frameTicks || v.dts.front() == 180000 - 2 * frameTicks);
  for (size_t i = 0; i < v.pts.size(); ++i) EXPECT_GE(v.pts[i], v.dts[i]) << i;
  for (size_t i = 1; i < v.dts.size(); ++i) {
    ASSERT_EQ(v.dts[i] - v.dts[i - 1], frameTicks) << i;
    ASSERT_EQ(sorted[i] - sorted[i - 1], frameTicks) << i;
  }
  const int64_t videoEnd = sorted.back() + frameTicks;
  if (c.audioCodec) {
    const Stamps& a = stamps[0x1100];
    // Exact frame durations, rounded to whole ticks of 90 kHz.
    const double audioTicks = c.audioCodec == 2 ? 90000.0 * 1536 / c.sampleRate : 450.0;
    ASSERT_FALSE(a.pts.empty());
    EXPECT_EQ(a.pts.front(), 180000);
    for (size_t i = 1; i < a.pts.size(); ++i) {
      // Each step may be off by a tick, but the total from the first only by half, so 3134.69 must
      // alternate between 3134 and 3135 without drift.
      ASSERT_NEAR(static_cast<double>(a.pts[i] - a.pts[i - 1]), audioTicks, 1.0) << i;
      ASSERT_NEAR(static_cast<double>(a.pts[i] - a.pts.front()), audioTicks * i, 0.5) << i;
    }
    const int64_t audioEnd = a.pts.back() + std::llround(audioTicks);
    // Audio must end within one picture of the video's end.
    EXPECT_LE(std::llabs(audioEnd - videoEnd), frameTicks)
        << "audio ends " << audioEnd << ", video " << videoEnd;
  }

  // Our demultiplexer gives back the streams that went in.
  {
    VDFileStream in(out.c_str(), false);
    in.open();
    VDMultiStreamMTS ms(&in, nullptr);
    ms.initialise();
    ASSERT_EQ(ms.getStreamCount(), c.audioCodec ? 2 : 1);
    EXPECT_EQ(ms.getVideoCodec(0), 1);
    streamcollect::ByteCollector vout, aout;
    ms.setProcessor(ms.getVideoStreamIndex(0), &vout);
    if (c.audioCodec) {
      EXPECT_EQ(ms.getAudioCodec(0), c.audioCodec);
      ms.setProcessor(ms.getAudioStreamIndex(0), &aout);
    }
    ms.process(true);
    const std::string backPath = folder + "/" + c.name + ".back.264";
    writeFile(backPath, vout.bytes);
    EXPECT_TRUE(nalUnits(backPath) == nalUnits(videoPath));
    std::filesystem::remove(backPath);
    // The audio comes back byte for byte; for video-only cases both sides are empty.
    EXPECT_TRUE(aout.bytes == audio);
  }

  // What the outside tools said of this very file.
  const auto oracle = streamcollect::recordedOracles("m2ts/oracles.tsv", c.name);
  const std::string md5 = testmedia::md5Hex(file.data(), file.size());
  // An unrecorded MD5 still fails, showing the actual digest.
  EXPECT_EQ(oracle.count("md5") ? oracle.at("md5") : "(not recorded)", md5);
  // The other oracle fields describe the recorded file only, so they count just when the digest
  // matches.
  if (oracle.count("md5") && oracle.at("md5") == md5) {
    EXPECT_EQ(oracle.at("ffmpeg_errors"), "0");
    EXPECT_EQ(oracle.at("framemd5_equal"), "yes");
    EXPECT_EQ(oracle.at("video_packets"), std::to_string(frames));
    EXPECT_EQ(oracle.at("mediainfo_format"), "BDAV");
    EXPECT_EQ(oracle.at("video_dts_steps"), std::to_string(frameTicks));
  }
  if (!keep) {
    std::filesystem::remove(out);
    std::filesystem::remove(videoPath);
  }
}

}  // namespace m2tstest
