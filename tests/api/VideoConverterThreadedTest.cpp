// The conversion job to M2TS: outputs read back by our demultiplexer, equal to
// the files ffprobe, ffmpeg and mediainfo judged (tests/media/convert/oracles.tsv,
// made by tests/media/make-convert-oracles.sh), and the job's failures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/TestMedia.h"
#include "support/api/AdpcmDecode.h"
#include "support/containers/M2TSWriterEndToEnd.h"
#include "support/ThrownText.h"
#include "videotools/api/VideoConverter.h"
#include "videotools/api/VideoConverterException.h"
#include "videotools/containers/VDMultiStreamMTS.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDLogger.h"
#include "videotools/core/VDStreamProcessor.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Case {
  const char* name;
  const char* clip;  // under tests/media
  const char* audioEnding;
  int audioCodec;  // in the output: 2 AC-3, 4 LPCM
  bool exactAudio;  // ffmpeg decodes the output's audio as it decodes the input's
};

const Case kCases[] = {
    {"ts_ac3", "ts/m2ts_320x240_short_ac3.m2ts", ".mpa", 2, true},
    {"ts_lpcm_mono", "ts/m2ts_320x240_2997p_lpcm16_mono.m2ts", ".lpcm", 4, true},
    {"mov_sowt", "movies/mov_640x360_ipb_pcm_s16le.mov", ".lpcm", 4, true},
    {"mov_twos", "movies/mov_320x240_pcm_s16be_twos.mov", ".lpcm", 4, true},
    // ffmpeg rounds IMA ADPCM steps differently from the standard algorithm.
    {"mov_adpcm", "qt/qt-ima-ms-48k.mov", ".lpcm", 4, false},
};

class LinesLogger : public VDLogger {
 public:
  void log(const char* text) override {
    std::lock_guard<std::mutex> hold(lock);
    lines += std::string(text) + "\n";
    if (abortAfter != nullptr && std::string(text).rfind(abortAfter, 0) == 0) setUserAbort(true);
  }
  bool has(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    return lines.find(line + "\n") != std::string::npos;
  }
  std::mutex lock;
  std::string lines;
  const char* abortAfter = nullptr;
};

std::string copyClip(const std::string& clip, const std::string& folder, const std::string& name) {
  const std::string to = folder + "/" + name + ".in" + fs::path(clip).extension().string();
  fs::copy_file(testmedia::path(clip), to, fs::copy_options::overwrite_existing);
  return to;
}

}  // namespace

TEST(VideoConverterThreaded, ClipsBecomeM2tsStreamsThatToolsAccept) {
  const char* keep = std::getenv("KESTRANI_KEEP_CONVERTED");
  const std::string folder = keep ? std::string(keep) : testmedia::tempDir("convert");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string input = copyClip(c.clip, folder, c.name);
    const std::string output = folder + "/" + c.name + ".m2ts";
    LinesLogger log;
    VideoConverter job(input.c_str(), output.c_str(), &log);
    EXPECT_EQ(job.getInputType(), fs::path(c.clip).extension() == ".m2ts" ? 1 : 2);
    ASSERT_EQ(testsupport::thrownText([&] { job.convert(); }), "");
    EXPECT_TRUE(log.has("Convert: Video Info Read for " + input));
    EXPECT_TRUE(log.has("Audio Pipe - " + fs::path(input + c.audioEnding).filename().string() + " (0)"));
    EXPECT_TRUE(log.has("Finished Reading"));
    EXPECT_TRUE(log.has("Finished conversion thread"));

    // The intermediate files stay; the output carries exactly what they hold.
    const Bytes video = testmedia::readFile(input + ".mpv");
    const Bytes audio = testmedia::readFile(input + c.audioEnding);
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    const Bytes file = testmedia::readFile(output);
    EXPECT_EQ(file.size() % 6144, 0u);
    {
      VDFileStream in(output.c_str(), false);
      in.open();
      VDMultiStreamMTS ms(&in, nullptr);
      ms.initialise();
      ASSERT_EQ(ms.getStreamCount(), 2);
      EXPECT_EQ(ms.getAudioCodec(0), c.audioCodec);
      streamcollect::ByteCollector v, a;
      ms.setProcessor(ms.getVideoStreamIndex(0), &v);
      ms.setProcessor(ms.getAudioStreamIndex(0), &a);
      ms.process(true);
      const std::string back = folder + "/" + c.name + ".back.264";
      m2tstest::writeFile(back, v.bytes);
      EXPECT_TRUE(m2tstest::nalUnits(back) == m2tstest::nalUnits(input + ".mpv"));
      fs::remove(back);
      EXPECT_TRUE(a.bytes == audio);
    }

    const auto oracle = streamcollect::recordedOracles("convert/oracles.tsv", c.name);
    const std::string md5 = testmedia::md5Hex(file.data(), file.size());
    EXPECT_EQ(oracle.count("md5") ? oracle.at("md5") : "(not recorded)", md5);
    if (oracle.count("md5") && oracle.at("md5") == md5) {
      EXPECT_EQ(oracle.at("ffmpeg_errors"), "0");
      EXPECT_EQ(oracle.at("framemd5_equal"), "yes");
      EXPECT_EQ(oracle.at("mediainfo_format"), "BDAV");
      EXPECT_EQ(oracle.at("video_pts_not_before_dts"), "yes");
      EXPECT_EQ(oracle.at("audio_codec"), c.audioCodec == 2 ? "ac3" : "pcm_bluray");
      EXPECT_EQ(oracle.at("audio_samples_equal"), "yes");
      if (c.exactAudio) {
        EXPECT_EQ(oracle.at("audio_equal"), "yes");
      } else {
        // ffmpeg's decode of our LPCM is our ADPCM decoder's output, sample for sample.
        const std::vector<uint8_t> direct = convertertest::adpcmDecodedDirectly(testmedia::path(c.clip));
        EXPECT_EQ(oracle.at("audio_s16le_md5"), testmedia::md5Hex(direct.data(), direct.size()));
      }
      // One step between all decoding times, one between the sorted presentation times.
      EXPECT_EQ(oracle.at("video_dts_steps").find(','), std::string::npos);
      EXPECT_EQ(oracle.at("video_dts_steps"), oracle.at("video_pts_steps_sorted"));
    }
  }
  if (!keep) fs::remove_all(folder);
}

TEST(VideoConverterThreaded, RefusalsAndFailuresLeaveNoOutput) {
  const std::string folder = testmedia::tempDir("convert-fail");
  const std::string output = folder + "/out.m2ts";
  // Not a clip name the toolkit knows.
  EXPECT_EQ(testsupport::thrownText([&] { VideoConverter((folder + "/clip.xyz").c_str(), output.c_str(), nullptr).convert(); }),
            "Unknown File Type");
  // Names that would have to be cut.
  const std::string longName = folder + "/" + std::string(600, 'a') + ".mts";
  EXPECT_EQ(testsupport::thrownText([&] { VideoConverter(longName.c_str(), output.c_str(), nullptr); }),
            "File Name Too Long");
  EXPECT_EQ(testsupport::thrownText([&] { VideoConverter(output.c_str(), longName.c_str(), nullptr); }),
            "File Name Too Long");

  // No audio stream: the extraction thread fails while the job waits on its
  // pipes; the job ends with the thread's text instead of waiting forever.
  {
    const std::string input = copyClip("movies/mp4_320x240_noaudio.mp4", folder, "noaudio");
    LinesLogger log;
    const auto start = std::chrono::steady_clock::now();
    try {
      VideoConverter(input.c_str(), output.c_str(), &log).convert();
      ADD_FAILURE() << "converted a clip without sound";
    } catch (const VideoConverterException& e) {
      EXPECT_STREQ(e.getText(), "Create Analyser::Unknown File Format");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(input + ".mpv"));
  }
  // ADPCM at 11,025 Hz: the LPCM encoder refuses the rate once the video is under way.
  {
    const std::string input = copyClip("qt/qt-ima-ms.mov", folder, "adpcm11k");
    EXPECT_EQ(testsupport::thrownText([&] { VideoConverter(input.c_str(), output.c_str(), nullptr).convert(); }),
              "LPCM Sample Rate Not Implemented");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(input + ".lpcm"));
  }
  // A user abort while the pipes are drained.
  {
    const std::string input = copyClip("movies/mov_640x360_ipb_pcm_s16le.mov", folder, "abort");
    LinesLogger log;
    log.abortAfter = "Video Pipe - ";
    EXPECT_EQ(testsupport::thrownText([&] { VideoConverter(input.c_str(), output.c_str(), &log).convert(); }),
              "User Abort");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(input + ".lpcm"));
  }
  fs::remove_all(folder);
}
