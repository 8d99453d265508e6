// Tests: the transport-stream demultiplexer's streams and descriptions against ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/containers/StreamCollect.h"
#include "support/containers/TsTestStreams.h"
#include "videotools/containers/AudioInfoProcessor.h"
#include "videotools/containers/AudioInfoProcessorLPCM.h"
#include "videotools/containers/VDDecoderLPCM.h"
#include "videotools/containers/VDMultiStreamMTS.h"
#include "videotools/containers/VDPacketMTS.h"
#include "videotools/containers/VDStandardAudioFrameGroup.h"
#include "videotools/core/VDContainerBasic.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDLogger.h"
#include "videotools/core/VDMTSContext.h"
#include "videotools/core/VDMovieDesc.h"
#include "videotools/core/VDStreamProcessor.h"
#include "videotools/h264/VideoInfoProcessor.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Holds the elementary-stream bytes of the first video stream and the first audio stream. The
// audio vector stays empty when the clip has no audio stream, or when no processor was set for
// one.
struct Demuxed {
  Bytes video, audio;
};

// initialise must run before the index queries, and the processors must be set before process.
// Only stream 0 of each kind is collected, and the bytes come back as copies of the collectors'
// vectors. The caller keeps ownership of `in`, opens it beforehand and closes it afterwards.
Demuxed demux(VDByteStream* in, bool singleThreaded) {
  VDMultiStreamMTS ms(in, nullptr);
  ms.initialise();
  streamcollect::ByteCollector video, audio;
  ms.setProcessor(ms.getVideoStreamIndex(0), &video);
  if (ms.getAudioStreamCount() > 0) ms.setProcessor(ms.getAudioStreamIndex(0), &audio);
  ms.process(singleThreaded);
  return {video.bytes, audio.bytes};
}

// strtod with a null end pointer yields 0 for text that holds no number. A missing key read as ""
// therefore gives 0 seconds rather than throwing.
double seconds(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Splits at the first slash and divides the two parts. For example, "30000/1001" gives
// 29.97002997..., and "25/1" gives 25.
double rateOf(const std::string& fraction) {
  const size_t slash = fraction.find('/');
  return std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
}

// The clip reader's road: stream processors on threads, then the
// demultiplexer completes the description.
VDMovieDesc describe(const std::string& file) {
  VDFileStream in(file.c_str(), false);
  in.open();
  VDMultiStreamMTS ms(&in, nullptr);
  ms.initialise();
  VDMovieDesc d;
  // The video processor fills d.video, and both audio processors write into d.audio. Only one of
  // the two audio processors is ever attached, so they never write to d.audio at the same time.
  VideoInfoProcessor video(&ms, &d.video, nullptr);
  AudioInfoProcessor ac3(&ms, &d.audio, nullptr);
  AudioInfoProcessorLPCM lpcm(&ms, &d.audio, nullptr);
  ms.setProcessor(ms.getVideoStreamIndex(0), &video);
  // Codec code 2 is the AC-3 case, matching the check in the ffprobe test where "ac3" maps to 2.
  // Any other audio code is handed to the LPCM processor.
  if (ms.getAudioStreamCount() > 0)
    ms.setProcessor(ms.getAudioStreamIndex(0),
                    ms.getAudioCodec(0) == 2 ? static_cast<VDStreamProcessor*>(&ac3) : &lpcm);
  // The processors run on stream threads. getMovieDesc is called only after process returns, so it
  // completes the fields the processors have already filled in.
  ms.process(false);
  ms.getMovieDesc(d);
  in.close();
  return d;
}

// A field of stream `index` in an ffprobe JSON record (json=c=1 puts each
// stream on one line), without quotes.
std::string probeField(const std::string& json, int index, const std::string& key) {
  // Finds the start of the stream's one-line record. The trailing comma keeps index 1 from
  // matching index 10. A missing stream or key gives "" rather than throwing.
  const size_t line = json.find("{ \"index\": " + std::to_string(index) + ",");
  if (line == std::string::npos) return "";
  // If the record is on the last line, find returns npos. The length then becomes very large, and
  // substr takes everything up to the end of the text.
  const std::string stream = json.substr(line, json.find('\n', line) - line);
  const size_t at = stream.find("\"" + key + "\": ");
  if (at == std::string::npos) return "";
  // The 4 skips the key's two quotes, the colon and the space. For key "channels" (8 characters),
  // `from` lands 12 characters past `at`, on the first character of the value.
  size_t from = at + key.size() + 4;
  if (stream[from] == '"') from++;
  // A value ends at its closing quote or at the next comma. For example, `"sample_rate": "48000",`
  // gives 48000, and `"channels": 2,` gives 2.
  return stream.substr(from, stream.find_first_of("\",", from) - from);
}

// The audio of a clip as VDDecoderLPCM gives it, big-endian.
Bytes decodeLpcm(const std::string& file) {
  VDFileStream in(file.c_str(), false);
  in.open();
  // The audio is copied into a memory stream, so the file can be closed before decoding begins.
  tstest::MemoryStream audio(demux(&in, true).audio);
  in.close();
  VDContainerBasic container;
  VDDecoderLPCM dec;
  dec.init(&audio, &container);
  Bytes samples;
  // getNextFrame returns null at the end of the audio, which ends the loop. Each frame group's
  // buffer is appended in decode order.
  while (auto* g = static_cast<VDStandardAudioFrameGroup*>(dec.getNextFrame()))
    samples.insert(samples.end(), g->getBuffer(), g->getBuffer() + g->getByteSize());
  return samples;
}

}  // namespace

// Each camera clip has a key-value probe file whose keys follow ffprobe's nesting, for example
// streams.stream.1.codec_name.
TEST(MultiStreamMTSTest, StreamsAndDescriptionAgreeWithFfprobe) {
  for (const char* clip : tstest::kClips) {
    SCOPED_TRACE(clip);
    auto probe = tstest::readKeyValues(tstest::clipPath(clip, ".ffprobe.txt"));
    VDFileStream in(tstest::clipPath(clip).c_str(), false);
    in.open();
    VDStringLogger logger(100000);
    VDMultiStreamMTS ms(&in, &logger);
    ms.initialise();
    // Every camera clip in the list holds exactly one video stream and one audio stream.
    ASSERT_EQ(ms.getStreamCount(), 2);
    EXPECT_EQ(ms.getVideoCodec(0), 1);
    const std::string acodec = probe["streams.stream.1.codec_name"];
    EXPECT_EQ(ms.getAudioCodec(0), acodec == "ac3" ? 2 : 4);
    // ffprobe prints stream ids as hexadecimal text such as "0x1011". stoul with base 16 accepts
    // the 0x prefix.
    EXPECT_EQ(ms.getStreamId(ms.getVideoStreamIndex(0)), std::stoul(probe["streams.stream.0.id"], nullptr, 16));
    EXPECT_EQ(ms.getStreamId(ms.getAudioStreamIndex(0)), std::stoul(probe["streams.stream.1.id"], nullptr, 16));
    EXPECT_EQ(ms.getPCRPID(), std::stoi(probe["programs.program.0.pcr_pid"]));
    // Even after scanning the clip, initialise must leave the input at position 0, so that
    // processing starts from the first packet.
    EXPECT_EQ(in.getStreamPos(), 0u);
    // Every clip is shorter than 1,000 packets: one tail pass from packet 0.
    EXPECT_NE(std::string(logger.getString()).find("Skipping Forward - readInfo::pos = 0, readInfo::nPackets = 0"),
              std::string::npos);

    VDMovieDesc d;
    const bool sar43 = probe["streams.stream.0.sample_aspect_ratio"] == "4:3";
    // The aspect code is set before getMovieDesc: 14 for a 4:3 sample aspect and 1 otherwise. The
    // check below expects getMovieDesc to turn code 14 into 4 by 3.
    d.video.aspectRatioIdc = sar43 ? 14 : 1;
    ms.getMovieDesc(d);
    // Start times are the first PES packet's DTS (else PTS) in whole milliseconds.
    auto demuxed = tstest::readKeyValues(tstest::clipPath(clip, ".demux.txt"));
    // The epsilon keeps float error from truncating a value one millisecond short. For example,
    // 1.4 × 1000 can evaluate to 1399.9999..., which would become 1399 without the 1e-6.
    EXPECT_EQ(d.video.startOffset, static_cast<int64_t>(seconds(demuxed["video.first_dts_time"]) * 1000.0 + 1e-6));
    EXPECT_EQ(d.audio.startOffset, static_cast<int64_t>(seconds(demuxed["audio.first_dts_time"]) * 1000.0 + 1e-6));
    const std::string rate = probe["streams.stream.0.r_frame_rate"];
    const double fps = std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1));
    EXPECT_NEAR(d.video.fps, fps, 1e-9);
    EXPECT_EQ(d.video.width, std::stoi(probe["streams.stream.0.width"]));
    EXPECT_EQ(d.video.height, std::stoi(probe["streams.stream.0.height"]));
    EXPECT_EQ(d.video.interlaced, probe["streams.stream.0.field_order"] != "progressive");
    if (sar43) {
      EXPECT_EQ(d.video.aspectRatioWidth, 4);
      EXPECT_EQ(d.video.aspectRatioHeight, 3);
    }
    // The duration is the PCR span: within a couple of frames of ffprobe's
    // (a constant-rate clip carries padding after its last frame).
    EXPECT_NEAR(d.duration, seconds(probe["format.duration"]), 2.0 / fps + 0.05);
    // The video duration must be copied exactly from the PCR-span duration.
    EXPECT_DOUBLE_EQ(d.video.duration, d.duration);
    EXPECT_EQ(d.audio.sampleRate, std::stoi(probe["streams.stream.1.sample_rate"]));
    in.close();
  }
}

TEST(MultiStreamMTSTestThreaded, DemuxedStreamsEqualFfmpegs) {
  for (const char* clip : tstest::kClips) {
    SCOPED_TRACE(clip);
    auto oracle = tstest::readKeyValues(tstest::clipPath(clip, ".demux.txt"));
    // Each clip is demultiplexed threaded and then single-threaded. Both runs must match the same
    // ffmpeg sizes and MD5s.
    for (bool single : {false, true}) {
      SCOPED_TRACE(single ? "single-threaded" : "threaded");
      VDFileStream in(tstest::clipPath(clip).c_str(), false);
      in.open();
      Demuxed d = demux(&in, single);
      // Sizes are compared as strings because the oracle file stores every value as text.
      EXPECT_EQ(std::to_string(d.video.size()), oracle["video.bytes"]);
      EXPECT_EQ(testmedia::md5Hex(d.video.data(), d.video.size()), oracle["video.md5"]);
      EXPECT_EQ(std::to_string(d.audio.size()), oracle["audio.bytes"]);
      EXPECT_EQ(testmedia::md5Hex(d.audio.data(), d.audio.size()), oracle["audio.md5"]);
      in.close();
    }
  }
}

TEST(MultiStreamMTSTest, PlainPacketsDemuxLikeSourcePackets) {
  // The same clip without arrival headers: 188-byte packets, same streams.
  for (const char* clip : tstest::kClips) {
    SCOPED_TRACE(clip);
    auto oracle = tstest::readKeyValues(tstest::clipPath(clip, ".demux.txt"));
    const Bytes m2ts = testmedia::readFile(tstest::clipPath(clip));
    Bytes ts;
    // Each 192-byte source packet is a 4-byte arrival header followed by a 188-byte TS packet.
    // Only the TS packet is kept, and a trailing partial packet is dropped.
    for (size_t i = 0; i + 192 <= m2ts.size(); i += 192) ts.insert(ts.end(), m2ts.begin() + i + 4, m2ts.begin() + i + 192);
    tstest::MemoryStream in(ts);
    Demuxed d = demux(&in, true);
    EXPECT_EQ(testmedia::md5Hex(d.video.data(), d.video.size()), oracle["video.md5"]);
    EXPECT_EQ(testmedia::md5Hex(d.audio.data(), d.audio.size()), oracle["audio.md5"]);
  }
}

TEST(MultiStreamMTSTest, ClipWithoutKnownAudioHasVideoOnly) {
  // Stream type 0x06 is not taken as audio: only the video stream remains.
  Bytes file = testmedia::readFile(tstest::clipPath("avchd-1080i25-ac3-2ch"));
  for (size_t i = 0; i + 192 <= file.size(); i += 192) {
    uint8_t* p = file.data() + i + 4;
    // p is the TS packet past the arrival header. p[1] & 0x40 is the payload-unit-start flag, and
    // the 13-bit PID built from p[1] and p[2] must be 0x100.
    if (!((p[1] & 0x40) && (((p[1] & 0x1F) << 8) | p[2]) == 0x100)) continue;
    // Skips the 4-byte TS header and a one-byte pointer field, so that section[0] is the table id.
    uint8_t* section = p + 5;
    // section_length is 12 bits. The section therefore ends 3 + length bytes from its start, and
    // its last 4 bytes are the CRC.
    const int length = ((section[1] & 0x0F) << 8) | section[2];
    const int infoLength = ((section[10] & 0x0F) << 8) | section[11];
    // Stream entries start after the 12 fixed bytes and the program info, and they stop before the
    // CRC.
    for (int pos = 12 + infoLength; pos < 3 + length - 4;) {
      // Rewrites the AC-3 stream type 0x81 to 0x06.
      if (section[pos] == 0x81) section[pos] = 0x06;
      // Each entry is 5 fixed bytes plus its 12-bit ES-info length, read from bytes 3 and 4 of the
      // entry.
      pos += 5 + (((section[pos + 3] & 0x0F) << 8) | section[pos + 4]);
    }
    // The CRC is recomputed over the edited section and stored big-endian. Without this, the PMT
    // would no longer carry a matching CRC.
    const uint32_t crc = tstest::crc32Mpeg(section, static_cast<size_t>(3 + length - 4));
    for (int k = 0; k < 4; k++) section[3 + length - 4 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
  }
  tstest::MemoryStream in(file);
  VDStringLogger logger(100000);
  VDMultiStreamMTS ms(&in, &logger);
  ms.initialise();
  EXPECT_EQ(ms.getStreamCount(), 1);
  EXPECT_EQ(ms.getAudioStreamIndex(0), -1);
  // The logged message must name the rejected audio stream, which shows the stream was seen and
  // not counted.
  EXPECT_NE(std::string(logger.getString()).find("Unknown Audio Stream Found 0x0"), std::string::npos);
  // initialise has consumed the memory stream, so it is rewound before demux builds a fresh
  // demultiplexer over it.
  in.seekAbsolute(0);
  Demuxed d = demux(&in, false);
  auto oracle = tstest::readKeyValues(tstest::clipPath("avchd-1080i25-ac3-2ch", ".demux.txt"));
  EXPECT_EQ(testmedia::md5Hex(d.video.data(), d.video.size()), oracle["video.md5"]);
  // With no audio stream, demux sets no audio processor and the audio bytes stay empty.
  EXPECT_TRUE(d.audio.empty());
}

TEST(MultiStreamMTSTest, LpcmSamplesEqualFfmpegsDecoding) {
  const std::string clip = "avchd-1080p25-lpcm-2ch";
  auto oracle = tstest::readKeyValues(tstest::clipPath(clip, ".demux.txt"));
  VDFileStream in(tstest::clipPath(clip).c_str(), false);
  in.open();
  // The LPCM elementary stream is demultiplexed on the calling thread and then decoded from
  // memory.
  tstest::MemoryStream audio(demux(&in, true).audio);
  VDContainerBasic container;
  VDDecoderLPCM dec;
  dec.init(&audio, &container);
  Bytes samples;
  while (auto* g = static_cast<VDStandardAudioFrameGroup*>(dec.getNextFrame())) {
    EXPECT_EQ(g->channels, 2);
    samples.insert(samples.end(), g->getBuffer(), g->getBuffer() + g->getByteSize());
  }
  // The decoded samples are big-endian 16-bit values, compared against ffmpeg's s16be output by
  // size and MD5.
  EXPECT_EQ(std::to_string(samples.size()), oracle["s16be.bytes"]);
  EXPECT_EQ(testmedia::md5Hex(samples.data(), samples.size()), oracle["s16be.md5"]);
}

TEST(MultiStreamMTSTest, FrameTimeSurvivesArrivalClockWrap) {
  // Shift every arrival time so that the 30-bit clock wraps between the first
  // two video unit starts: the frame time must stay what it was.
  const Bytes original = testmedia::readFile(tstest::clipPath("avchd-720p5994-lpcm-6ch"));
  // The reference frame time comes from the unaltered bytes.
  tstest::MemoryStream plain(original);
  VDMultiStreamMTS reference(&plain, nullptr);
  reference.initialise();
  const uint64_t frameTime = reference.getFrameTime();
  ASSERT_GT(frameTime, 0u);

  Bytes file = original;
  uint32_t firstVideo = 0;
  for (size_t i = 0; i + 192 <= file.size(); i += 192) {
    const uint8_t* p = file.data() + i;
    // Byte 5 is byte 1 of the TS header. The packet must start a payload unit on PID 0x1011, the
    // video PID in this clip.
    if ((p[5] & 0x40) && (((p[5] & 0x1F) << 8) | p[6]) == 0x1011) {
      // The arrival time is the low 30 bits of the 4-byte header. The top two bits are masked off
      // here.
      firstVideo = ((p[0] & 0x3Fu) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
      break;
    }
  }
  // The shift places the first video start 1000 ticks before 2^30, so the clock wraps shortly
  // after it. For example, firstVideo 5000 gives a shift of 0x40000000 − 6000, which moves 5000 to
  // 0x3FFFFC18.
  const uint32_t shift = 0x40000000u - firstVideo - 1000;
  for (size_t i = 0; i + 192 <= file.size(); i += 192) {
    uint8_t* p = file.data() + i;
    uint32_t head = (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    // Keeps the top two bits and adds the shift modulo 2^30. The unsigned addition wraps without
    // fault.
    head = (head & 0xC0000000u) | (((head & 0x3FFFFFFFu) + shift) & 0x3FFFFFFFu);
    for (int k = 0; k < 4; k++) p[k] = static_cast<uint8_t>(head >> (24 - 8 * k));
  }
  tstest::MemoryStream in(file);
  VDMultiStreamMTS ms(&in, nullptr);
  ms.initialise();
  EXPECT_EQ(ms.getFrameTime(), frameTime);
}

TEST(MultiStreamMTSTest, DamagedClipsFailCleanly) {
  // Truncated and bit-flipped copies: a VDException or a result, never a crash.
  std::mt19937 random(7);
  int failures = 0, runs = 0;
  for (const char* clip : tstest::kClips) {
    const Bytes original = testmedia::readFile(tstest::clipPath(clip));
    std::vector<Bytes> damaged;
    // The cuts are: an empty file, a cut inside the first packet, three packets plus 77 bytes,
    // half the file, and all but the last byte.
    for (size_t cut : {size_t(0), size_t(100), size_t(192 * 3 + 77), original.size() / 2, original.size() - 1})
      damaged.emplace_back(original.begin(), original.begin() + static_cast<long>(cut));
    for (int k = 0; k < 12; k++) {
      Bytes b = original;
      // Forty single-bit flips at random offsets. Repeats may undo each other.
      for (int flips = 0; flips < 40; flips++) b[random() % b.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
      damaged.push_back(b);
    }
    for (const Bytes& b : damaged) {
      for (bool single : {true, false}) {
        runs++;
        tstest::MemoryStream in(b);
        try {
          demux(&in, single);
        } catch (const VDException&) {
          failures++;
        }
      }
    }
  }
  // Both outcomes must occur: some damage is refused, and some still yields a result.
  EXPECT_GT(failures, 0);
  EXPECT_LT(failures, runs);
}

TEST(MultiStreamMTSTest, SmallCasesOfTheDemultiplexer) {
  EXPECT_DOUBLE_EQ(VDMultiStreamMTS::frameRateOfCode(1), 24000.0 / 1001.0);
  EXPECT_DOUBLE_EQ(VDMultiStreamMTS::frameRateOfCode(5), 0.0);
  // Codes 5 and 8 both yield a rate of 0.
  EXPECT_DOUBLE_EQ(VDMultiStreamMTS::frameRateOfCode(8), 0.0);
  // No PAT at all: nothing registered.
  tstest::MemoryStream nulls(Bytes(188 * 4, 0));
  for (size_t i = 0; i < nulls.data.size(); i += 188) {
    nulls.data[i] = 0x47;
    nulls.data[i + 1] = 0x1F;
    nulls.data[i + 2] = 0xFF;
    // Each packet gets the sync byte 0x47 and the null PID 0x1FFF, with 0x10 meaning payload only
    // and continuity counter 0.
    nulls.data[i + 3] = 0x10;
  }
  VDMultiStreamMTS ms(&nulls, nullptr);
  EXPECT_EQ(tstest::errorOf([&] { ms.initialise(); }), "No PMT Packet Found");
  // All four packets are counted as nulls before the missing PMT is reported.
  EXPECT_EQ(ms.nullPackets, 4u);
}

TEST(MultiStreamMTSTestThreaded, ClipInformationAgreesWithFfprobe) {
  for (const char* clip : tstest::kClips) {
    SCOPED_TRACE(clip);
    auto probe = tstest::readKeyValues(tstest::clipPath(clip, ".ffprobe.txt"));
    const VDMovieDesc d = describe(tstest::clipPath(clip));
    EXPECT_EQ(d.video.width, std::stoi(probe["streams.stream.0.width"]));
    EXPECT_EQ(d.video.height, std::stoi(probe["streams.stream.0.height"]));
    EXPECT_NEAR(d.video.fps, rateOf(probe["streams.stream.0.r_frame_rate"]), 1e-9);
    EXPECT_EQ(d.video.interlaced, probe["streams.stream.0.field_order"] != "progressive");
    const std::string sar = probe["streams.stream.0.sample_aspect_ratio"];
    // The sample aspect is compared as text, so 1:1 must come out as width 1 and height 1.
    EXPECT_EQ(std::to_string(d.video.aspectRatioWidth) + ":" + std::to_string(d.video.aspectRatioHeight), sar);
    EXPECT_EQ(d.audio.sampleRate, std::stoi(probe["streams.stream.1.sample_rate"]));
    EXPECT_EQ(d.audio.channels, std::stoi(probe["streams.stream.1.channels"]));
    EXPECT_STREQ(d.audio.codecName, probe["streams.stream.1.codec_name"] == "ac3" ? "AC3" : "LPCM");
  }
}

// Camcorder clips carry HDMV descriptors, whose codes take precedence over
// the streams. The 5.1 LPCM clip's descriptor has a presentation type that
// names no channel count, so its blocks give the audio format.
TEST(MultiStreamMTSTestThreaded, CamcorderClipsKeepTheirDescription) {
  // Expected descriptions for the camcorder clips. Start offsets are in milliseconds and duration
  // is in seconds.
  const struct {
    const char* clip;
    double fps;
    int width, height;
    bool interlaced;
    int idc, sarW, sarH;
    int64_t videoStart, audioStart;
    double duration;
    const char* codec;
    int channels, bits, sampleRate, bitRate;
  } cases[] = {
      {"avchd-1080i25-ac3-2ch", 25, 1920, 1080, true, 1, 1, 1, 1400, 1434, 0.24, "AC3", 2, 16, 48000, 192000},
      {"avchd-1080i2997-ac3-6ch", 30000.0 / 1001, 1920, 1080, true, 1, 1, 1, 1400, 1428, 0.2, "AC3", 6, 16, 48000, 448000},
      {"avchd-1080p25-lpcm-2ch", 25, 1920, 1080, false, 1, 1, 1, 1400, 1440, 0.24, "LPCM", 2, 16, 48000, 1536000},
      {"avchd-720p5994-lpcm-6ch", 60000.0 / 1001, 1280, 720, false, 1, 1, 1, 1400, 1416, 0.178, "LPCM", 6, 16, 48000, 4608000},
      {"avchd-1440i25-ac3-2ch", 25, 1440, 1080, true, 14, 4, 3, 1400, 1434, 0.24, "AC3", 2, 16, 48000, 192000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip);
    const VDMovieDesc d = describe(tstest::clipPath(c.clip));
    EXPECT_DOUBLE_EQ(d.video.fps, c.fps);
    EXPECT_EQ(d.video.width, c.width);
    EXPECT_EQ(d.video.height, c.height);
    EXPECT_EQ(d.video.interlaced, c.interlaced);
    EXPECT_EQ(d.video.aspectRatioIdc, c.idc);
    EXPECT_EQ(d.video.aspectRatioWidth, c.sarW);
    EXPECT_EQ(d.video.aspectRatioHeight, c.sarH);
    EXPECT_EQ(d.video.startOffset, c.videoStart);
    EXPECT_EQ(d.audio.startOffset, c.audioStart);
    EXPECT_DOUBLE_EQ(d.duration, c.duration);
    EXPECT_STREQ(d.audio.codecName, c.codec);
    EXPECT_EQ(d.audio.channels, c.channels);
    EXPECT_EQ(d.audio.bitsPerSample, c.bits);
    EXPECT_EQ(d.audio.sampleRate, c.sampleRate);
    EXPECT_EQ(d.audio.bitRate, c.bitRate);
  }
}

// ffmpeg writes no HDMV descriptors: the rate, scan, aspect code and audio
// format come from the SPS and the audio headers, as ffprobe reads them.
TEST(MultiStreamMTSTestThreaded, ClipsWithoutDescriptorsDescribeTheirStreams) {
  for (const char* file :
       {"m2ts_320x240_25i_ac3_mono.m2ts", "m2ts_320x240_2997p_lpcm16_mono.m2ts", "m2ts_320x240_50p_ac3_5.1.m2ts",
        "m2ts_160x120_lpcm16_3.0.m2ts", "m2ts_160x120_lpcm16_5.1.m2ts", "m2ts_160x120_lpcm16_7.1.m2ts",
        "m2ts_320x240_lpcm_5.1.m2ts", "m2ts_320x240_lpcm24_stereo.m2ts", "m2ts_1280x720_50p_lpcm_stereo.m2ts",
        "m2ts_1920x1080_25p_ac3_stereo.m2ts", "m2ts_1920x1080i_2997_mbaff_ac3_5.1.m2ts", "m2ts_1440x1080_sar4x3_ac3_stereo.m2ts",
        "m2ts_320x240_ac3_32000_mono.m2ts", "m2ts_320x240_ac3_44100.m2ts", "ts188_640x360_ac3_stereo.ts"}) {
    SCOPED_TRACE(file);
    const std::string path = testmedia::path(std::string("ts/") + file);
    // Swaps the media extension for .ffprobe.json, which sits beside each clip.
    const Bytes text = testmedia::readFile(path.substr(0, path.rfind('.')) + ".ffprobe.json");
    const std::string json(text.begin(), text.end());
    const VDMovieDesc d = describe(path);
    EXPECT_NEAR(d.video.fps, rateOf(probeField(json, 0, "r_frame_rate")), 1e-9);
    EXPECT_EQ(d.video.interlaced, probeField(json, 0, "field_order") != "progressive");
    const std::string sar = probeField(json, 0, "sample_aspect_ratio");
    // Square pixels map to code 1 and 4:3 to code 14. Any other ratio expects −1, so the check
    // fails and prints the ratio.
    EXPECT_EQ(d.video.aspectRatioIdc, sar == "1:1" ? 1 : sar == "4:3" ? 14 : -1) << sar;
    EXPECT_EQ(d.audio.sampleRate, std::stoi(probeField(json, 1, "sample_rate")));
    EXPECT_EQ(d.audio.channels, std::stoi(probeField(json, 1, "channels")));
    EXPECT_STREQ(d.audio.codecName, probeField(json, 1, "codec_name") == "ac3" ? "AC3" : "LPCM");
  }
}

// Mono and 3.0 lose their padding channel; 5.1 and 7.1 come out in WAV order.
TEST(MultiStreamMTSTest, LpcmDecodeEqualsFfmpegsForEachLayout) {
  for (const char* clip : {"m2ts_320x240_2997p_lpcm16_mono", "m2ts_160x120_lpcm16_3.0", "m2ts_160x120_lpcm16_5.1",
                           "m2ts_160x120_lpcm16_7.1"}) {
    SCOPED_TRACE(clip);
    const std::string base = testmedia::path(std::string("ts/") + clip);
    std::map<std::string, std::pair<std::string, std::string>> oracle;
    // Each line holds a kind, an MD5 and a byte count, separated by whitespace.
    for (const std::string& line : tstest::readLines(base + ".es.tsv")) {
      std::istringstream fields(line);
      std::string kind, md5, bytes;
      fields >> kind >> md5 >> bytes;
      oracle[kind] = {md5, bytes};
    }
    // The file must list the decoded audio exactly once, so the lookups below do not create empty
    // entries.
    ASSERT_EQ(oracle.count("audio_s16be_decoded"), 1u);
    const Bytes samples = decodeLpcm(base + ".m2ts");
    EXPECT_EQ(std::to_string(samples.size()), oracle["audio_s16be_decoded"].second);
    EXPECT_EQ(testmedia::md5Hex(samples.data(), samples.size()), oracle["audio_s16be_decoded"].first);
  }
}

// A threaded run makes packets on one thread and frees them on another: blocks
// freed there come back to the next thread that makes packets, and the spares
// a run left can be handed back to the heap.
TEST(MultiStreamMTSTestThreaded, PacketBlocksFreedOnAnotherThreadAreReused) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer builds take every packet from the heap";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer builds take every packet from the heap";
#endif
#endif
  // Spare blocks are released first, so the reuse count below reflects only blocks freed in this
  // test.
  VDPacketMTS::releaseSpareBlocks();
  constexpr int kCount = 3000;
  std::vector<VDPacketMTS*> made(kCount);
  std::thread maker([&] {
    for (auto& p : made) p = new VDPacketMTS();
  });
  // Each thread is joined before the next one starts, so making, freeing and remaking never
  // overlap.
  maker.join();
  // The addresses are recorded before deletion; they are only compared afterwards, never
  // dereferenced.
  std::set<void*> freed(made.begin(), made.end());
  std::thread freer([&] {
    for (VDPacketMTS* p : made) delete p;
  });
  freer.join();
  std::vector<VDPacketMTS*> again(kCount);
  std::thread remaker([&] {
    for (auto& p : again) p = new VDPacketMTS();
  });
  remaker.join();
  int reused = 0;
  for (VDPacketMTS* p : again) reused += freed.count(p) ? 1 : 0;
  // Every packet made on the third thread must occupy one of the addresses freed on the second
  // thread.
  EXPECT_EQ(reused, kCount);
  for (VDPacketMTS* p : again) delete p;
  // Returns the spare blocks to the heap, so that later tests start with an empty pool.
  VDPacketMTS::releaseSpareBlocks();
}

// Every video byte carries the context of its PES packet: the packet's DTS in
// 90 kHz ticks, as ffprobe lists it, and a context equal to its neighbour's
// exactly while both lie in one PES packet. Read from a file, so packets are
// decoded in place from the file's ring, with the audio queued beside.
TEST(MultiStreamMTSTest, VideoContextsNameTheirPesPacketsAsFfprobe) {
  for (const char* clip : {"m2ts_1920x1080i_2997_mbaff_ac3_5.1", "m2ts_1280x720_50p_lpcm_stereo"}) {
    SCOPED_TRACE(clip);
    const std::string base = testmedia::path(std::string("ts/") + clip);
    const Bytes text = testmedia::readFile(base + ".ffprobe.json");
    const std::string json(text.begin(), text.end());
    // The ffprobe packet each video byte belongs to, and the packets' DTS.
    std::vector<size_t> packetOf;
    std::vector<uint64_t> dts;
    for (size_t at = json.find("{ \"codec_type\": \"video\""); at != std::string::npos;
         at = json.find("{ \"codec_type\": \"video\"", at + 1)) {
      const std::string line = json.substr(at, json.find('\n', at) - at);
      // The 7 skips `"dts": `. stoull stops at the first character that is not a digit.
      dts.push_back(std::stoull(line.substr(line.find("\"dts\": ") + 7)));
      // Appends one entry per byte of the packet, each holding the packet's index. The 9 skips
      // `"size": "` because ffprobe quotes the size.
      packetOf.insert(packetOf.end(), std::stoul(line.substr(line.find("\"size\": \"") + 9)), dts.size() - 1);
    }
    ASSERT_GT(dts.size(), 5u);

    VDFileStream in((base + ".m2ts").c_str(), false);
    in.open();
    VDMultiStreamMTS ms(&in, nullptr);
    ms.initialise();
    VDByteStream* video = ms.getStream(ms.getVideoStreamIndex(0));
    // Opening the audio stream makes its packets queue beside the video instead of being skipped.
    ms.getStream(ms.getAudioStreamIndex(0));
    VDContainerContext previous;
    size_t pos = 0;
    while (!video->isEOS()) {
      video->readByte();
      // Checked before indexing, so extra video bytes fail the test instead of reading past
      // packetOf.
      ASSERT_LT(pos, packetOf.size());
      const VDContainerContext context = video->getCurrentContext();
      ASSERT_EQ(context.getType(), VDMTSContext::kType) << "byte " << pos;
      ASSERT_EQ(static_cast<const VDMTSContext*>(context.getData())->time, dts[packetOf[pos]]) << "byte " << pos;
      if (pos > 0) {
        // Contexts must be equal exactly when two neighbouring bytes lie in the same ffprobe
        // packet.
        ASSERT_EQ(context == previous, packetOf[pos] == packetOf[pos - 1]) << "byte " << pos;
      }
      previous = context;
      ++pos;
    }
    // Every byte that ffprobe lists must also have been read from the video stream.
    EXPECT_EQ(pos, packetOf.size());
    in.close();
  }
}
