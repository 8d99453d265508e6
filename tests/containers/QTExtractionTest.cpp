// QuickTime and MP4 movies end to end: the stream information that reaches the media information
// record agrees with ffprobe, and the video extracted as a start-code stream holds ffmpeg's NAL units
// and decodes to ffmpeg's pictures.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/h264/StreamDecodeDriver.h"
#include "support/containers/QTOracle.h"
#include "support/containers/StreamCollect.h"
#include "support/containers/TsTestStreams.h"
#include "videotools/containers/VDMultiStreamQT.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDMovieDesc.h"
#include "videotools/h264/H264Stream2FileProcessor.h"
#include "videotools/h264/VideoInfoProcessor.h"

using Bytes = std::vector<uint8_t>;

namespace {

// ffmpeg-made movies; those of movies/ decode with the toolkit's decoder (no direct, no weights),
// those of qt/ are compared unit by unit with ffmpeg's start-code stream (qt-interlaced.mov is MBAFF).
const char* kMovies[] = {"movies/mov_320x240_adpcm_ima_qt.mov",
                         "movies/mov_320x240_pasp4x3_timescale600_mono.mov",
                         "movies/mov_320x240_pcm_s16be_twos.mov",
                         "movies/mov_320x240_timescale7777.mov",
                         "movies/mov_640x360_ipb_pcm_s16le.mov",
                         "movies/mp4_320x240_ac3.mp4",
                         "movies/mp4_320x240_noaudio.mp4",
                         "movies/mp4_640x360_aac_faststart.mp4"};
const char* kQtClips[] = {"qt/qt-sowt.mov", "qt/qt-twos.mov", "qt/qt-ima-ms.mov", "qt/qt-pasp-90k.mov",
                          "qt/qt-wide.mov", "qt/qt-aac.mp4",  "qt/qt-1000.mp4",   "qt/qt-interlaced.mov"};

std::string stem(const std::string& clip) { return clip.substr(0, clip.rfind('.')); }

double ratio(const std::string& text) {
  size_t slash = text.find('/');
  return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// ffprobe's answers for the first (video) stream, from either kind of oracle file.
struct Probe {
  int width = 0, height = 0;
  double fps = 0, averageFps = 0;
  std::string sar, fieldOrder;
};

Probe probe(const std::string& clip) {
  Probe p;
  if (clip.rfind("qt/", 0) == 0) {
    auto flat = qtoracle::flat(stem(clip) + ".streams.txt");
    p.width = std::stoi(flat["streams.stream.0.width"]);
    p.height = std::stoi(flat["streams.stream.0.height"]);
    p.fps = p.averageFps = ratio(flat["streams.stream.0.r_frame_rate"]);
    p.sar = flat["streams.stream.0.sample_aspect_ratio"];
    p.fieldOrder = flat["streams.stream.0.field_order"];
    return p;
  }
  std::string json = qtoracle::text(stem(clip) + ".ffprobe.json");
  std::string streams = json.substr(json.find("\"streams\""));
  streams = streams.substr(0, streams.find("\"codec_type\": \"audio\""));
  auto value = [&](const std::string& key) {
    std::smatch m;
    std::regex re("\"" + key + "\": *\"?([^\",}]*)");
    return std::regex_search(streams, m, re) ? m[1].str() : std::string();
  };
  p.width = std::stoi(value("width"));
  p.height = std::stoi(value("height"));
  p.fps = ratio(value("r_frame_rate"));
  p.averageFps = ratio(value("avg_frame_rate"));
  p.sar = value("sample_aspect_ratio");
  p.fieldOrder = value("field_order");
  return p;
}

struct Opened {
  VDFileStream file;
  VDMultiStreamQT demux;
  explicit Opened(const std::string& clip) : file(testmedia::path(clip).c_str(), false), demux(&file, nullptr) {
    file.open();
    demux.initialise();
  }
  ~Opened() { file.close(); }
};

// What reading a clip's information does: the stream processor on the video stream, run threaded,
// then the demultiplexer completes the description.
VDMovieDesc readInfo(const std::string& clip) {
  Opened o(clip);
  VDMovieDesc movie;
  VideoInfoProcessor info(&o.demux, &movie.video, nullptr);
  o.demux.setProcessor(o.demux.getVideoStreamIndex(0), &info);
  o.demux.process(false);
  EXPECT_TRUE(info.spsFound);
  o.demux.getMovieDesc(movie);
  return movie;
}

Bytes extract(const std::string& clip) {
  Opened o(clip);
  tstest::MemoryOut out;
  H264Stream2FileProcessor extraction(&o.demux, &out, nullptr);
  o.demux.setProcessor(o.demux.getVideoStreamIndex(0), &extraction);
  o.demux.process(false);
  EXPECT_FALSE(extraction.hasError());
  EXPECT_EQ(out.opened, 1);
  EXPECT_EQ(out.closed, 1);
  return out.bytes;
}

}  // namespace

TEST(QTExtractionThreaded, StreamInformationEqualsFfprobe) {
  std::vector<std::string> clips(std::begin(kMovies), std::end(kMovies));
  clips.insert(clips.end(), std::begin(kQtClips), std::end(kQtClips));
  for (const std::string& clip : clips) {
    SCOPED_TRACE(clip);
    Probe expected = probe(clip);
    VDMovieDesc movie = readInfo(clip);
    EXPECT_EQ(movie.video.codecId, 1);
    EXPECT_EQ(movie.video.width, expected.width);
    EXPECT_EQ(movie.video.height, expected.height);
    // The rate over the whole movie; with time scale 7777 it is 0.003 above 29.97.
    EXPECT_NEAR(movie.video.fps, expected.averageFps, 1e-9);
    EXPECT_NEAR(movie.video.fps, expected.fps, 0.005);
    EXPECT_EQ(movie.video.interlaced, expected.fieldOrder != "progressive");
    std::string sar = std::to_string(movie.video.aspectRatioWidth) + ":" + std::to_string(movie.video.aspectRatioHeight);
    EXPECT_EQ(sar, expected.sar == "0:1" || expected.sar.empty() ? "1:1" : expected.sar);
  }
}

TEST(QTExtractionThreaded, ExtractedVideoHoldsFfmpegsUnitsAndDecodesToItsPictures) {
  std::vector<std::string> clips(std::begin(kMovies), std::end(kMovies));
  clips.insert(clips.end(), std::begin(kQtClips), std::end(kQtClips));
  for (const std::string& clip : clips) {
    SCOPED_TRACE(clip);
    Bytes extracted = extract(clip);
    std::vector<streamcollect::StartCodeUnit> units = streamcollect::splitStartCodes(extracted);
    ASSERT_FALSE(units.empty());
    EXPECT_EQ(units[0].bytes, (Bytes{0x09, 0x50}));
    for (const streamcollect::StartCodeUnit& u : units) EXPECT_EQ(u.startCode, 4);

    if (clip.rfind("qt/", 0) == 0) {
      // ffmpeg's own start-code stream (h264_mp4toannexb) repeats the parameter sets before every
      // IDR picture; ours has them once, from the container, and a delimiter before every access unit.
      auto line = [](int type, size_t size, const std::string& md5) {
        return std::to_string(type) + " " + std::to_string(size) + " " + md5;
      };
      std::vector<std::string> ours, theirs;
      std::set<std::string> ourSets, theirSets;
      for (const streamcollect::StartCodeUnit& u : units) {
        if (u.bytes == Bytes{0x09, 0x50}) continue;
        int type = u.bytes[0] & 31;
        std::string l = line(type, u.bytes.size(), testmedia::md5Hex(u.bytes.data(), u.bytes.size()));
        (type == 7 || type == 8 ? ourSets.insert(l).second : (ours.push_back(l), true));
      }
      for (const qtoracle::Nal& n : qtoracle::nals(stem(clip) + ".nals.txt")) {
        std::string l = line(n.type, n.size, n.md5);
        (n.type == 7 || n.type == 8 ? theirSets.insert(l).second : (theirs.push_back(l), true));
      }
      EXPECT_EQ(ours, theirs);
      EXPECT_EQ(ourSets, theirSets);
      EXPECT_EQ(ourSets.size(), 2u);
      continue;
    }
    streamtest::StreamResult decoded = streamtest::decodeStream(extracted);
    EXPECT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.frameMd5s, streamtest::readFrameMd5(testmedia::path(stem(clip) + ".framemd5")));
  }
}
