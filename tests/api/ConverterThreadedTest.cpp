// The converter on its own thread, and the converting extraction rows against
// ffmpeg's decode of the same streams (recorded beside the clips).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "support/TestMedia.h"
#include "support/ThrownText.h"
#include "support/api/AdpcmDecode.h"
#include "support/api/ConverterFakes.h"
#include "videotools/api/ConverterThread.h"
#include "videotools/api/VDConverter.h"
#include "videotools/api/VideoReader.h"

using namespace convertertest;

namespace {

// Polls up to 1000 times 5 ms, about five seconds, then checks once more so a condition met during
// the last sleep still counts.
bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

using testmedia::elementaryMd5s;

// Takes the samples of a WAV with the plain 44-byte header: the "data" tag at 36 and its
// little-endian size at 40, which must equal the bytes that follow.
std::vector<uint8_t> wavData(const std::string& path) {
  std::vector<uint8_t> wav = testmedia::readFile(path);
  EXPECT_GE(wav.size(), 44u);
  if (wav.size() < 44) return {};
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  // The top byte is widened to unsigned before the 24-bit shift, which would otherwise shift into
  // an int's sign bit.
  const uint32_t declared = wav[40] | (wav[41] << 8) | (wav[42] << 16) | (static_cast<uint32_t>(wav[43]) << 24);
  EXPECT_EQ(declared, wav.size() - 44);
  return std::vector<uint8_t>(wav.begin() + 44, wav.end());
}

std::string md5(const std::vector<uint8_t>& b) { return testmedia::md5Hex(b.data(), b.size()); }

// The samples of HDMV LPCM blocks (4-byte header, big-endian samples), as s16le.
std::vector<uint8_t> lpcmAsS16le(const std::string& path, int* blocks) {
  std::vector<uint8_t> in = testmedia::readFile(path), out;
  *blocks = 0;
  for (size_t at = 0; at + 4 <= in.size();) {
    // Each block announces its payload size in its first two bytes, big-endian; e.g. 00 14 gives
    // 20 bytes after the 4-byte header.
    const size_t size = (in[at] << 8) | in[at + 1];
    EXPECT_LE(at + 4 + size, in.size());
    if (at + 4 + size > in.size()) break;
    // Each pair is swapped from big- to little-endian; a trailing odd byte is dropped.
    for (size_t i = at + 4; i + 1 < at + 4 + size; i += 2) {
      out.push_back(in[i + 1]);
      out.push_back(in[i]);
    }
    at += 4 + size;
    ++*blocks;
  }
  return out;
}

std::string extractAudio(const std::string& clip, const std::string& ending, const std::string& dir) {
  const std::string audio = dir + "/a" + ending;
  // thrownText yields an empty string when nothing is thrown; the video goes to v.264 beside the
  // audio file.
  const std::string failure = testsupport::thrownText([&] {
    VideoReader reader(testmedia::path(clip).c_str(), false, nullptr);
    reader.extract((dir + "/v.264").c_str(), audio.c_str());
  });
  EXPECT_EQ(failure, "");
  return audio;
}

}  // namespace

TEST(ConverterThreaded, FailureMidwayStillFinishesTheEncoder) {
  auto* encoder = new RecordingEncoder(true);
  VDConverter converter(new ScriptedDecoder(5, 2, true, 3), encoder, nullptr, nullptr);
  converter.init(nullptr);
  ConverterThread thread(&converter);
  thread.start();
  thread.wait();
  EXPECT_TRUE(encoder->finished);
  EXPECT_FALSE(thread.hasError());
  // 12 samples are three groups' worth at 4 a group, so the failing decoder ended the run early,
  // yet the encoder was finished and the thread reported no error.
  EXPECT_EQ(encoder->samples.size(), 12u);
}

TEST(ConverterThreaded, AFailingFinishBecomesTheThreadsError) {
  auto* encoder = new RecordingEncoder(true);
  encoder->finishThrows = true;
  VDConverter converter(new ScriptedDecoder(2, 1), encoder, nullptr, nullptr);
  converter.init(nullptr);
  ConverterThread thread(&converter);
  thread.start();
  thread.wait();
  ASSERT_TRUE(thread.hasError());
  char text[Thread::kErrorSize];
  // The encoder's exception text becomes the thread's error, read into a buffer of
  // Thread::kErrorSize.
  EXPECT_STREQ(thread.getError(text), "finish broke");
}

TEST(ConverterThreaded, StartedThreadRunsToTheEndAndDeletesItself) {
  auto* encoder = new RecordingEncoder(true);
  auto* decoder = new ScriptedDecoder(40, 10);
  VDConverter converter(decoder, encoder, nullptr, nullptr);
  converter.init(nullptr);
  // Runs the converter on a thread nobody joins; the test can only watch the fakes.
  startConverterThread(&converter);
  // Finishing the decoder is the thread's last use of the converter, which must outlive it.
  EXPECT_TRUE(waitFor([&] { return decoder->finished.load(); }));
  // The pause gives the thread time to finish and delete itself before converter goes out of scope
  // at the end of the test.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(encoder->finished);
  // 40 groups × 10 × 2 = 800 samples.
  EXPECT_EQ(encoder->samples.size(), 800u);
}

// PCM and LPCM decoded into WAV equal ffmpeg's s16le decode byte for byte.
TEST(ConverterThreaded, ExtractionToWavIsFfmpegsDecode) {
  const struct {
    const char* clip;
    const char* oracle;
  } cases[] = {
      {"movies/mov_640x360_ipb_pcm_s16le.mov", "movies/mov_640x360_ipb_pcm_s16le.es.tsv"},
      {"movies/mov_320x240_pcm_s16be_twos.mov", "movies/mov_320x240_pcm_s16be_twos.es.tsv"},
      {"ts/m2ts_320x240_2997p_lpcm16_mono.m2ts", "ts/m2ts_320x240_2997p_lpcm16_mono.es.tsv"},
      {"ts/m2ts_160x120_lpcm16_5.1.m2ts", "ts/m2ts_160x120_lpcm16_5.1.es.tsv"},
  };
  const std::string dir = testmedia::tempDir("convert-wav");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip);
    // The same temporary directory serves every case, and each extraction writes to a.wav again.
    const std::vector<uint8_t> data = wavData(extractAudio(c.clip, ".wav", dir));
    EXPECT_EQ(md5(data), elementaryMd5s(c.oracle)["audio_s16le_decoded"]) << data.size() << " bytes";
  }
}

// Little-endian PCM re-encoded as HDMV LPCM: the block samples are ffmpeg's decode.
TEST(ConverterThreaded, SowtToLpcmKeepsEverySample) {
  const std::string dir = testmedia::tempDir("convert-lpcm");
  int blocks = 0;
  const std::vector<uint8_t> samples =
      lpcmAsS16le(extractAudio("movies/mov_640x360_ipb_pcm_s16le.mov", ".lpcm", dir), &blocks);
  // 0.6 s of 48 kHz stereo in blocks of 5 ms.
  EXPECT_EQ(blocks, 120);
  // The LPCM block samples, swapped back to little-endian, must match the decoded audio recorded
  // for this clip.
  EXPECT_EQ(md5(samples), elementaryMd5s("movies/mov_640x360_ipb_pcm_s16le.es.tsv")["audio_s16le_decoded"]);
}

// IMA ADPCM: ffmpeg rounds each step where the standard algorithm shifts, so
// the oracle is our own decoder driven by hand; ffmpeg's decode is close.
TEST(ConverterThreaded, AdpcmToWavIsTheDecodersOutput) {
  const std::string dir = testmedia::tempDir("convert-adpcm");
  const std::vector<uint8_t> data = wavData(extractAudio("qt/qt-ima-ms.mov", ".wav", dir));
  // Both sides decode the same clip: the extraction through the converter must equal the decoder
  // driven directly, byte for byte.
  const std::vector<uint8_t> direct = adpcmDecodedDirectly(testmedia::path("qt/qt-ima-ms.mov"));
  ASSERT_FALSE(direct.empty());
  EXPECT_TRUE(data == direct);
  const std::vector<uint8_t> reference = testmedia::readFile(testmedia::path("qt/adpcm-ima.s16le"));
  ASSERT_EQ(data.size(), reference.size());
  int worst = 0;
  // Samples are read as little-endian 16-bit; worst holds the largest absolute difference from
  // ffmpeg's output, which may be at most 12.
  for (size_t i = 0; i + 1 < data.size(); i += 2)
    worst = std::max(worst, std::abs(static_cast<int16_t>(data[i] | (data[i + 1] << 8)) -
                                     static_cast<int16_t>(reference[i] | (reference[i + 1] << 8))));
  EXPECT_LE(worst, 12);
}
