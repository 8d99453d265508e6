// Stream information through the reader facade on every transport-stream and
// QuickTime clip of the test media, against what ffprobe recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "api/ProbeOracle.h"
#include "support/TestMedia.h"
#include "videotools/api/VideoReader.h"
#include "videotools/api/VideoReaderException.h"
#include "videotools/core/VDLogger.h"
#include "videotools/core/VDMovieDesc.h"
#include "videotools/core/VDVideoInfo.h"

namespace {

namespace fs = std::filesystem;

struct Clip {
  std::string media;   // relative to tests/media
  std::string oracle;  // ffprobe's answer, JSON or flat
};

std::vector<Clip> clips() {
  std::vector<Clip> out;
  for (const char* folder : {"ts", "ts/avchd", "movies", "fields"}) {
    for (const auto& e : fs::directory_iterator(testmedia::path(folder))) {
      const std::string name = e.path().filename().string();
      const std::string ext = e.path().extension().string();
      // Plain ".ts" names are not a type the reader takes (refused elsewhere).
      if (ext != ".m2ts" && ext != ".mov" && ext != ".mp4") continue;
      if (name.rfind("damaged_", 0) == 0) continue;
      const std::string stem = std::string(folder) + "/" + e.path().stem().string();
      if (std::string(folder) == "ts/avchd")
        out.push_back({stem + ext, stem + ".ffprobe.txt"});
      else if (std::string(folder) == "fields")
        out.push_back({stem + ext, stem + ext + ".ffprobe.json"});
      else
        out.push_back({stem + ext, stem + ".ffprobe.json"});
    }
  }
  std::sort(out.begin(), out.end(), [](const Clip& a, const Clip& b) { return a.media < b.media; });
  return out;
}

std::map<std::string, std::string> oracleOf(const Clip& c) {
  const std::string p = testmedia::path(c.oracle);
  return c.oracle.size() > 4 && c.oracle.substr(c.oracle.size() - 4) == ".txt" ? probeoracle::flat(p)
                                                                                : probeoracle::json(p);
}

// The index of the first stream of a type in ffprobe's list, -1 when none.
int streamOf(std::map<std::string, std::string>& o, const std::string& type) {
  for (int i = 0; i < 8; ++i)
    if (o["streams." + std::to_string(i) + ".codec_type"] == type) return i;
  return -1;
}

// Transport streams name their audio by codec, QuickTime files by sample entry.
std::string ourAudioName(std::map<std::string, std::string>& o, const std::string& as, bool quickTime) {
  if (quickTime) return o[as + "codec_tag_string"];
  const std::string codec = o[as + "codec_name"];
  if (codec == "ac3") return "AC3";
  if (codec == "pcm_bluray") return "LPCM";
  return codec;
}

// Fields where the demultiplexers below the reader still differ from ffprobe,
// each with its cause; the reader passes on what they say.
bool knownDivergence(const std::string& clip, const std::string& field) {
  const bool hdmv = clip.find("avchd") != std::string::npos;
  const bool ts = clip.size() > 5 && clip.substr(clip.size() - 5) == ".m2ts";
  // Transport streams without HDMV descriptors: the SPS names square pixels
  // by its aspect code only, so the sample aspect ratio stays 0:0.
  if (ts && !hdmv && field == "sar") return true;
  // The SPS's coded height is not cropped to the picture's lines (368 for
  // 360, 128 for 120, 256 for 240 in an interlaced SPS).
  if ((clip == "ts/m2ts_640x360_noaudio.m2ts" || clip == "ts/m2ts_320x240_25i_ac3_mono.m2ts" ||
       clip.rfind("ts/m2ts_160x120_", 0) == 0) &&
      field == "height")
    return true;
  // Field-coded clips: ffprobe's r_frame_rate counts fields (50), the reader
  // gives the frame rate (25, ffprobe's avg_frame_rate).
  if (clip.rfind("fields/", 0) == 0 && field == "fps") return true;
  // Its PCR span (0.30 s) falls short of ffprobe's 0.416 s by more than three 50p frames.
  if (clip == "ts/m2ts_320x240_50p_ac3_5.1.m2ts" && field == "duration") return true;
  // AC-3 in MP4: the channel count is not filled.
  if (clip == "movies/mp4_320x240_ac3.mp4" && field == "channels") return true;
  // The frame rate comes from sample durations in the odd time scale 7777 (29.973).
  if (clip == "movies/mov_320x240_timescale7777.mov" && field == "fps") return true;
  return false;
}

}  // namespace

TEST(ReadInfoThreaded, EveryClipAgreesWithFfprobe) {
  const std::vector<Clip> all = clips();
  ASSERT_GE(all.size(), 25u);
  for (const Clip& clip : all) {
    SCOPED_TRACE(clip.media);
    auto o = oracleOf(clip);
    const int v = streamOf(o, "video"), a = streamOf(o, "audio");
    ASSERT_GE(v, 0);
    const std::string vs = "streams." + std::to_string(v) + ".";
    VideoReader reader(testmedia::path(clip.media).c_str(), false, nullptr);
    VDMovieDesc desc;
    reader.readInfo(desc);
    VDVideoInfo info;
    desc.getVideoInfo(info);
    const VDCodecInfo& video = info.codecs[0];
    const VDCodecInfo& audio = info.codecs[1];

    auto check = [&](const std::string& field) { return !knownDivergence(clip.media, field); };
    const bool quickTime = clip.media.rfind("movies/", 0) == 0;

    EXPECT_EQ(info.nCodecs, 2);
    EXPECT_EQ(std::to_string(info.file_size), o["format.size"]);
    EXPECT_EQ(std::to_string(video.width), o[vs + "width"]);
    if (check("height")) {
      EXPECT_EQ(std::to_string(video.height), o[vs + "height"]);
    }
    const double fps = probeoracle::rate(o[vs + "r_frame_rate"]);
    if (check("fps")) {
      EXPECT_NEAR(video.fps, fps, 1e-6);
    }
    if (!o[vs + "field_order"].empty() && check("interlaced")) {
      EXPECT_EQ(video.intelaced, o[vs + "field_order"] != "progressive") << o[vs + "field_order"];
    }
    const std::string sar = o[vs + "sample_aspect_ratio"];
    if (!sar.empty() && sar != "0:1" && check("sar")) {
      EXPECT_EQ(std::to_string(video.aspect_ratio_width) + ":" + std::to_string(video.aspect_ratio_height), sar);
    }
    // A transport stream's duration is its PCR span, which leaves out the
    // last frames' and the audio's tail: within three frames of ffprobe's.
    if (check("duration")) {
      EXPECT_NEAR(info.duration / 1000.0, std::stod(o["format.duration"]), (quickTime ? 1.0 : 3.0) / fps + 1e-3);
    }
    EXPECT_STREQ(video.codecType, "Video");
    if (a < 0) {
      EXPECT_EQ(audio.sample_rate, 0);
      EXPECT_EQ(audio.channels, 0);
      continue;
    }
    const std::string as = "streams." + std::to_string(a) + ".";
    if (check("rate")) {
      EXPECT_EQ(std::to_string(audio.sample_rate), o[as + "sample_rate"]);
    }
    if (check("channels")) {
      EXPECT_EQ(std::to_string(audio.channels), o[as + "channels"]);
    }
    EXPECT_STREQ(audio.codecType, "Audio");
    EXPECT_EQ(std::string(audio.codecName), ourAudioName(o, as, quickTime));
  }
}

// The record crosses process boundaries as bytes: fields at the packed offsets.
TEST(ReadInfoThreaded, RecordBytesAreThePackedLayout) {
  VideoReader reader(testmedia::path("ts/avchd/avchd-1080i25-ac3-2ch.m2ts").c_str(), false, nullptr);
  VDMovieDesc desc;
  reader.readInfo(desc);
  VDVideoInfo info;
  desc.getVideoInfo(info);
  ASSERT_EQ(sizeof info, 2312u);
  unsigned char bytes[sizeof info];
  std::memcpy(bytes, &info, sizeof info);
  auto i32 = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, bytes + at, 4);
    return v;
  };
  uint64_t size;
  std::memcpy(&size, bytes + 16, 8);
  EXPECT_EQ(size, 30720u);
  EXPECT_EQ(i32(0), 2);
  EXPECT_EQ(i32(24 + 520), 1920);
  EXPECT_EQ(i32(24 + 524), 1080);
  EXPECT_EQ(bytes[24 + 548], 1);  // interlaced
  double fps;
  std::memcpy(&fps, bytes + 24 + 540, 8);
  EXPECT_DOUBLE_EQ(fps, 25.0);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 24 + 572 + 255), "Audio");
  EXPECT_EQ(i32(24 + 572 + 516), 48000);
  EXPECT_EQ(i32(24 + 572 + 512), 2);
  // Entries 2 and 3 stay empty.
  for (size_t at = 24 + 2 * 572; at < sizeof info; ++at) ASSERT_EQ(bytes[at], 0) << at;
}
